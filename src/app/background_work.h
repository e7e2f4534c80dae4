#pragma once

#include "core/time_text.h"
#include "core/storage_keys.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

namespace vx {

class EventLog;
class PreferenceStore;

inline constexpr auto kSourceBackground = "background";
inline constexpr auto kSourceForeground = "foreground";
// A run that no running client answered.
inline constexpr auto kStateHeadless = "headless";
inline constexpr auto kEventScheduledProcessRun = "scheduled_process_run";

// The services a run without a window works with, built for the run alone.
class BackgroundServices
{
public:
    virtual ~BackgroundServices() = default;
    // Sets up the services and loads the saved user, hosts and notification states. Throws when
    // that fails; the run then ends.
    virtual QCoro::Task<> prepare(bool useDefaultSchedule) = 0;
    virtual QString chosenHost() const = 0;
    // The preference "host" when the loaded user is an administrator, else "".
    virtual QString adminHost() const = 0;
    virtual QStringList savedHosts() const = 0;
    // Fetches the configuration through host when due and applies it, planning the configured
    // notifications before it completes. True when done or not due, false when the fetch failed.
    virtual QCoro::Task<bool> refreshConfig(QString host, QString stateCode) = 0;
    // Looks for a working API host without showing anything.
    virtual QCoro::Task<> recheckHostsSilently() = 0;
};

// The work of the background fetch and the foreground task: refresh the configuration when it
// is due, trying the known API hosts in turn, and record the run.
class BackgroundWork
{
public:
    BackgroundWork(BackgroundServices &services, PreferenceStore &preferences, EventLog &events,
                   ClockSource clock, QTimeZone zone = QTimeZone::systemTimeZone());

    // Never throws; a failed preparation ends the run.
    QCoro::Task<> runBackgroundWork(QString source, bool useDefaultSchedule = true);
    // Writes the run's time under the source's last-run preference and logs the run with the
    // minutes since the previous one.
    QCoro::Task<> logBackgroundRun(QString source, QString state);
    // The background fetch: a timed-out task only logs; completes when the task is finished.
    QCoro::Task<> backgroundFetchHeadlessTask(QString taskId, bool timedOut);

    // The last-run text of an instant: local "yyyy-MM-dd HH:mm:ss.zzz".
    static QString lastRunText(const QDateTime &time, const QTimeZone &zone);

private:
    BackgroundServices &m_services;
    PreferenceStore &m_preferences;
    EventLog &m_events;
    ClockSource m_clock;
    QTimeZone m_zone;
};

} // namespace vx
