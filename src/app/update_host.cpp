/*
 * Carries out what the update check asks for by forwarding to the page presence, the configuration
 * loader and analytics.
 */
#include "app/update_host.h"

#include "ui/action_dispatcher.h"
#include "desktop/desktop_shell.h"
#include "config/config_loader.h"
#include "core/logging.h"
#include "core/page_presence.h"
#include "platform/analytics_service.h"

#include <QUrl>

namespace vx {

bool ClientUpdateHost::pageOnScreen() const
{
    return m_pages.pageOnScreen();
}

QCoro::Task<> ClientUpdateHost::refreshConfig(std::chrono::milliseconds maxAge)
{
    RefreshConfigOptions options;
    options.maxAge = maxAge;
    // Waits for the refresh but drops the error it may answer with.
    co_await m_config.refreshConfig(options);
}

void ClientUpdateHost::openLink(const QString &link, const QString &eventName)
{
    // Logged before the attempt, so links that fail to open are counted too.
    m_analytics.logEvent(eventName, {{QStringLiteral("url"), linkForAnalytics(QUrl(link))}});
    if (!openWebLink(link))
        logDebug(QStringLiteral("Update link not opened"));
}

void ClientUpdateHost::logEvent(const QString &name)
{
    m_analytics.logEvent(name);
}

} // namespace vx
