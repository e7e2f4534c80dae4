/*
 * Adapts the account model, the analytics service, the router and the action dispatcher to the
 * interfaces the local notifications work with, and builds the whole set in one object. The
 * adapters only forward calls and keep plain references, so what they wrap must outlive them. A
 * tap becomes a router push, a dispatched action marked as coming from outside, or a link handed
 * to the desktop.
 */
#include "desktop/notification_wiring.h"

#include "account/user_model.h"
#include "ui/action_dispatcher.h"
#include "ui/app_router.h"
#include "core/logging.h"
#include "platform/analytics_service.h"
#include "platform/desktop_notifications.h"
#include "platform/notification_scheduler.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>

namespace vx {

QCoro::Task<std::optional<QString>> UserModelAudience::userType()
{
    co_await m_user.waitLoaded();
    co_return m_user.userTypeOf();
}

void AnalyticsEventLog::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_analytics.logEvent(name, parameters);
}

void RouterTapTarget::openLocation(const QString &location)
{
    m_router.push(location);
}

void RouterTapTarget::runAction(const QString &word)
{
    // Notification texts come from the backend: they run what outside text may.
    ActionOptions options;
    options.allowExternal = false;
    options.origin = LinkOrigin::Outside;
    m_actions.dispatchAction(word, std::move(options));
}

void RouterTapTarget::openExternalLink(const QUrl &link)
{
    if (!QDesktopServices::openUrl(link))
        logDebug(QStringLiteral("Notification link not opened"));
}

// Members are built in the order the header declares them, whatever the order here: the scheduler
// needs the service, and the notifications need both as well as the three adapters. Destruction
// runs in reverse, so none of them outlives what it refers to.
ClientNotifications::ClientNotifications(PreferenceStore &preferences, UserModel &user, AppRouter &router,
                                         ActionDispatcher &actions, const ClockSource &clock,
                                         AnalyticsService &analytics, const ConfigValues &config)
    : m_audience(user)
    , m_tapTarget(router, actions)
    , m_events(analytics)
    , m_service(std::make_unique<FreedesktopNotifications>(
          FreedesktopNotifications::BusSource([] { return QDBusConnection::sessionBus(); }),
          QCoreApplication::applicationName()))
    , m_scheduler(std::make_unique<NotificationScheduler>(*m_service, clock))
    , m_notifications(std::make_unique<LocalNotifications>(preferences, *m_service, *m_scheduler, m_audience,
                                                           m_tapTarget, m_events, config, clock))
{
}

// Defined here because the header only forward-declares two of the owned types, and unique_ptr
// needs them complete to delete them.
ClientNotifications::~ClientNotifications() = default;

NotificationService &ClientNotifications::service()
{
    return *m_service;
}

} // namespace vx
