#include "support/test_main.h"
#include "support/task_runner.h"

#include "core/clock.h"

using namespace vx;
using namespace std::chrono_literals;

// The timers the product times its bounds, retries and gaps on.
class SystemTimersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A wait never ends before its stated time, even where the event loop's timer fires a little
    // early: a retry must not come sooner than its wait.
    void aSleepNeverEndsEarly_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("1 ms") << 1;
        QTest::newRow("7 ms") << 7;
        QTest::newRow("40 ms") << 40;
    }

    void aSleepNeverEndsEarly()
    {
        QFETCH(int, delayMs);
        SystemTimers timers;
        const std::chrono::milliseconds delay(delayMs);
        const std::chrono::milliseconds before = timers.elapsed();
        QVERIFY(test::runTask(timers.sleep(delay)));
        QVERIFY(timers.elapsed() - before >= delay);
    }

    // A timer started again fires once; one stopped or gone before its time calls nothing.
    void aTimerFiresOnceAfterARestart()
    {
        SystemTimers timers;
        int fired = 0;
        int stoppedFired = 0;
        int goneFired = 0;
        const std::unique_ptr<OneShotTimer> timer = timers.makeTimer([&fired] { ++fired; });
        const std::unique_ptr<OneShotTimer> stopped = timers.makeTimer([&stoppedFired] { ++stoppedFired; });
        std::unique_ptr<OneShotTimer> gone = timers.makeTimer([&goneFired] { ++goneFired; });
        stopped->start(1ms);
        gone->start(1ms);
        timer->start(1ms);
        timer->start(20ms);
        stopped->stop();
        gone.reset();
        QTRY_COMPARE(fired, 1);
        QVERIFY(test::runTask(timers.sleep(40ms)));
        QCOMPARE(fired, 1);
        QCOMPARE(stoppedFired, 0);
        QCOMPARE(goneFired, 0);
    }
};

VX_TEST_MAIN(SystemTimersTest)
#include "tst_system_timers.moc"
