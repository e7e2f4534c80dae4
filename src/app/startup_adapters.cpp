/*
 * Carries out the start page's requests by passing them to the services referenced in m_s, keeping
 * no results of its own. Most methods are a single call; the others adapt callbacks, turn a
 * missing result into an empty one or drop details the page does not use. Methods returning a task
 * finish with the work they await, while discoverHubHosts and handleIncomingLink start detached
 * work and return at once. Account getters read the user model at the moment of the call, so their
 * answers can change between two calls.
 */
#include "app/startup_adapters.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "app/host_failure_dialog.h"
#include "app/incoming_link.h"
#include "app/local_notifications.h"
#include "app/notification_permission_dialog.h"
#include "app/theme_bridge.h"
#include "config/config_loader.h"
#include "config/translation_loader.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/telemetry_agent.h"
#include "store/access_model.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

namespace vx {

void ServiceStartupWork::setSavedHosts(QStringList hosts)
{
    m_s.hosts.setSavedHosts(hosts);
}

void ServiceStartupWork::setSavedNeedlePages(QStringList pages)
{
    m_s.hosts.setSavedNeedlePages(pages);
}

// The probe's result; an empty map when its own processing failed.
QCoro::Task<QVariantMap> ServiceStartupWork::probeHost(QString host)
{
    // The selection service wants a handler, but the result is taken from the awaited value, so
    // this one does nothing.
    const ProbeResultHandler ignoreResult = [](const QVariantMap &) {};
    const std::optional<QVariantMap> result = co_await m_s.selection.probeHost(host, ignoreResult);
    co_return result.value_or(QVariantMap{});
}

void ServiceStartupWork::setChosenDomain(QString host)
{
    // The flag goes first, so code that runs inside setChosenDomain already finds a host marked as
    // chosen.
    m_s.hosts.setHostChosen(true);
    m_s.selection.setChosenDomain(host);
}

bool ServiceStartupWork::hostChosen() const
{
    return m_s.hosts.hostChosen();
}

QString ServiceStartupWork::chosenHost() const
{
    return m_s.hosts.chosenHost();
}

void ServiceStartupWork::updateTestHubFlag(std::optional<QString> host)
{
    m_s.selection.updateTestHubFlag(host);
}

// Returns without waiting for the discovery; its outcome reaches the caller only through the two
// callbacks.
void ServiceStartupWork::discoverHubHosts(bool keepSavedList, std::function<void()> onChosen,
                                          HostErrorsCallback onErrors)
{
    DiscoveryOptions options;
    options.keepSavedList = keepSavedList;
    // Accepts and drops whatever arguments the discovery passes, because the page's callback takes
    // none. Both wrappers test the callback first, since calling an empty std::function throws.
    options.onChosen = [onChosen](auto &&...) {
        if (onChosen)
            onChosen();
    };
    options.onErrors = [onErrors](const QVariantList &representatives) {
        if (onErrors)
            onErrors(representatives);
    };
    startDetached(m_s.discovery.discoverHubHosts(std::move(options)));
}

QCoro::Task<> ServiceStartupWork::showHostFailureDialog(QVariantList hostErrors, std::function<bool()> isMounted)
{
    // The vx:: prefix is needed: inside the class the plain name finds this member and hides the
    // free function. The free function's task is returned as it is, with no coroutine of its own
    // here.
    return vx::showHostFailureDialog(m_s.locale, m_s.dialogs, std::move(hostErrors), std::move(isMounted),
                                     &m_s.repair);
}

QCoro::Task<> ServiceStartupWork::waitUserLoaded()
{
    co_await m_s.user.waitLoaded();
}

// Does not wait for loading; a caller that needs the loaded user awaits waitUserLoaded first.
std::optional<User> ServiceStartupWork::currentUser() const
{
    return m_s.user.user();
}

bool ServiceStartupWork::isAccountValid() const
{
    return m_s.user.isAccountValid();
}

bool ServiceStartupWork::isAdminUser() const
{
    return m_s.user.isAdminUser();
}

QStringList ServiceStartupWork::keptRoles() const
{
    return m_s.user.keptRoles();
}

std::chrono::milliseconds ServiceStartupWork::remainingTime() const
{
    return m_s.user.remainingTime();
}

QString ServiceStartupWork::remainingDataText() const
{
    return m_s.user.remainingDataText();
}

void ServiceStartupWork::clearPlanActive()
{
    m_s.user.setPlanHasTime(false);
}

// The model's own handling of a dead session (popup and sign-out) stays on; every other failure
// reaches onError.
QCoro::Task<> ServiceStartupWork::refreshUser(ErrorCallback onError)
{
    // A failure carried in the result does not make this task throw. With an error and signedOut
    // false, onError is called; with signedOut true, or with an empty onError, the task just ends.
    const UserResult result = co_await m_s.user.refreshUser();
    if (result.error && !result.signedOut && onError)
        onError(result.error);
}

QCoro::Task<> ServiceStartupWork::logout()
{
    co_await m_s.user.logout(true);
}

QCoro::Task<> ServiceStartupWork::applyRemoteConfig(QJsonObject config)
{
    co_await m_s.config.applyRemoteConfig(std::move(config));
}

QCoro::Task<> ServiceStartupWork::refreshConfig()
{
    co_await m_s.config.refreshConfig();
}

QCoro::Task<> ServiceStartupWork::loadTranslations()
{
    co_await m_s.translations.loadTranslations();
}

QCoro::Task<> ServiceStartupWork::registerDevice()
{
    // Uses the same store that preferences() hands to the page, so both work on one set of values.
    co_await m_s.api.registerDevice(m_s.preferences);
}

QCoro::Task<> ServiceStartupWork::refreshNodes(bool retestSelection)
{
    co_await m_s.nodes.refreshNodes(retestSelection);
}

QCoro::Task<> ServiceStartupWork::refreshAccesses(QString token)
{
    co_await m_s.access.refreshAccesses(std::move(token));
}

QCoro::Task<> ServiceStartupWork::disconnectTunnel()
{
    co_await m_s.vpn.disconnectTunnel();
}

void ServiceStartupWork::setGlobalMode(bool global)
{
    m_s.vpn.setGlobalMode(global);
}

QCoro::Task<> ServiceStartupWork::pushRoutingMode()
{
    co_await m_s.vpn.pushRoutingMode();
}

bool ServiceStartupWork::nativeTunnelPresent() const
{
    return m_s.vpn.useNativeTunnel();
}

QCoro::Task<> ServiceStartupWork::requestTunnelAccess()
{
    co_await m_s.vpn.requestTunnelAccess();
}

QCoro::Task<> ServiceStartupWork::askNotificationPermissionIfNeeded(std::function<bool()> isMounted)
{
    // Passes the permission object owned by this adapter; the prefix again selects the free
    // function.
    return vx::askNotificationPermissionIfNeeded(m_s.locale, m_s.dialogs, m_permission, std::move(isMounted));
}

QCoro::Task<> ServiceStartupWork::initNotificationsOnce(bool force)
{
    co_await m_s.notifications.initNotificationsOnce(force);
}

void ServiceStartupWork::handleIncomingLink(QUrl link, bool startup)
{
    // Handling may continue after the return, and the caller gets neither a result nor an error
    // from it.
    startDetached(m_s.links.handle(link, startup));
}

void ServiceStartupWork::beforeAppContextChange()
{
    // Without the prefix this would call itself without end; the same holds for
    // afterAppContextChange.
    vx::beforeAppContextChange();
}

void ServiceStartupWork::afterAppContextChange()
{
    vx::afterAppContextChange();
}

void ServiceStartupWork::refreshTheme()
{
    m_s.theme.refresh();
}

QCoro::Task<> ServiceStartupWork::sleep(std::chrono::milliseconds delay)
{
    // Hands back the task of sleepFor directly, so awaiting it waits for the whole delay.
    return sleepFor(delay);
}

QDateTime ServiceStartupWork::now() const
{
    // Asks the supplied clock on each call, so the page's time follows that source and not
    // necessarily the system clock.
    return m_s.clock();
}

} // namespace vx
