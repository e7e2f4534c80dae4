#include "support/test_main.h"

#include "core/async.h"
#include "vpn/async_mutex.h"

#include <qcoro/qcorotimer.h>

using namespace vx;

namespace {

QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

QCoro::Task<> holdFor(AsyncMutex *mutex, QStringList *log, QString name, int ms)
{
    auto guard = co_await mutex->lock();
    *log << name + QStringLiteral(" in");
    co_await pause(ms);
    *log << name + QStringLiteral(" out");
}

QCoro::Task<> throwInside(AsyncMutex *mutex)
{
    auto guard = co_await mutex->lock();
    co_await pause(1);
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
        // The later arrivals are shorter: only a FIFO queue keeps them in order.
        startDetached(holdFor(&mutex, &log, QStringLiteral("a"), 30));
        startDetached(holdFor(&mutex, &log, QStringLiteral("b"), 20));
        startDetached(holdFor(&mutex, &log, QStringLiteral("c"), 1));
        startDetached(holdFor(&mutex, &log, QStringLiteral("d"), 1));
        QCOMPARE(mutex.waiting(), 3);
        QTRY_COMPARE(log.size(), 8);
        QCOMPARE(log, QStringList({"a in", "a out", "b in", "b out", "c in", "c out", "d in", "d out"}));
        QVERIFY(!mutex.isLocked());
    }

    void isNotReentrant()
    {
        AsyncMutex mutex;
        QVERIFY(mutex.tryLock());
        QVERIFY(!mutex.tryLock());
        mutex.unlock();
        QVERIFY(!mutex.isLocked());
    }

    void releasesWhenTheHolderThrows()
    {
        AsyncMutex mutex;
        QStringList log;
        setUncaughtErrorHandler([](const QString &) {});
        startDetached(throwInside(&mutex));
        startDetached(holdFor(&mutex, &log, QStringLiteral("next"), 1));
        QTRY_COMPARE(log, QStringList({"next in", "next out"}));
        QVERIFY(!mutex.isLocked());
        setUncaughtErrorHandler({});
    }

    void aLateArrivalCannotOvertakeAWaiterAboutToResume()
    {
        AsyncMutex mutex;
        QStringList log;
        QVERIFY(mutex.tryLock());
        startDetached(holdFor(&mutex, &log, QStringLiteral("queued"), 1));
        mutex.unlock(); // ownership passes to "queued" before it has resumed
        QVERIFY(mutex.isLocked());
        QVERIFY(!mutex.tryLock());
        startDetached(holdFor(&mutex, &log, QStringLiteral("late"), 1));
        QTRY_COMPARE(log, QStringList({"queued in", "queued out", "late in", "late out"}));
    }
};

VX_TEST_MAIN(TestAsyncMutex)
#include "tst_async_mutex.moc"
