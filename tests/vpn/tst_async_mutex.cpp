/*
 * Pins the locking rules of AsyncMutex with coroutines that write to a shared log. holdUntil()
 * takes the lock, logs, waits for a Latch and logs again, so the log shows who held the mutex and
 * in what order. The tests start these coroutines detached and then open the latches or unlock by
 * hand. The mutex, log and latches are locals of the test, so each test must wait for its
 * coroutines to finish.
 */
#include "support/task_runner.h"
#include "support/test_main.h"

#include "core/async.h"
#include "vpn/async_mutex.h"

using namespace vx;

namespace {

// Holds the mutex until the latch opens.
QCoro::Task<> holdUntil(AsyncMutex *mutex, QStringList *log, QString name, Latch *release)
{
    // The guard frees the mutex when the coroutine ends, which is after " out" is logged, so the
    // next holder's " in" cannot come before it. The name is taken by value because the coroutine
    // outlives the call that started it.
    auto guard = co_await mutex->lock();
    *log << name + QStringLiteral(" in");
    co_await release->wait();
    *log << name + QStringLiteral(" out");
}

QCoro::Task<> throwInside(AsyncMutex *mutex)
{
    auto guard = co_await mutex->lock();
    // Gives up the turn while holding the lock, so another coroutine can queue up before the
    // throw. Unwinding then destroys the guard, and that is what must free the mutex.
    co_await test::nextTurn();
    throw std::runtime_error("boom");
}

} // namespace

class TestAsyncMutex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void servesWaitersInArrivalOrder()
    {
        AsyncMutex mutex;
        QStringList log;
        Latch a, b, c, d;
        startDetached(holdUntil(&mutex, &log, QStringLiteral("a"), &a));
        startDetached(holdUntil(&mutex, &log, QStringLiteral("b"), &b));
        startDetached(holdUntil(&mutex, &log, QStringLiteral("c"), &c));
        startDetached(holdUntil(&mutex, &log, QStringLiteral("d"), &d));
        // "a" got the free mutex as soon as it started, so only b, c and d are waiting.
        QCOMPARE(mutex.waiting(), 3);
        // The later arrivals are let go first: only a FIFO queue keeps them in order.
        for (Latch *release : {&d, &c, &b, &a})
            release->open();
        // Four holders write two entries each.
        QTRY_COMPARE(log.size(), 8);
        QCOMPARE(log, QStringList({"a in", "a out", "b in", "b out", "c in", "c out", "d in", "d out"}));
        QVERIFY(!mutex.isLocked());
    }

    void isNotReentrant()
    {
        AsyncMutex mutex;
        QVERIFY(mutex.tryLock());
        // A second attempt by the same caller is refused and not counted, so one unlock() is
        // enough to free the mutex.
        QVERIFY(!mutex.tryLock());
        mutex.unlock();
        QVERIFY(!mutex.isLocked());
    }

    void releasesWhenTheHolderThrows()
    {
        AsyncMutex mutex;
        QStringList log;
        // The exception leaves a detached coroutine, so nobody awaits it and it ends up in this
        // handler. It is expected here and ignored; the handler is set back at the end so that it
        // does not hide errors in later tests.
        setUncaughtErrorHandler([](const QString &) {});
        Latch open;
        // Opened in advance so that "next" runs through once it has the lock.
        open.open();
        startDetached(throwInside(&mutex));
        startDetached(holdUntil(&mutex, &log, QStringLiteral("next"), &open));
        QTRY_COMPARE(log, QStringList({"next in", "next out"}));
        QVERIFY(!mutex.isLocked());
        setUncaughtErrorHandler({});
    }

    void aLateArrivalCannotOvertakeAWaiterAboutToResume()
    {
        AsyncMutex mutex;
        QStringList log;
        Latch open;
        open.open();
        QVERIFY(mutex.tryLock());
        startDetached(holdUntil(&mutex, &log, QStringLiteral("queued"), &open));
        mutex.unlock(); // ownership passes to "queued" before it has resumed
        QVERIFY(mutex.isLocked());
        // With a waiter queued, unlock() hands the mutex over and never leaves it free in between,
        // so tryLock() finds no gap to slip into.
        QVERIFY(!mutex.tryLock());
        startDetached(holdUntil(&mutex, &log, QStringLiteral("late"), &open));
        QTRY_COMPARE(log, QStringList({"queued in", "queued out", "late in", "late out"}));
    }
};

VX_TEST_MAIN(TestAsyncMutex)
#include "tst_async_mutex.moc"
