#pragma once

#include "core/async.h"
#include "core/time_text.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

namespace vx {

// The wall clock and waiting, as one role.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual QCoro::Task<> sleep(std::chrono::milliseconds delay) = 0;
};

// The given wall clock and the event loop's timers.
class SystemClock final : public Clock
{
public:
    explicit SystemClock(ClockSource now = &systemTime) : m_now(std::move(now)) {}
    QDateTime now() const override { return m_now(); }
    QCoro::Task<> sleep(std::chrono::milliseconds delay) override { return sleepFor(delay); }

private:
    ClockSource m_now;
};

// A one-shot timer of a timer source: fires once, its delay after its last start, unless it is
// stopped or gone first.
class OneShotTimer
{
public:
    virtual ~OneShotTimer() = default;
    virtual void start(std::chrono::milliseconds delay) = 0;
    virtual void stop() = 0;
};

// Monotonic time and the timers that run on it, as one role: what time-outs, bounds and
// back-offs are measured with.
class TimerSource
{
public:
    virtual ~TimerSource() = default;
    // The time since a fixed point; never goes back.
    virtual std::chrono::milliseconds elapsed() const = 0;
    // A stopped timer that calls onTimeout each time it fires.
    virtual std::unique_ptr<OneShotTimer> makeTimer(std::function<void()> onTimeout) = 0;
    // Completes once at least the delay has passed.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds delay) = 0;
};

// The monotonic clock and the event loop's precise timers.
class SystemTimers final : public TimerSource
{
public:
    SystemTimers() { m_started.start(); }
    std::chrono::milliseconds elapsed() const override { return std::chrono::milliseconds(m_started.elapsed()); }
    std::unique_ptr<OneShotTimer> makeTimer(std::function<void()> onTimeout) override;
    QCoro::Task<> sleep(std::chrono::milliseconds delay) override;

private:
    QElapsedTimer m_started;
};

} // namespace vx
