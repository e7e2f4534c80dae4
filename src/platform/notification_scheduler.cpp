/*
 * Holds planned notifications in a list sorted by time and serves it with a single-shot timer.
 * Each change to the list rearms the timer for the first entry, but for no longer than the check
 * period. When it fires, showDue() takes out what the clock says is due, rearms, and hands the
 * entries to the service one after another.
 */
#include "platform/notification_scheduler.h"

#include "core/async.h"
#include "core/logging.h"

#include <algorithm>
#include <stdexcept>

namespace vx {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kDefaultCheckPeriod = 30s;

} // namespace

NotificationScheduler::NotificationScheduler(NotificationService &service, ClockSource clock, QObject *parent)
    : QObject(parent), m_service(service), m_clock(std::move(clock)), m_checkPeriod(kDefaultCheckPeriod)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { startDetached(showDue()); });
}

void NotificationScheduler::schedule(NotificationContent content, const QDateTime &at)
{
    if (!at.isValid() || at <= m_clock())
        throw std::invalid_argument("notification time is not in the future");
    // Comes after the time check, so a refused instant leaves the earlier plan with this id in
    // place.
    cancel(content.id);
    const QDateTime utc = at.toUTC();
    // Kept in time order; equal instants keep the order they were planned in.
    const auto place = std::upper_bound(m_pending.begin(), m_pending.end(), utc,
                                        [](const QDateTime &time, const Pending &p) { return time < p.at; });
    m_pending.insert(place, Pending{std::move(content), utc});
    rearm();
}

void NotificationScheduler::cancel(qint32 id)
{
    m_pending.removeIf([id](const Pending &p) { return p.content.id == id; });
    rearm();
}

QDateTime NotificationScheduler::nextDue() const
{
    return m_pending.isEmpty() ? QDateTime() : m_pending.constFirst().at;
}

QCoro::Task<> NotificationScheduler::showDue()
{
    QList<NotificationContent> due;
    const QDateTime now = m_clock();
    // Entries leave the list before the first suspension, so an overlapping showDue() cannot show
    // them twice; cancel() no longer reaches them.
    while (!m_pending.isEmpty() && m_pending.constFirst().at <= now)
        due << m_pending.takeFirst().content;
    rearm();
    for (const NotificationContent &content : due) {
        try {
            co_await m_service.show(content);
        } catch (...) {
            logDebug(QStringLiteral("Notification %1 not shown: %2").arg(content.id).arg(describeCurrentException()));
        }
    }
}

void NotificationScheduler::setCheckPeriod(std::chrono::milliseconds period)
{
    m_checkPeriod = period.count() > 0 ? period : kDefaultCheckPeriod;
    rearm();
}

void NotificationScheduler::rearm()
{
    if (m_pending.isEmpty()) {
        m_timer.stop();
        return;
    }
    // Something due in 90 s is first checked after 30 s with the default period; something overdue
    // gives 0 and fires on the next event loop turn.
    const qint64 untilDue = std::max<qint64>(m_clock().msecsTo(m_pending.constFirst().at), 0);
    m_timer.start(std::chrono::milliseconds(std::min<qint64>(untilDue, m_checkPeriod.count())));
}

} // namespace vx
