#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

// GCC 12 destroys a temporary that lives inside a co_await expression twice
// (once when the coroutine suspends, once at the end of the full expression).
// For a value that owns memory (a QString made by fromLatin1/arg, a lambda
// with captures, a std::function) that is a double free. So values are named
// before they are awaited:
//     const QString key = QString::fromLatin1(kPrefHost);
//     co_await prefs.setPrefString(key, value);
// A QStringLiteral owns nothing (its data is static) and is safe either way.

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
// A sleep taken as a seam: sleepFor in the product, the test's own time in tests.
using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds delay)>;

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

    Notifier() = default;
    // Waiters belong to the object they wait on: a copy starts without any.
    Notifier(const Notifier &) : Notifier() {}
    Notifier &operator=(const Notifier &) { return *this; }
    // Waiters woken but not yet run stay asleep: what they would look at is gone.
    ~Notifier() { *m_alive = false; }

    Awaiter wait() { return Awaiter{this}; }
    void notifyAll();

private:
    std::vector<std::coroutine_handle<>> m_waiters;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A one-shot gate: waiting on an open latch completes at once, waiters of a
// closed one resume when it opens. Opening twice changes nothing.
class Latch
{
public:
    bool isOpen() const { return m_open; }
    void open();
    QCoro::Task<> wait();

private:
    bool m_open = false;
    Notifier m_notifier;
};

// Counts pieces of work still running; wait() completes once the count is
// back at zero (at once when nothing was added).
class WaitGroup
{
public:
    void add(int count = 1) { m_pending += count; }
    void done();
    int pending() const { return m_pending; }
    QCoro::Task<> wait();

private:
    int m_pending = 0;
    Notifier m_notifier;
};

// Runs f when the scope ends, however it ends (return, exception, co_return).
template<typename F>
class ScopeExit
{
public:
    explicit ScopeExit(F f) : m_f(std::move(f)) {}
    ~ScopeExit() { m_f(); }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F m_f;
};

// Holds a busy flag up until release() or the end of the scope, however the scope ends. The
// flag is a plain one, or one that its object sets through a notifying setter; an object that
// goes while a coroutine waits is left alone.
class BusyGuard
{
public:
    explicit BusyGuard(bool &flag) : m_set([&flag](bool busy) { flag = busy; }) { m_set(true); }
    template<typename Owner>
    BusyGuard(Owner *owner, void (Owner::*setBusy)(bool))
        : m_set([guarded = QPointer<Owner>(owner), setBusy](bool busy) {
              if (guarded)
                  (guarded.data()->*setBusy)(busy);
          })
    {
        m_set(true);
    }
    ~BusyGuard() { release(); }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

    // Lowers the flag now; the end of the scope then changes nothing.
    void release()
    {
        if (m_set)
            std::exchange(m_set, nullptr)(false);
    }

private:
    std::function<void(bool busy)> m_set;
};

namespace detail {

template<typename T>
struct Race
{
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
    Latch settled;
};

template<>
struct Race<void>
{
    std::exception_ptr error;
    bool finished = false;
    Latch settled;
};

// onTimeout after the time-out, waited through sleep, or a precise timer without one.
void startTimeout(std::chrono::milliseconds timeout, std::function<void()> onTimeout, const Sleep &sleep);

template<typename T>
QCoro::Task<> runRacer(std::shared_ptr<Race<T>> race, QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            race->value.emplace(co_await std::move(task));
    } catch (...) {
        race->error = std::current_exception();
    }
    if (!race->settled.isOpen()) {
        race->finished = true;
        race->settled.open();
    }
}

} // namespace detail

// Races task against a time-out: its value, or nullopt when the time-out came
// first. The task is not cancelled; whatever it ends with after the time-out is
// dropped. An exception it throws in time is rethrown. sleep: what the time-out
// waits through (a test's own time); a precise timer without one.
template<typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout, Sleep sleep = {})
{
    auto race = std::make_shared<detail::Race<T>>();
    // Dropped on purpose: a dropped QCoro task keeps running.
    detail::runRacer(race, std::move(task));
    if (!race->settled.isOpen())
        detail::startTimeout(timeout, [race] { race->settled.open(); }, sleep);
    co_await race->settled.wait();
    if (!race->finished)
        co_return std::nullopt;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

// The same for a task without a value: true when it ended in time.
QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds timeout, Sleep sleep = {});

} // namespace vx
