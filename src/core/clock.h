#pragma once

#include "core/async.h"
#include "core/time_text.h"

#include <QDateTime>

#include <chrono>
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

} // namespace vx
