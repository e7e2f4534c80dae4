#include "core/async.h"

#include <QtGlobal>

namespace vx {

namespace {

UncaughtErrorHandler &handler()
{
    static UncaughtErrorHandler h;
    return h;
}

QCoro::Task<> guarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(describeCurrentException());
    }
}

} // namespace

void setUncaughtErrorHandler(UncaughtErrorHandler h)
{
    handler() = std::move(h);
}

void reportUncaughtError(const QString &reason)
{
    if (handler())
        handler()(reason);
    else
        qWarning("uncaught async error: %s", qPrintable(reason));
}

QString describeCurrentException()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (const QString &s) {
        return s;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void startDetached(QCoro::Task<> task)
{
    // The returned task is dropped on purpose: a dropped QCoro task keeps running.
    guarded(std::move(task));
}

} // namespace vx

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace vx {

void Notifier::notifyAll()
{
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(m_waiters);
    for (std::coroutine_handle<> h : waiters)
        QTimer::singleShot(0, QCoreApplication::instance(), [h] { h.resume(); });
}

QCoro::Task<> sleepFor(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

} // namespace vx
