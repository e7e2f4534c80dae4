#pragma once

#include "core/time_text.h"
#include "platform/desktop_notifications.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>

#include <qcoro/qcorotask.h>

namespace vx {

// Shows notifications at absolute instants. The desktop service only shows at once, so the
// schedule lives in this process: it re-reads the wall clock at least every check period, so a
// suspended machine or a changed clock shows what fell due at the next check.
class NotificationScheduler : public QObject
{
    Q_OBJECT

public:
    struct Pending
    {
        NotificationContent content;
        QDateTime at; // UTC
    };

    NotificationScheduler(NotificationService &service, ClockSource clock, QObject *parent = nullptr);

    // Plans content at the instant, replacing a pending one with the same id. Throws
    // std::invalid_argument when the instant is not after now.
    void schedule(NotificationContent content, const QDateTime &at);
    // Drops a pending notification; unknown ids are ignored.
    void cancel(qint32 id);
    QList<Pending> pending() const { return m_pending; }
    // The earliest pending instant; invalid when nothing is pending.
    QDateTime nextDue() const;

    // Shows everything due, earliest first; completes when each has been handed to the service.
    // A refused one is logged and dropped.
    QCoro::Task<> showDue();

    // Zero restores the default of 30 seconds.
    void setCheckPeriod(std::chrono::milliseconds period);

private:
    void rearm();

    NotificationService &m_service;
    ClockSource m_clock;
    QList<Pending> m_pending;
    std::chrono::milliseconds m_checkPeriod;
    QTimer m_timer;
};

} // namespace vx
