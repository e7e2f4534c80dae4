/*
 * Connects the notification interfaces to the account model, the analytics service, the router and
 * the desktop, keeping no state beyond references that must outlive these objects.
 */
#include "app/notification_wiring.h"

#include "account/user_model.h"
#include "app/app_router.h"
#include "core/logging.h"
#include "platform/analytics_service.h"

#include <QDesktopServices>

namespace vx {

QCoro::Task<std::optional<QString>> UserModelAudience::userType()
{
    // Reading the type before the saved record is loaded could answer for a user not known yet.
    co_await m_user.waitLoaded();
    co_return m_user.userTypeOf();
}

void AnalyticsEventLog::logEvent(const QString &name, const QVariantMap &parameters)
{
    // Looked up for each event, so a service registered later receives the events from then on.
    if (AnalyticsService *service = analytics())
        service->logEvent(name, parameters);
}

void RouterTapTarget::openLocation(const QString &location)
{
    m_router.push(location);
}

void RouterTapTarget::runAction(const QString &word)
{
    logDebug(QStringLiteral("Notification action not available: ") + word);
}

void RouterTapTarget::openExternalLink(const QUrl &link)
{
    if (!QDesktopServices::openUrl(link))
        logDebug(QStringLiteral("Notification link not opened"));
}

} // namespace vx
