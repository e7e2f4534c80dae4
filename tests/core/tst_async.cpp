#include "support/test_main.h"
#include "support/task_runner.h"

#include "core/async.h"

#include <stdexcept>

using namespace vx;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> waitOn(Latch *latch, int *resumed)
{
    co_await latch->wait();
    ++*resumed;
}

QCoro::Task<> waitGroup(WaitGroup *group, bool *done)
{
    co_await group->wait();
    *done = true;
}

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value)
{
    co_await sleepFor(delay);
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds delay)
{
    co_await sleepFor(delay);
    throw std::runtime_error("broken");
}

QCoro::Task<> voidAfter(std::chrono::milliseconds delay, bool *ended)
{
    co_await sleepFor(delay);
    *ended = true;
}

} // namespace

class TestAsync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void latchReleasesWaitersOnceAndLaterWaitersAtOnce()
    {
        Latch latch;
        int resumed = 0;
        startDetached(waitOn(&latch, &resumed));
        startDetached(waitOn(&latch, &resumed));
        QTest::qWait(10);
        QCOMPARE(resumed, 0);
        latch.open();
        latch.open();
        QTRY_COMPARE(resumed, 2);
        QVERIFY(test::runTask(waitOn(&latch, &resumed), 1000));
        QCOMPARE(resumed, 3);
    }

    void waitGroupCompletesWhenAllAreDone()
    {
        WaitGroup group;
        bool done = false;
        QVERIFY(test::runTask(waitGroup(&group, &done), 1000));
        QVERIFY(done);

        done = false;
        group.add(2);
        startDetached(waitGroup(&group, &done));
        group.done();
        QTest::qWait(10);
        QVERIFY(!done);
        group.done();
        QTRY_VERIFY(done);
        // An extra done never drives the count below zero.
        group.done();
        QCOMPARE(group.pending(), 0);
    }

    void withTimeoutAnswersTheValueOrNothing_data()
    {
        QTest::addColumn<int>("taskMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("in time") << 5 << 2000 << true;
        QTest::newRow("too late") << 2000 << 20 << false;
    }

    void withTimeoutAnswersTheValueOrNothing()
    {
        QFETCH(int, taskMs);
        QFETCH(int, timeoutMs);
        QFETCH(bool, inTime);
        const auto answer = test::runTaskFor(
            withTimeout(valueAfter(std::chrono::milliseconds(taskMs), 7), std::chrono::milliseconds(timeoutMs)),
            1000);
        QVERIFY(answer.has_value());
        QCOMPARE(answer->has_value(), inTime);
        if (inTime)
            QCOMPARE(**answer, 7);
    }

    void withTimeoutRethrowsAnErrorInTime()
    {
        QString error;
        auto run = []() -> QCoro::Task<> { co_await withTimeout(failAfter(5ms), 2000ms); };
        QVERIFY(test::runTask(run(), 1000, &error));
        QCOMPARE(error, QStringLiteral("broken"));
    }

    void withTimeoutOfVoidTaskLetsItRunOn()
    {
        bool ended = false;
        const auto late = test::runTaskFor(withTimeout(voidAfter(50ms, &ended), 5ms), 1000);
        QCOMPARE(late, std::optional<bool>(false));
        QVERIFY(!ended);
        QTRY_VERIFY(ended);
        const auto inTime = test::runTaskFor(withTimeout(voidAfter(1ms, &ended), 2000ms), 1000);
        QCOMPARE(inTime, std::optional<bool>(true));
    }

    void guardsEndWithTheScope()
    {
        bool busy = false;
        int exits = 0;
        try {
            BusyGuard guard(busy);
            ScopeExit onExit([&] { ++exits; });
            QVERIFY(busy);
            throw std::runtime_error("leave");
        } catch (const std::exception &) {
        }
        QVERIFY(!busy);
        QCOMPARE(exits, 1);
    }
};

VX_TEST_MAIN(TestAsync)
#include "tst_async.moc"
