/*
 * Runs one-shot timers on a clock that moves only inside advance(). The source and its timers
 * share one Line: start() enters a due time there, and advance() takes the earliest entry, sets
 * the clock to it and runs the callback. A sleep is such a timer opening a latch. DelayedCalls
 * uses a timer source if one was set, else the event loop.
 */
#include "support/stepped_timers.h"

#include "core/async.h"
#include "support/task_runner.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <map>
#include <tuple>

namespace vx::test {

using std::chrono::milliseconds;

// The time and the running timers; timers keep it, so one that outlives its source is harmless.
struct SteppedTimers::Line
{
    struct Due
    {
        milliseconds at;
        quint64 order; // timers due together fire in the order they were started
    };
    milliseconds now{0};
    quint64 nextId = 0;
    quint64 nextOrder = 0;
    std::map<quint64, Due> running;
    std::map<quint64, std::function<void()>> callbacks;
};

class SteppedTimers::Timer final : public OneShotTimer
{
public:
    Timer(std::shared_ptr<Line> line, std::function<void()> onTimeout)
        : m_line(std::move(line))
        , m_id(m_line->nextId++)
    {
        m_line->callbacks.emplace(m_id, std::move(onTimeout));
    }
    ~Timer() override
    {
        m_line->running.erase(m_id);
        m_line->callbacks.erase(m_id);
    }
    void start(milliseconds delay) override
    {
        // A restart replaces the entry under the same id, so a timer has at most one due time, and
        // takes a new order, which puts it behind others due at that moment. At 100 ms, a delay of
        // 50 is due at 150.
        m_line->running[m_id] = Line::Due{m_line->now + std::max(delay, milliseconds(0)), m_line->nextOrder++};
    }
    void stop() override { m_line->running.erase(m_id); }

private:
    std::shared_ptr<Line> m_line;
    quint64 m_id;
};

SteppedTimers::SteppedTimers() : m_line(std::make_shared<Line>()) {}

milliseconds SteppedTimers::elapsed() const
{
    return m_line->now;
}

std::unique_ptr<OneShotTimer> SteppedTimers::makeTimer(std::function<void()> onTimeout)
{
    return std::make_unique<Timer>(m_line, std::move(onTimeout));
}

QCoro::Task<> SteppedTimers::sleep(milliseconds delay)
{
    const auto woken = std::make_shared<Latch>();
    const std::unique_ptr<OneShotTimer> timer = makeTimer([woken] { woken->open(); });
    timer->start(delay);
    co_await woken->wait();
}

void SteppedTimers::advance(milliseconds step)
{
    const milliseconds until = m_line->now + std::max(step, milliseconds(0));
    // The search starts afresh after each callback, which may start or stop timers. In
    // advance(100) from 0, a timer due at 30 that starts one of 50 ms makes it due at 80, so both
    // fire.
    for (;;) {
        const auto next = std::min_element(m_line->running.cbegin(), m_line->running.cend(), [](const auto &a, const auto &b) {
            return std::tie(a.second.at, a.second.order) < std::tie(b.second.at, b.second.order);
        });
        if (next == m_line->running.cend() || next->second.at > until)
            break;
        const quint64 id = next->first;
        m_line->now = std::max(m_line->now, next->second.at);
        // Removed before the callback runs; otherwise a restart from within it would be wiped out.
        m_line->running.erase(next);
        // A copy: the callback may end its own timer.
        const std::function<void()> fire = m_line->callbacks.at(id);
        fire();
    }
    m_line->now = until;
}

bool SteppedTimers::advanceNoSooner(milliseconds step, const std::function<bool()> &done)
{
    const milliseconds moment(1);
    advance(step - moment);
    // For a step of 500 ms this looks at 499; on false the last millisecond is not stepped.
    if (!runQueuedCalls() || done())
        return false;
    advance(moment);
    return true;
}

QList<milliseconds> SteppedTimers::pending() const
{
    QList<milliseconds> left;
    for (const auto &[id, due] : m_line->running)
        left.append(due.at - m_line->now);
    std::sort(left.begin(), left.end());
    return left;
}

void DelayedCalls::callLater(milliseconds delay, QObject *context, std::function<void()> call)
{
    if (!m_timers) {
        QTimer::singleShot(delay, context, std::move(call));
        return;
    }
    // Kept here because a destroyed stepped timer takes its callback with it.
    m_held.push_back(m_timers->makeTimer([guard = QPointer<QObject>(context), call = std::move(call)] {
        if (guard)
            call();
    }));
    m_held.back()->start(delay);
}

} // namespace vx::test
