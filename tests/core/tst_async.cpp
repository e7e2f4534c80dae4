#include "support/test_main.h"
#include "support/task_runner.h"

#include "core/async.h"

#include <QCoreApplication>
#include <QTimer>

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

// Tasks that end when the test opens their latch: before a time-out, after it, or never.
QCoro::Task<int> valueWhenOpen(Latch *open, int value)
{
    co_await open->wait();
    co_return value;
}

QCoro::Task<int> failWhenOpen(Latch *open)
{
    co_await open->wait();
    throw std::runtime_error("broken");
}

QCoro::Task<> voidWhenOpen(Latch *open, bool *ended)
{
    co_await open->wait();
    *ended = true;
}

// Opens the latch on the next turn of the event loop, once the task waits on it.
void openSoon(Latch *latch)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [latch] { latch->open(); });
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
        // Waiters resume from queued calls: none was queued.
        QVERIFY(test::runQueuedCalls());
        QCOMPARE(resumed, 0);
        latch.open();
        latch.open();
        QTRY_COMPARE(resumed, 2);
        QVERIFY(test::runTask(waitOn(&latch, &resumed), 1000));
        QCOMPARE(resumed, 3);
    }

    // An owner that opens its latch and goes at once (a model torn down right after loading):
    // its waiters must not run on into what is gone.
    void waitersOfALatchGoneBeforeTheyRunStayAsleep()
    {
        int resumed = 0;
        {
            auto latch = std::make_unique<Latch>();
            startDetached(waitOn(latch.get(), &resumed));
            latch->open();
        }
        QVERIFY(test::runQueuedCalls());
        QCOMPARE(resumed, 0);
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
        QVERIFY(test::runQueuedCalls());
        QVERIFY(!done);
        group.done();
        QTRY_VERIFY(done);
        // An extra done never drives the count below zero.
        group.done();
        QCOMPARE(group.pending(), 0);
    }

    void withTimeoutAnswersTheValueOrNothing_data()
    {
        QTest::addColumn<bool>("inTime");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("in time") << true << 2000;
        QTest::newRow("too late") << false << 20;
    }

    void withTimeoutAnswersTheValueOrNothing()
    {
        QFETCH(bool, inTime);
        QFETCH(int, timeoutMs);
        Latch open;
        if (inTime)
            openSoon(&open);
        const auto answer =
            test::runTaskFor(withTimeout(valueWhenOpen(&open, 7), std::chrono::milliseconds(timeoutMs)), 1000);
        // The task left behind ends here, while its latch still exists.
        open.open();
        QVERIFY(test::runQueuedCalls());
        QVERIFY(answer.has_value());
        QCOMPARE(answer->has_value(), inTime);
        if (inTime)
            QCOMPARE(**answer, 7);
    }

    // A given sleep times the race: the time-out comes when it ends, not by the clock.
    void withTimeoutWaitsThroughTheGivenSleep()
    {
        Latch timeUp;
        Latch open;
        std::chrono::milliseconds asked{0};
        const Sleep sleep = [&timeUp, &asked](std::chrono::milliseconds delay) -> QCoro::Task<> {
            asked = delay;
            co_await timeUp.wait();
        };
        openSoon(&timeUp);
        const auto answer = test::runTaskFor(withTimeout(valueWhenOpen(&open, 7), 60000ms, sleep), 1000);
        open.open();
        QVERIFY(test::runQueuedCalls());
        QCOMPARE(asked, 60000ms);
        QVERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
    }

    void withTimeoutRethrowsAnErrorInTime()
    {
        QString error;
        Latch open;
        openSoon(&open);
        auto run = [](Latch *latch) -> QCoro::Task<> { co_await withTimeout(failWhenOpen(latch), 2000ms); };
        QVERIFY(test::runTask(run(&open), 1000, &error));
        QCOMPARE(error, QStringLiteral("broken"));
    }

    void withTimeoutOfVoidTaskLetsItRunOn()
    {
        bool ended = false;
        Latch late;
        const auto overtaken = test::runTaskFor(withTimeout(voidWhenOpen(&late, &ended), 5ms), 1000);
        QCOMPARE(overtaken, std::optional<bool>(false));
        QVERIFY(!ended);
        late.open();
        QTRY_VERIFY(ended);
        Latch soon;
        openSoon(&soon);
        const auto inTime = test::runTaskFor(withTimeout(voidWhenOpen(&soon, &ended), 2000ms), 1000);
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

    void guardSetsThroughItsOwnerOnce()
    {
        struct Owner : QObject
        {
            QList<bool> sets;
            void setBusy(bool busy) { sets << busy; }
        };
        auto owner = std::make_unique<Owner>();
        {
            BusyGuard guard(owner.get(), &Owner::setBusy);
            QCOMPARE(owner->sets, QList<bool>{true});
            guard.release();
            QCOMPARE(owner->sets, (QList<bool>{true, false}));
        }
        QCOMPARE(owner->sets, (QList<bool>{true, false}));
        // An owner that goes while the guard holds is not called again.
        BusyGuard guard(owner.get(), &Owner::setBusy);
        owner.reset();
        guard.release();
    }
};

VX_TEST_MAIN(TestAsync)
#include "tst_async.moc"
