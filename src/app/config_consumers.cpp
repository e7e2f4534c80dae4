/*
 * Hands each part of an applied configuration to the service that owns it. Asynchronous work is
 * started detached, so the caller goes on before it has finished; only the planning of
 * notifications is awaited, which lets a run without a window rely on the plan being complete.
 */
#include "app/config_consumers.h"

#include "api/host_selection.h"
#include "desktop/local_notifications.h"
#include "content/menu_model.h"
#include "content/ads_model.h"
#include "content/tour_feed.h"
#include "core/async.h"
#include "core/telemetry.h"
#include "core/telemetry_agent.h"
#include "platform/analytics_service.h"
#include "vpn/internet_verifier.h"
#include "vpn/node_service.h"

namespace vx {

void ProcessConfigConsumers::applyHubLists()
{
    startDetached(applyConfiguredHubLists(m_hosts, m_secure, m_config));
}

void ProcessConfigConsumers::applySessionTimeout()
{
    m_analytics.applySessionTimeout(m_config);
}

void ProcessConfigConsumers::setTelemetryLogEvents(const QVariantMap &events)
{
    m_telemetry.setLogEvents(events);
}

void ProcessConfigConsumers::initTelemetryAgent(const QString &token)
{
    // The vx:: qualifier is needed: inside the class the plain name finds this member first, which
    // would then call itself without end.
    startDetached(vx::initTelemetryAgent(token));
}

QCoro::Task<> ProcessConfigConsumers::scheduleConfiguredNotifications()
{
    co_await m_notifications.scheduleConfiguredNotifications();
}

void ClientConfigConsumers::applyInternetTestConfig()
{
    m_internet.applyInternetTestConfig(m_config);
}

void ClientConfigConsumers::refreshRegionNames(const QString &lang)
{
    startDetached(m_nodes.refreshRegionNames(lang));
}

void ClientConfigConsumers::buildHomeMenus()
{
    m_menus.buildHomeMenus();
}

void ClientConfigConsumers::reloadAdverts(const QString &lang)
{
    // New adverts of the current language make the screens rebuild (AdsModel::adsChanged).
    startDetached(m_ads.loadAds(lang));
}

void ClientConfigConsumers::loadTours()
{
    startDetached(m_tours.loadTours());
}

} // namespace vx
