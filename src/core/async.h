#pragma once

#include <QString>
#include <chrono>
#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

using UncaughtErrorHandler = std::function<void(const QString &reason)>;

// Where errors of tasks that nobody awaits end up. The start-up installs the
// handler that logs and reports them; until then they are written as warnings.
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaughtError(const QString &reason);

// Text of the exception currently being handled.
QString describeCurrentException();

// Starts a task that nobody awaits; an exception it throws reaches the
// uncaught-error handler instead of vanishing with the coroutine.
void startDetached(QCoro::Task<> task);

// Completes after the delay, from the event loop.
QCoro::Task<> sleepFor(std::chrono::milliseconds delay);

} // namespace vx

#include <coroutine>
#include <vector>

namespace vx {

// Wakes every coroutine waiting on it. Unlike awaiting a Qt signal, several
// notifications before the waiters run are harmless: each waiter resumes once,
// from the event loop.
class Notifier
{
public:
    struct Awaiter
    {
        Notifier *notifier;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { notifier->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{this}; }
    void notifyAll();

private:
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace vx
