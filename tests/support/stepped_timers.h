#pragma once

#include "core/clock.h"

#include <QList>
#include <QObject>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vx::test {

// Time that moves only when the test steps it: a timer fires, and a sleep ends, during the
// advance() that reaches its time, in time order, never otherwise. Work that goes on over the
// network meanwhile runs at its own pace; the test waits for it on conditions before it steps.
class SteppedTimers final : public TimerSource
{
public:
    SteppedTimers();

    std::chrono::milliseconds elapsed() const override;
    std::unique_ptr<OneShotTimer> makeTimer(std::function<void()> onTimeout) override;
    QCoro::Task<> sleep(std::chrono::milliseconds delay) override;

    // Moves time on by step, firing on the way every timer that comes due by then.
    void advance(std::chrono::milliseconds step);
    // The same, showing that nothing ends early: false where done() already holds a moment
    // before the step's end, once the work queued by then has run.
    bool advanceNoSooner(std::chrono::milliseconds step, const std::function<bool()> &done);
    // The time left on each running timer (sleeps included), soonest first.
    QList<std::chrono::milliseconds> pending() const;

private:
    struct Line;
    class Timer;
    std::shared_ptr<Line> m_line;
};

// Calls made a delay later, on the given timers or else on the event loop's; a call whose
// context went meanwhile is dropped.
class DelayedCalls
{
public:
    // The test keeps them as long as the calls may come.
    void setTimers(TimerSource *timers) { m_timers = timers; }
    void callLater(std::chrono::milliseconds delay, QObject *context, std::function<void()> call);

private:
    TimerSource *m_timers = nullptr;
    std::vector<std::unique_ptr<OneShotTimer>> m_held;
};

} // namespace vx::test

// Durations in failure messages.
template<>
inline char *QTest::toString(const std::chrono::milliseconds &delay)
{
    return qstrdup(QByteArray::number(qint64(delay.count())) + "ms");
}
