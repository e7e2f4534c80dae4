/*
 * Chooses which configured notifications to show, hands them to the scheduler and opens what a tap
 * asks for. What has been handled is kept as one JSON object in the preferences, mapping an id to
 * true for a delayed entry and to false for an immediate or already received one; filtering,
 * planning and received messages share it. Planning does nothing until initNotificationsOnce has
 * succeeded, because the permission check answers false before that. Taps take a separate path:
 * the payload is first read into a TapOpening, and only that result reaches the tap target.
 */
#include "desktop/local_notifications.h"

#include "ui/route_table.h"
#include "core/app_statics.h"
#include "core/web_address.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "platform/desktop_notifications.h"
#include "platform/event_log.h"
#include "platform/notification_scheduler.h"
#include "platform/preference_store.h"

#include <QJsonDocument>
#include <QPointer>

#include <limits>

namespace vx {

namespace {

// In-app actions a tap may run: each only shows something, or asks before it changes anything.
const QStringList &tapActions()
{
    // The lookup is case-sensitive, so accepted spellings are listed one by one. A word added here
    // can be run by a tap on a notification.
    static const QStringList words{
        QStringLiteral("notice"),
        QStringLiteral("toursReset"), QStringLiteral("tours-reset"), QStringLiteral("toursreset"),
        QStringLiteral("tourReset"), QStringLiteral("tour-reset"), QStringLiteral("tourreset"),
        QStringLiteral("backupDomain"), QStringLiteral("backupdomain"), QStringLiteral("backup-domain"),
    };
    return words;
}

} // namespace

TapOpening readTapPayload(const QString &payload)
{
    TapOpening opening;
    const QString text = payload.trimmed();
    if (text.isEmpty())
        return opening;

    const QUrl url(text, QUrl::StrictMode);
    // A payload with a scheme is settled here. If isOutsideLink refuses it, the result stays
    // Nothing and the text is not tried as a route or an action.
    if (url.isValid() && !url.scheme().isEmpty()) {
        if (isOutsideLink(url)) {
            opening.kind = TapOpening::Kind::ExternalLink;
            opening.link = url;
        }
        return opening;
    }

    // One "#" and then one "/" are removed, so "#/store?type=vip" leaves the name "store" and the
    // query "?type=vip"; the query keeps its question mark.
    QString word = text;
    if (word.startsWith(QLatin1Char('#')))
        word.remove(0, 1);
    if (word.startsWith(QLatin1Char('/')))
        word.remove(0, 1);
    const qsizetype queryAt = word.indexOf(QLatin1Char('?'));
    const QString name = queryAt < 0 ? word : word.left(queryAt);
    const QString query = queryAt < 0 ? QString() : word.mid(queryAt);

    const std::optional<RouteId> route = routeOfWord(name);
    // The start page is not opened by a tap; its name falls through to the action list.
    if (route && route != kStartRoute) {
        opening.kind = TapOpening::Kind::Location;
        opening.location = routeLocation(*route) + query;
    } else if (query.isEmpty() && tapActions().contains(name)) {
        opening.kind = TapOpening::Kind::Action;
        opening.location = name;
    }
    return opening;
}

LocalNotifications::LocalNotifications(PreferenceStore &preferences, NotificationService &service,
                                       NotificationScheduler &scheduler, NotificationAudience &audience,
                                       NotificationTapTarget &tapTarget, EventLog &events, const ConfigValues &config,
                                       ClockSource clock, QTimeZone zone, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_service(service)
    , m_scheduler(scheduler)
    , m_audience(audience)
    , m_tapTarget(tapTarget)
    , m_events(events)
    , m_config(config)
    , m_clock(std::move(clock))
    , m_zone(std::move(zone))
{
    // Connected before the service is initialised, so a tap reported during initialisation is not
    // lost. With this object as receiver, Qt drops the connection when it is destroyed.
    connect(&m_service, &NotificationService::tapped, this, &LocalNotifications::onNotificationTapped);
}

QCoro::Task<> LocalNotifications::initNotificationsOnce(bool force)
{
    if (m_initialised)
        co_return;
    if (!force && !m_preferences.value(pref::privacyPolicyAgreed))
        co_return;
    // This object may be destroyed while the service answers, so the member is written only if the
    // guard still points to it.
    QPointer<LocalNotifications> self(this);
    bool answer = false;
    try {
        answer = co_await m_service.initialize();
    } catch (...) {
        logDebug(QStringLiteral("Notifications not initialised: ") + describeCurrentException());
    }
    if (self)
        m_initialised = answer;
}

QCoro::Task<bool> LocalNotifications::hasNotificationPermission()
{
    if (!m_initialised)
        co_return false;
    try {
        const std::optional<bool> enabled = co_await m_service.notificationsEnabled();
        // A service that gives no answer counts as permitting notifications, while one that throws
        // counts as refusing them.
        co_return enabled.value_or(true);
    } catch (...) {
        logDebug(QStringLiteral("Notification permission check failed: ") + describeCurrentException());
    }
    co_return false;
}

QJsonObject LocalNotifications::storedStates() const
{
    // Missing or unreadable text gives an empty object, which means that no entry counts as shown
    // yet.
    const QString text = m_preferences.value(pref::storedNotifications);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

// Writes the whole object over the old one, so callers must start from storedStates() and change
// that copy, or the other ids are lost.
QCoro::Task<> LocalNotifications::saveStoredStates(QJsonObject states)
{
    co_await m_preferences.set(pref::storedNotifications, QString::fromUtf8(QJsonDocument(states).toJson(QJsonDocument::Compact)));
}

QCoro::Task<QList<ConfiguredNotification>> LocalNotifications::filterConfiguredNotifications(QString listText)
{
    try {
        NotificationFilterContext context;
        context.userType = co_await m_audience.userType();
        context.now = m_clock();
        context.zone = m_zone;
        context.reviewMode = appReviewMode(m_config);
        // Read only after the user type has arrived: nothing waits between this read and the start
        // of the save, so a change stored during the wait for the user is kept.
        QJsonObject states = storedStates();
        // Throws on a malformed list, which skips the save below.
        QList<ConfiguredNotification> items = filterNotificationList(listText, states, context);
        co_await saveStoredStates(states);
        co_return items;
    } catch (...) {
        logDebug(QStringLiteral("Configured notifications not read: ") + describeCurrentException());
    }
    co_return {};
}

QCoro::Task<> LocalNotifications::scheduleConfiguredNotifications()
{
    const QString list = m_config.value(QString::fromLatin1(kConfigNotificationList));
    // Only a null text ends the run. An empty one goes on, fails to parse and gives no entries,
    // but the planned delayed entries are still withdrawn.
    if (list.isNull())
        co_return;
    QPointer<LocalNotifications> self(this);
    if (!co_await hasNotificationPermission() || !self)
        co_return;
    const QList<ConfiguredNotification> items = co_await filterConfiguredNotifications(list);
    if (!self)
        co_return;

    // Taken after the waits above, so the planned times count from the present moment. Without a
    // readable launch time, this moment also stands for the launch.
    const QDateTime now = m_clock();
    const QDateTime launch =
        parseTimeText(m_preferences.value(pref::appLaunchTime))
            .value_or(now);

    // Delayed entries are planned anew from this launch; one that left the list stays withdrawn.
    const QJsonObject states = storedStates();
    // Must run before the scheduling loop: the filter has just recorded the current delayed
    // entries as true too, so a later withdrawal would cancel the new plans.
    for (auto it = states.begin(); it != states.end(); ++it) {
        if (it.value().toBool(false))
            m_scheduler.cancel(it.key().toInt());
    }

    for (const PlannedNotification &planned : planNotifications(items, now, launch, m_zone)) {
        const ConfiguredNotification &item = planned.item;
        // Ids are 64-bit here but 32-bit in the scheduler. An id such as 3000000000 is above
        // 2147483647 and is skipped, since narrowing it could hit another notification's id.
        if (item.id < std::numeric_limits<qint32>::min() || item.id > std::numeric_limits<qint32>::max()) {
            logDebug(QStringLiteral("Notification id out of range: %1").arg(item.id));
            continue;
        }
        // A failure affects this entry alone; the rest of the list is still planned.
        try {
            m_scheduler.schedule(NotificationContent{qint32(item.id), item.title, item.body, item.url}, planned.at);
        } catch (...) {
            logDebug(QStringLiteral("Notification %1 not planned: %2").arg(item.id).arg(describeCurrentException()));
            continue;
        }
        // Reached only when scheduling did not throw. Immediate entries are recorded as shown at
        // planning time; delayed ones are not recorded here.
        if (!item.delayed)
            m_events.logEvent(QString::fromLatin1(kEventNotificationShow),
                              {{QStringLiteral("id"), item.id}, {QStringLiteral("title"), item.title}});
    }
}

void LocalNotifications::onNotificationTapped(qint32 id, const QString &tapPayload)
{
    const TapOpening opening = readTapPayload(tapPayload);
    switch (opening.kind) {
    case TapOpening::Kind::Location:
        m_tapTarget.openLocation(opening.location);
        break;
    case TapOpening::Kind::Action:
        m_tapTarget.runAction(opening.location);
        break;
    case TapOpening::Kind::ExternalLink:
        m_tapTarget.openExternalLink(opening.link);
        break;
    case TapOpening::Kind::Nothing:
        // An empty payload is an ordinary notification without a link, so only a refused one is
        // logged.
        if (!tapPayload.trimmed().isEmpty())
            logDebug(QStringLiteral("Notification %1: its link may not be opened from outside").arg(id));
        break;
    }
    // The tap carries no title: the id stands in for it.
    m_events.logEvent(QString::fromLatin1(kEventNotificationClick),
                      {{QStringLiteral("id"), id}, {QStringLiteral("title"), id}});
}

QCoro::Task<> LocalNotifications::handleLaunchNotification()
{
    // The lone co_return makes this a coroutine, so callers get a task that is finished at once.
    co_return;
}

QCoro::Task<> LocalNotifications::markNotificationReceived(QVariant id)
{
    if (!id.isValid() || id.isNull())
        co_return;
    const QString text = valueToString(id);
    if (text.isEmpty())
        co_return;
    QJsonObject states = storedStates();
    // The key is built as in the filter, so "007" and "7" both become "7" and match the configured
    // entry. The filter skips an immediate entry as soon as its key exists.
    states.insert(QString::number(notificationIdOf(text)), false);
    co_await saveStoredStates(states);
}

} // namespace vx
