#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/async.h"
#include "core/clock.h"

#include <QDateTime>

namespace vx::test {

// Time for code that takes its sleeps as a seam. A sleep ends when the timeline reaches its
// end, and the timeline moves only once the event loop has nothing else to run, straight to the
// end of the earliest sleep. Work that takes seconds of its own time runs in a few turns of the
// loop, and what it measures is the timeline's time.
class ManualTimeline : public QObject
{
public:
    ManualTimeline();
    ~ManualTimeline() override;

    // Completes when the timeline has moved on by delay.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);
    // The same, for code that takes a sleep function.
    Sleep sleeper();
    // The time since the timeline was made.
    std::chrono::milliseconds now() const { return m_now; }

    // Runs the event loop and moves time on until done answers true. False when nothing is left
    // that could make it true (no sleep pending once the loop is idle), or the loop never idles.
    bool runUntil(const std::function<bool()> &done);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Wake
    {
        std::chrono::milliseconds at;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter
    {
        ManualTimeline *timeline;
        std::chrono::milliseconds at;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) const { timeline->addWake(Wake{at, waiter}); }
        void await_resume() const noexcept {}
    };

    void addWake(Wake wake);
    // Runs the event loop until a turn passes in which only the timeline's own marker ran.
    bool settle();

    std::chrono::milliseconds m_now{0};
    // By time; sleeps that end together in the order they started.
    std::vector<Wake> m_wakes;
    int m_events = 0;
    QTimer m_marker;
};

// A clock over a timeline: its sleeps are the timeline's, its time the start plus the timeline's.
class TimelineClock final : public Clock
{
public:
    explicit TimelineClock(ManualTimeline &timeline,
                           QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC))
        : m_timeline(timeline), m_start(std::move(start))
    {
    }
    QDateTime now() const override { return m_start.addMSecs(m_timeline.now().count()); }
    QCoro::Task<> sleep(std::chrono::milliseconds delay) override { return m_timeline.sleep(delay); }

private:
    ManualTimeline &m_timeline;
    QDateTime m_start;
};

} // namespace vx::test
