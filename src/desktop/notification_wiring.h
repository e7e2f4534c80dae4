#pragma once

#include "desktop/local_notifications.h"
#include "platform/event_log.h"

#include <memory>

namespace vx {

class ActionDispatcher;
class AnalyticsService;
class ConfigValues;
class AppRouter;
class FreedesktopNotifications;
class NotificationScheduler;
class PreferenceStore;
class UserModel;

// The signed-in user of the account model, once its saved record has been read.
class UserModelAudience final : public NotificationAudience
{
public:
    explicit UserModelAudience(UserModel &user) : m_user(user) {}
    QCoro::Task<std::optional<QString>> userType() override;

private:
    UserModel &m_user;
};

// The analytics service as an event log.
class AnalyticsEventLog final : public EventLog
{
public:
    explicit AnalyticsEventLog(AnalyticsService &analytics) : m_analytics(analytics) {}
    void logEvent(const QString &name, const QVariantMap &parameters) override;

private:
    AnalyticsService &m_analytics;
};

// A tap in the running client: a page of the router, or a link in the desktop's browser or mail
// program. In-app actions wait for the app's action dispatcher; until then they are logged.
class RouterTapTarget final : public NotificationTapTarget
{
public:
    RouterTapTarget(AppRouter &router, ActionDispatcher &actions) : m_router(router), m_actions(actions) {}
    void openLocation(const QString &location) override;
    void runAction(const QString &word) override;
    void openExternalLink(const QUrl &link) override;

private:
    AppRouter &m_router;
    ActionDispatcher &m_actions;
};

// The local notifications of the running client: the desktop's service on the session bus,
// the schedule, and taps opened through the router.
class ClientNotifications
{
public:
    ClientNotifications(PreferenceStore &preferences, UserModel &user, AppRouter &router, ActionDispatcher &actions,
                        const ClockSource &clock, AnalyticsService &analytics, const ConfigValues &config);
    ~ClientNotifications();

    LocalNotifications &notifications() { return *m_notifications; }
    // The desktop service, which also answers the permission question.
    NotificationService &service();

private:
    UserModelAudience m_audience;
    RouterTapTarget m_tapTarget;
    AnalyticsEventLog m_events;
    std::unique_ptr<FreedesktopNotifications> m_service;
    std::unique_ptr<NotificationScheduler> m_scheduler;
    std::unique_ptr<LocalNotifications> m_notifications;
};

} // namespace vx
