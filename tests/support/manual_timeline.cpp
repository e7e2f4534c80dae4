/*
 * Parks sleeping coroutines in a time-ordered list; runUntil() alternates between draining the
 * event loop with settle() and resuming the earliest sleeper once the time has moved to its end.
 * An application-wide event filter counts the work that settle() looks for, so a QCoreApplication
 * must exist before a timeline is made.
 */
#include "support/manual_timeline.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>

#include <algorithm>

namespace vx::test {

namespace {
// Turns of the loop settle() gives work that keeps queueing more before it gives up.
constexpr int kMaxTurns = 1000;
constexpr int kTurnTimeoutMs = 5000;
} // namespace

ManualTimeline::ManualTimeline()
{
    m_marker.setSingleShot(true);
    m_marker.setTimerType(Qt::PreciseTimer);
    QCoreApplication::instance()->installEventFilter(this);
}

ManualTimeline::~ManualTimeline()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

QCoro::Task<> ManualTimeline::sleep(std::chrono::milliseconds delay)
{
    // A negative delay counts as zero, and even a zero delay suspends until runUntil() resumes it.
    co_await Awaiter{this, m_now + std::max(delay, std::chrono::milliseconds(0))};
}

Sleep ManualTimeline::sleeper()
{
    return [this](std::chrono::milliseconds delay) { return sleep(delay); };
}

void ManualTimeline::addWake(Wake wake)
{
    // upper_bound finds the place after equal ends: with 10, 20 and 20 waiting, a new 20 goes
    // fourth.
    const auto later = std::upper_bound(m_wakes.begin(), m_wakes.end(), wake.at,
                                        [](std::chrono::milliseconds at, const Wake &w) { return at < w.at; });
    m_wakes.insert(later, wake);
}

bool ManualTimeline::eventFilter(QObject *watched, QEvent *event)
{
    // Queued calls and timers are how work goes on from one turn of the loop to the next.
    if (watched != &m_marker && (event->type() == QEvent::MetaCall || event->type() == QEvent::Timer))
        ++m_events;
    return false;
}

bool ManualTimeline::settle()
{
    for (int turn = 0; turn < kMaxTurns; ++turn) {
        m_events = 0;
        QSignalSpy fired(&m_marker, &QTimer::timeout);
        m_marker.start(0);
        if (!fired.wait(kTurnTimeoutMs))
            return false;
        if (m_events == 0)
            return true;
    }
    return false;
}

bool ManualTimeline::runUntil(const std::function<bool()> &done)
{
    for (;;) {
        if (!settle())
            return false;
        if (done())
            return true;
        if (m_wakes.empty())
            return false;
        const Wake next = m_wakes.front();
        // The wake leaves the list before its coroutine resumes, because that coroutine may sleep
        // again and insert into the same vector.
        m_wakes.erase(m_wakes.begin());
        m_now = std::max(m_now, next.at);
        next.waiter.resume();
    }
}

} // namespace vx::test
