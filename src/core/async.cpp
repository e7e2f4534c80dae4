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

#include <algorithm>

#include <qcoro/qcorotimer.h>

namespace vx {

void Notifier::notifyAll()
{
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(m_waiters);
    for (std::coroutine_handle<> h : waiters)
        QTimer::singleShot(0, QCoreApplication::instance(), [h, alive = m_alive] {
            if (*alive)
                h.resume();
        });
}

void Latch::open()
{
    if (m_open)
        return;
    m_open = true;
    m_notifier.notifyAll();
}

QCoro::Task<> Latch::wait()
{
    // Only open() wakes the waiters and a latch never closes again, so a woken waiter is done
    // without looking at the latch: its owner may have gone before the waiter ran.
    if (!m_open)
        co_await m_notifier.wait();
}

void WaitGroup::done()
{
    if (m_pending > 0 && --m_pending == 0)
        m_notifier.notifyAll();
}

QCoro::Task<> WaitGroup::wait()
{
    while (m_pending > 0)
        co_await m_notifier.wait();
}

namespace detail {

namespace {

QCoro::Task<> callAfter(Sleep sleep, std::chrono::milliseconds timeout, std::function<void()> onTimeout)
{
    co_await sleep(timeout);
    onTimeout();
}

} // namespace

void startTimeout(std::chrono::milliseconds timeout, std::function<void()> onTimeout, const Sleep &sleep)
{
    if (sleep) {
        startDetached(callAfter(sleep, timeout, std::move(onTimeout)));
        return;
    }
    // Precise: a coarse timer may fire up to 5 % before the deadline it stands for.
    QTimer::singleShot(std::max(timeout, std::chrono::milliseconds(0)), Qt::PreciseTimer,
                       QCoreApplication::instance(), std::move(onTimeout));
}

} // namespace detail

QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds timeout, Sleep sleep)
{
    auto race = std::make_shared<detail::Race<void>>();
    detail::runRacer(race, std::move(task));
    if (!race->settled.isOpen())
        detail::startTimeout(timeout, [race] { race->settled.open(); }, sleep);
    co_await race->settled.wait();
    if (!race->finished)
        co_return false;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return true;
}

QCoro::Task<> sleepFor(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

} // namespace vx
