/*
 * Connects the roles of the start-up to the services behind them. The adapters mostly forward a
 * call, and some also reshape it: they fill in a default result, filter failures or start work
 * without waiting for it. ServiceStartupWork builds the adapters from one set of services and
 * hands them out as a bundle of references, so the start-up depends on the roles and not on the
 * services.
 */
#include "screens/startup/startup_adapters.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "ui/host_failure_dialog.h"
#include "desktop/incoming_link.h"
#include "desktop/local_notifications.h"
#include "ui/notification_permission_dialog.h"
#include "ui/theme_bridge.h"
#include "config/config_loader.h"
#include "config/translation_loader.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/telemetry_agent.h"
#include "store/access_model.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

namespace vx {

void ServiceHostSearch::setSavedHosts(QStringList hosts)
{
    m_hosts.setSavedHosts(hosts);
}

void ServiceHostSearch::setSavedNeedlePages(QStringList pages)
{
    m_hosts.setSavedNeedlePages(pages);
}

// The probe's result; an empty map when its own processing failed.
QCoro::Task<QVariantMap> ServiceHostSearch::probeHost(QString host)
{
    // The result is taken from the awaited call below, so the handler has nothing to do.
    const ProbeResultHandler ignoreResult = [](const QVariantMap &) {};
    const std::optional<QVariantMap> result = co_await m_selection.probeHost(host, ignoreResult);
    // The empty map has no "mark" entry, so a probe without a result reads as a host that is not
    // usable.
    co_return result.value_or(QVariantMap{});
}

// Two objects are told: the host state that a choice has been made, and the selection which host
// it is. hostChosen() and chosenHost() both read the host state.
void ServiceHostSearch::setChosenDomain(QString host)
{
    m_hosts.setHostChosen(true);
    m_selection.setChosenDomain(host);
}

bool ServiceHostSearch::hostChosen() const
{
    return m_hosts.hostChosen();
}

QString ServiceHostSearch::chosenHost() const
{
    return m_hosts.chosenHost();
}

void ServiceHostSearch::updateTestHubFlag(std::optional<QString> host)
{
    m_selection.updateTestHubFlag(host);
}

void ServiceHostSearch::discoverHubHosts(bool keepSavedList, std::function<void()> onChosen,
                                          HostErrorsCallback onErrors)
{
    // The lambdas hold their own copies of the callbacks, because the discovery can still be
    // running after this call has returned. Either callback may be empty; calling an empty
    // std::function would throw, hence the checks.
    DiscoveryOptions options;
    options.keepSavedList = keepSavedList;
    // Accepts whatever arguments the discovery passes and drops them, since the role's callback
    // takes none.
    options.onChosen = [onChosen](auto &&...) {
        if (onChosen)
            onChosen();
    };
    options.onErrors = [onErrors](const QVariantList &representatives) {
        if (onErrors)
            onErrors(representatives);
    };
    startDetached(m_discovery.discoverHubHosts(std::move(options)));
}

// Not a coroutine itself: it returns the task of the free function. The vx:: is needed, as the
// plain name would find this method first.
QCoro::Task<> HostStartupDialogs::showHostFailureDialog(QVariantList hostErrors, std::function<bool()> isMounted)
{
    return vx::showHostFailureDialog(m_locale, m_dialogs, std::move(hostErrors), std::move(isMounted),
                                     &m_repair);
}

QCoro::Task<> AccountSession::waitUserLoaded()
{
    co_await m_user.waitLoaded();
}

std::optional<User> AccountSession::currentUser() const
{
    return m_user.user();
}

bool AccountSession::isAccountValid() const
{
    return m_user.isAccountValid();
}

bool AccountSession::isAdminUser() const
{
    return m_user.isAdminUser();
}

std::chrono::milliseconds AccountSession::remainingTime() const
{
    return m_user.remainingTime();
}

QString AccountSession::remainingDataText() const
{
    return m_user.remainingDataText();
}

void AccountSession::clearPlanActive()
{
    m_user.setPlanHasTime(false);
}

// The model's own handling of a dead session (popup and sign-out) stays on; every other failure
// reaches onError.
QCoro::Task<> AccountSession::refreshUser(ErrorCallback onError)
{
    // A failure arrives in the result. With signedOut set it is not passed on, because the model
    // has dealt with it; without a callback any other failure is dropped here.
    const UserResult result = co_await m_user.refreshUser();
    if (result.error && !result.signedOut && onError)
        onError(result.error);
}

QCoro::Task<> AccountSession::logout()
{
    co_await m_user.logout(true);
}

QCoro::Task<> ServiceBackendData::applyRemoteConfig(QJsonObject config)
{
    co_await m_s.config.applyRemoteConfig(std::move(config));
}

QCoro::Task<> ServiceBackendData::refreshConfig()
{
    co_await m_s.config.refreshConfig();
}

QCoro::Task<> ServiceBackendData::loadTranslations()
{
    co_await m_s.translations.loadTranslations();
}

QCoro::Task<> ServiceBackendData::registerDevice()
{
    co_await m_s.api.registerDevice(m_s.preferences);
}

QCoro::Task<> ServiceBackendData::refreshNodes(bool retestSelection)
{
    co_await m_s.nodes.refreshNodes(retestSelection);
}

QCoro::Task<> ServiceBackendData::refreshAccesses(QString token)
{
    co_await m_s.access.refreshAccesses(std::move(token));
}

QCoro::Task<> ControllerStartupTunnel::disconnectTunnel()
{
    co_await m_vpn.disconnectTunnel();
}

void ControllerStartupTunnel::setGlobalMode(bool global)
{
    m_vpn.setGlobalMode(global);
}

QCoro::Task<> ControllerStartupTunnel::pushRoutingMode()
{
    co_await m_vpn.pushRoutingMode();
}

bool ControllerStartupTunnel::nativeTunnelPresent() const
{
    // Answers whether the controller uses the native tunnel, which is what the role means by
    // present.
    return m_vpn.useNativeTunnel();
}

QCoro::Task<> ControllerStartupTunnel::requestTunnelAccess()
{
    co_await m_vpn.requestTunnelAccess();
}

QCoro::Task<> HostStartupDialogs::askNotificationPermissionIfNeeded(std::function<bool()> isMounted)
{
    return vx::askNotificationPermissionIfNeeded(m_locale, m_dialogs, m_permission, std::move(isMounted));
}

QCoro::Task<> LocalNotificationStart::initNotificationsOnce(bool force)
{
    co_await m_notifications.initNotificationsOnce(force);
}

void HandlerLaunchLinks::handleIncomingLink(QUrl link, bool startup)
{
    // Detached, so the start-up goes on at once and learns nothing of how the link's handling
    // ends.
    startDetached(m_links.handle(link, startup));
}

void ProcessAppContext::beforeAppContextChange()
{
    // Without vx:: the call would find this method and recurse without end; the same holds for the
    // method after it.
    vx::beforeAppContextChange();
}

void ProcessAppContext::afterAppContextChange()
{
    vx::afterAppContextChange();
}

void ProcessAppContext::refreshTheme()
{
    m_theme.refresh();
}

// Spreads the services over the adapters. A single session adapter is made from the user model,
// since both session roles answer from that model. The clock is moved out of the by-value
// parameter, so s.clock must not be used after that.
ServiceStartupWork::ServiceStartupWork(Services s)
    : m_hosts(s.hosts, s.selection, s.discovery),
      m_dialogs(s.dialogs, s.locale, s.repair),
      m_session(s.user),
      m_data(ServiceBackendData::Services{s.api, s.config, s.translations, s.nodes, s.access, s.preferences}),
      m_tunnel(s.vpn),
      m_notifications(s.notifications),
      m_links(s.links),
      m_context(s.theme),
      m_preferences(s.preferences),
      m_clock(std::move(s.clock)),
      m_config(s.config.values())
{
}

// The initializers are matched by position and must follow the field order of StartupWork.
// m_session appears twice because it fills both the session and the upkeep role. The bundle holds
// only references to what this object keeps or refers to, so it must not be used after this object
// is gone.
StartupWork ServiceStartupWork::roles()
{
    return StartupWork{m_hosts,         m_dialogs, m_session, m_session,     m_data,  m_tunnel,
                       m_notifications, m_links,   m_context, m_preferences, m_clock, m_config};
}

} // namespace vx
