#pragma once

#include "desktop/notification_plan.h"
#include "core/time_text.h"
#include "core/storage_keys.h"

#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ConfigValues;
class EventLog;
class NotificationScheduler;
class NotificationService;
class PreferenceStore;

inline constexpr auto kConfigNotificationList = "notification_list";
inline constexpr auto kEventNotificationShow = "notification_show";
inline constexpr auto kEventNotificationClick = "notification_click";

// The user whose type the audience words of a notification are checked against.
class NotificationAudience
{
public:
    virtual ~NotificationAudience() = default;
    // Completes once the saved user is known; nullopt when there is no one to ask.
    virtual QCoro::Task<std::optional<QString>> userType() = 0;
};

// What a tap may open, each already judged safe to open from outside the app.
class NotificationTapTarget
{
public:
    virtual ~NotificationTapTarget() = default;
    // A location of the router (a route with its query).
    virtual void openLocation(const QString &location) = 0;
    // An in-app action of the allow-list.
    virtual void runAction(const QString &word) = 0;
    // An http, https or mailto link, opened in another application.
    virtual void openExternalLink(const QUrl &link) = 0;
};

// How a tap payload is opened; anything else opens nothing.
struct TapOpening
{
    enum class Kind { Nothing, Location, Action, ExternalLink };
    Kind kind = Kind::Nothing;
    QString location; // Location, Action (the word)
    QUrl link;        // ExternalLink
};

// Reads a tap payload the way links from outside are read: links only with the schemes http,
// https or mailto; a route name (one leading "#" or "/" dropped, a query kept) as its location;
// an action only from the allow-list, which holds nothing that signs out, deletes or changes
// the network.
TapOpening readTapPayload(const QString &payload);

// The configured local notifications: filtered by audience, version and time, planned from the
// launch time, remembered in the preferences, and opened on a tap.
class LocalNotifications : public QObject
{
    Q_OBJECT

public:
    LocalNotifications(PreferenceStore &preferences, NotificationService &service, NotificationScheduler &scheduler,
                       NotificationAudience &audience, NotificationTapTarget &tapTarget, EventLog &events,
                       const ConfigValues &config, ClockSource clock, QTimeZone zone = QTimeZone::systemTimeZone(),
                       QObject *parent = nullptr);

    // Connects to the desktop's service once per process, only after the privacy consent (or
    // when forced by it). A failure leaves it unconnected; a later call tries again.
    QCoro::Task<> initNotificationsOnce(bool force = false);
    bool isInitialised() const { return m_initialised; }
    // False before the connection; then true unless the service says notifications are off.
    QCoro::Task<bool> hasNotificationPermission();

    // The entries of the list that may show now; saves the states the filter records. A list
    // that does not read gives none and saves nothing.
    QCoro::Task<QList<ConfiguredNotification>> filterConfiguredNotifications(QString listText);
    // Withdraws the planned delayed entries and plans what the configuration lists now.
    QCoro::Task<> scheduleConfiguredNotifications();

    // Opens what the tap payload allows and records the click.
    void onNotificationTapped(qint32 id, const QString &tapPayload);
    // The desktop does not start programs through a notification: nothing to open.
    QCoro::Task<> handleLaunchNotification();
    // Records a push message as received, so an immediate entry with its id does not show.
    QCoro::Task<> markNotificationReceived(QVariant id);

private:
    QJsonObject storedStates() const;
    QCoro::Task<> saveStoredStates(QJsonObject states);

    PreferenceStore &m_preferences;
    NotificationService &m_service;
    NotificationScheduler &m_scheduler;
    NotificationAudience &m_audience;
    NotificationTapTarget &m_tapTarget;
    EventLog &m_events;
    const ConfigValues &m_config;
    ClockSource m_clock;
    QTimeZone m_zone;
    bool m_initialised = false;
};

} // namespace vx
