/*
 * Fills the table of callbacks through which the start-up reaches the hosts, the account, the
 * backend data, the tunnel, notifications and links. Callbacks that need a service look it up when
 * they run, not when the table is built, so building the table needs none of them. Small
 * coroutines adapt calls whose parameters or results differ from what the table expects. The
 * process shares one table: it is built on first use, handed out by reference, and can be put back
 * to its defaults.
 */
#include "app/startup_seams.h"

#include "api/hub_discovery.h"
#include "core/async.h"

#include "api/api_client.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "app/host_failure_dialog.h"
#include "app/incoming_link.h"
#include "app/notification_permission_dialog.h"
#include "app/notifications.h"
#include "app/service_wiring.h"
#include "core/locale_model.h"
#include "app/service_wiring.h"
#include "config/config_loader.h"
#include "config/translation_loader.h"
#include "core/remote_config.h"
#include "core/service_locator.h"
#include "core/telemetry_agent.h"
#include "account/user_model.h"
#include "store/access_model.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"



namespace vx {

namespace {

// Looked up afresh on each call. The callers below test the pointer, so a tunnel step with no
// registered controller completes without doing anything.
std::shared_ptr<VpnController> vpnOrNull()
{
    return ServiceLocator::instance().tryGet<VpnController>();
}

// A task that is already complete, for a callback that must return something awaitable but has no
// work.
QCoro::Task<> done()
{
    co_return;
}

// The probe's result; an empty map when its own processing failed.
QCoro::Task<QVariantMap> probeOneHost(QString host)
{
    // The result is taken from the awaited return value, so the handler that probeHost also
    // accepts has nothing to do.
    const ProbeResultHandler ignoreResult = [](const QVariantMap &) {};
    const std::optional<QVariantMap> result = co_await vx::probeHost(host, ignoreResult);
    co_return result.value_or(QVariantMap{});
}

void chooseAnsweredHost(QString host)
{
    // The flag goes up first, so whatever setChosenDomain triggers already finds a host marked as
    // chosen.
    HostState::instance().setHostChosen(true);
    vx::setChosenDomain(host);
}

QCoro::Task<> refreshConfigIgnoringResult()
{
    // refreshConfig answers with an optional error, which is dropped here: the start-up cannot
    // tell a failed refresh from one that was not due.
    co_await configServices().config->refreshConfig();
}

QCoro::Task<> registerDeviceWithClient()
{
    if (ApiClient *client = apiClient())
        co_await client->registerDevice();
}

QCoro::Task<> disconnectRegisteredTunnel()
{
    // The shared pointer lives in the coroutine frame until the await ends, so the controller
    // survives the disconnect even if it is unregistered meanwhile.
    if (auto vpn = vpnOrNull())
        co_await vpn->disconnectTunnel();
}

QCoro::Task<> pushRegisteredRoutingMode()
{
    if (auto vpn = vpnOrNull())
        co_await vpn->pushRoutingMode();
}

QCoro::Task<> requestRegisteredTunnelAccess()
{
    if (auto vpn = vpnOrNull())
        co_await vpn->requestTunnelAccess();
}

QCoro::Task<> applyConfig(QJsonObject config)
{
    // Only the response is passed, so it is applied for the locale model's current language and
    // the task does not wait for the configured notifications to be planned. Unlike a refresh, an
    // exception from applying it reaches the caller.
    co_await configServices().config->applyRemoteConfig(std::move(config));
}

QCoro::Task<> loadCurrentTranslations()
{
    co_await configServices().translations->loadTranslations();
}

QCoro::Task<> refreshAccessesOfModel(QString token)
{
    co_await domainModels().access().refreshAccesses(std::move(token));
}

QCoro::Task<> waitSavedUser()
{
    co_await domainModels().user().waitLoaded();
}

// The model's own handling of a dead session (popup and sign-out) stays on; every other
// failure reaches onError.
QCoro::Task<> refreshCurrentUser(StartupSeams::ErrorCallback onError)
{
    const UserResult result = co_await domainModels().user().refreshUser();
    // An error that comes with signedOut is not reported, since the model has already dealt with
    // it. An empty callback is allowed; the failure is then dropped.
    if (result.error && !result.signedOut && onError)
        onError(result.error);
}

QCoro::Task<> logoutKeepingToken()
{
    co_await domainModels().user().logout(true);
}

QCoro::Task<> logoutAfterDeviceLoggedOutOfModel()
{
    co_await domainModels().user().endSessionAfterDeviceLoggedOut();
}

QCoro::Task<> refreshNodesOfService(bool retestSelection)
{
    co_await domainModels().nodes().refreshNodes(retestSelection);
}

QCoro::Task<> initNotifications(bool)
{
    co_await initNotificationsOnce();
}

// The coroutines bound here take their parameters by value: the coroutine frame keeps its own
// copies, while a reference could dangle once the caller's argument is gone.
StartupSeams defaultSeams()
{
    StartupSeams s;
    s.setSavedHosts = [](QStringList hosts) { HostState::instance().setSavedHosts(hosts); };
    s.setSavedNeedlePages = [](QStringList pages) { HostState::instance().setSavedNeedlePages(pages); };
    s.probeHost = &probeOneHost;
    s.setChosenDomain = &chooseAnsweredHost;
    s.hostChosen = [] { return HostState::instance().hostChosen(); };
    s.chosenHost = [] { return HostState::instance().chosenHost(); };
    s.updateTestHubFlag = [](std::optional<QString> host) { vx::updateTestHubFlag(host); };
    s.discoverHubHosts = [](bool keepSavedList, std::function<void()> onChosen,
                            StartupSeams::HostErrorsCallback onErrors) {
        DiscoveryOptions options;
        options.keepSavedList = keepSavedList;
        // Accepts whatever arguments the discovery passes and drops them, because the start-up's
        // callback takes none. The check matters: calling an empty std::function throws.
        options.onChosen = [onChosen](auto &&...) {
            if (onChosen)
                onChosen();
        };
        options.onErrors = [onErrors](const QVariantList &representatives) {
            if (onErrors)
                onErrors(representatives);
        };
        // The callback returns as soon as the discovery is started, so its outcome arrives only
        // through onChosen and onErrors. Both were copied into the options and outlive this call.
        startDetached(discoverHubHosts(std::move(options)));
    };
    s.showHostFailureDialog = [](QVariantList hostErrors, std::function<bool()> isMounted) {
        return vx::showHostFailureDialog(std::move(hostErrors), std::move(isMounted));
    };

    s.waitUserLoaded = &waitSavedUser;
    s.currentUser = [] { return domainModels().user().user(); };
    s.isAccountValid = [] { return domainModels().user().isAccountValid(); };
    s.isAdminUser = [] { return domainModels().user().isAdminUser(); };
    s.keptRoles = [] { return domainModels().user().keptRoles(); };
    s.remainingTime = [] { return domainModels().user().remainingTime(); };
    s.remainingDataText = [] { return domainModels().user().remainingDataText(); };
    s.clearPlanActive = [] { domainModels().user().setPlanHasTime(false); };
    s.refreshUser = &refreshCurrentUser;
    s.logout = &logoutKeepingToken;
    s.setUserNeverPurchased = [](bool value) { domainModels().user().setUserNeverPurchased(value); };
    s.setIsNewUser = [](bool value) { domainModels().user().setIsNewUser(value); };
    s.logoutAfterDeviceLoggedOut = &logoutAfterDeviceLoggedOutOfModel;
    s.hasNavigatorContext = [] { return true; };

    s.applyRemoteConfig = &applyConfig;
    s.refreshConfig = &refreshConfigIgnoringResult;
    s.loadTranslations = &loadCurrentTranslations;
    s.registerDevice = &registerDeviceWithClient;
    s.refreshNodes = &refreshNodesOfService;
    s.refreshAccesses = &refreshAccessesOfModel;

    s.disconnectTunnel = &disconnectRegisteredTunnel;
    s.setGlobalMode = [](bool global) {
        // With no controller registered the mode is dropped, not remembered for a later one.
        if (auto vpn = vpnOrNull())
            vpn->setGlobalMode(global);
    };
    s.pushRoutingMode = &pushRegisteredRoutingMode;
    s.nativeTunnelPresent = [] {
        auto vpn = vpnOrNull();
        // False both when no controller is registered and when the registered one does not use the
        // native tunnel.
        return vpn && vpn->useNativeTunnel();
    };
    s.requestTunnelAccess = &requestRegisteredTunnelAccess;

    // An engaged optional holding false, which is a different answer from nullopt. The advert
    // callback below returns a completed task, so awaiting it does not hold up the start-up.
    s.adsFeedLoading = []() -> std::optional<bool> { return false; };
    s.showInterstitialAd = [](QString) { return done(); };

    s.askNotificationPermissionIfNeeded = [](std::function<bool()> isMounted) {
        return vx::askNotificationPermissionIfNeeded(std::move(isMounted));
    };
    s.initNotificationsOnce = &initNotifications;

    s.handleIncomingLink = [](QUrl link, bool startup) { startDetached(vx::handleIncomingLink(link, startup)); };

    s.beforeAppContextChange = &beforeAppContextChange;
    s.afterAppContextChange = &afterAppContextChange;
    s.sleep = &vx::sleepFor;
    return s;
}

} // namespace

StartupSeams &startupSeams()
{
    // Built on the first call. Callers get a reference to the shared object, so replacing one
    // member changes it for everyone who calls through the table afterwards.
    static StartupSeams seams = defaultSeams();
    return seams;
}

void resetStartupSeams()
{
    // Assigns into the existing object, so references obtained earlier stay valid and see the
    // default callbacks again.
    startupSeams() = defaultSeams();
}

} // namespace vx
