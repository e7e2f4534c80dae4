/*
 * Carries out one run without a window: it prepares the services, stamps and logs the run, and
 * stops there when the configuration is not due. Otherwise it tries the candidate hosts in turn
 * until one succeeds, and looks for working hosts when none did. Preparation has to come first
 * because the hosts are known only after it. The stamp is written before the due check, so a run
 * that finds nothing to fetch is recorded too.
 */
#include "app/background_work.h"

#include "core/async.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "platform/event_log.h"
#include "platform/preference_store.h"

namespace vx {

namespace {

constexpr auto kLastRunFormat = "yyyy-MM-dd HH:mm:ss.zzz";

std::optional<QDateTime> parseLastRun(const QString &text, const QTimeZone &zone)
{
    // The format is 23 characters long, so anything after the milliseconds is cut off before
    // parsing. The parsed date and time are then read again in the given zone instead of the
    // system's.
    QDateTime local = QDateTime::fromString(text.left(23), QString::fromLatin1(kLastRunFormat));
    if (local.isValid())
        return QDateTime(local.date(), local.time(), zone);
    return parseTimeText(text);
}

// Each kind of run stamps its own key; a run of another kind has no stamp to compare with.
std::optional<TextPref> lastRunKey(const QString &source)
{
    if (source == QLatin1String(kSourceForeground))
        return pref::foregroundLastRun;
    if (source == QLatin1String(kSourceBackground))
        return pref::backgroundLastRun;
    return std::nullopt;
}

} // namespace

BackgroundWork::BackgroundWork(BackgroundServices &services, PreferenceStore &preferences, EventLog &events,
                               ClockSource clock, QTimeZone zone)
    : m_services(services), m_preferences(preferences), m_events(events), m_clock(std::move(clock)),
      m_zone(std::move(zone))
{
}

QString BackgroundWork::lastRunText(const QDateTime &time, const QTimeZone &zone)
{
    return time.toTimeZone(zone).toString(QString::fromLatin1(kLastRunFormat));
}

QCoro::Task<> BackgroundWork::logBackgroundRun(QString source, QString state)
{
    const QString name = source.trimmed().toLower();
    const std::optional<TextPref> key = lastRunKey(name);
    // The old stamp has to be read before the new one is written, or the run would be compared
    // with itself.
    const QString last = key ? m_preferences.value(*key) : QString();
    const QDateTime now = m_clock();
    if (key)
        startDetached(m_preferences.set(*key, lastRunText(now, m_zone)));

    // Stays 0 without a previous stamp, and also when the stamp cannot be parsed, since now then
    // stands in for it. Whole minutes only: 119 seconds count as 1.
    qint64 minutes = 0;
    if (!last.isEmpty())
        minutes = parseLastRun(last, m_zone).value_or(now).secsTo(now) / 60;
    const QString stateText = state.isEmpty() ? QString() : QStringLiteral("- ") + state;
    QString lastToMinute;
    if (!last.isEmpty()) {
        // Cuts the seconds as well as the milliseconds: in "yyyy-MM-dd HH:mm:ss.zzz" the dot is at
        // 19, so 16 characters remain, "yyyy-MM-dd HH:mm".
        const qsizetype dot = last.indexOf(QLatin1Char('.'));
        lastToMinute = dot < 0 ? last : last.left(std::max<qsizetype>(dot - 3, 0));
    }
    m_events.logEvent(QString::fromLatin1(kEventScheduledProcessRun),
                      {{QStringLiteral("value"), last.isEmpty() ? 1 : 0},
                       {QStringLiteral("type"), source + QLatin1Char(' ') + stateText},
                       {QStringLiteral("duration"), minutes},
                       {QStringLiteral("last_run"), lastToMinute}});
    logDebug(QStringLiteral("[BackgroundFetch] Event %1: %2 %3").arg(name, source, stateText));
    co_return;
}

QCoro::Task<> BackgroundWork::runBackgroundWork(QString source, bool useDefaultSchedule)
{
    try {
        co_await m_services.prepare(useDefaultSchedule);
    } catch (...) {
        logMessage(QStringLiteral("[BackgroundFetch] Run ended: ") + describeCurrentException());
        co_return;
    }
    // No running client is asked for its state: this run counts as the only one.
    const QString state = QString::fromLatin1(kStateHeadless);
    co_await logBackgroundRun(source, state);

    // A preference that yields no time counts as due.
    const auto next = parseTimeText(m_preferences.value(pref::nextConfig));
    if (next && *next > m_clock()) {
        logDebug(QStringLiteral("[BackgroundFetch] Configuration not due"));
        co_return;
    }

    // The order is the order of trying. Empty and repeated hosts are dropped, so a host that
    // failed is not asked again in the same run.
    QStringList candidates;
    const auto add = [&candidates](const QString &host) {
        if (!host.isEmpty() && !candidates.contains(host))
            candidates << host;
    };
    add(m_services.chosenHost());
    add(m_services.adminHost());
    for (const QString &host : m_services.savedHosts())
        add(host);

    const QString trimmed = source.trimmed();
    // The first letters of source and state: "background" and "headless" give "bh", "foreground"
    // gives "fh".
    const QString stateCode = (trimmed.left(1) + state.left(1)).toLower();
    for (const QString &host : candidates) {
        if (co_await m_services.refreshConfig(host, stateCode))
            co_return;
    }
    co_await m_services.recheckHostsSilently();
}

QCoro::Task<> BackgroundWork::backgroundFetchHeadlessTask(QString taskId, bool timedOut)
{
    if (timedOut) {
        logDebug(QStringLiteral("[BackgroundFetch] Headless task timed-out: ") + taskId);
        co_return;
    }
    logDebug(QStringLiteral("[BackgroundFetch] Headless event received."));
    co_await runBackgroundWork(QString::fromLatin1(kSourceBackground));
}

} // namespace vx
