/*
 * Connects the narrow roles the start page works with to the client's concrete services. The
 * adapters keep references to the services and own none of them, so the services must outlive the
 * adapters. ServiceStartupWork builds the adapters from one bundle of references, and roles()
 * hands them out together as a StartupWork. The start page and its completion copy that
 * StartupWork and go on calling through it even when the page is gone, so the ServiceStartupWork
 * object has to outlive every start-up task still running.
 */
#pragma once

#include "screens/shared/startup_work.h"
#include "core/clock.h"
#include "platform/notification_permission.h"

namespace vx {

class AccessModel;
class ApiClient;
class ConfigValues;
class ConfigLoader;
class DialogHost;
class HostSelection;
class HostState;
class HubDiscovery;
class IncomingLinkHandler;
class LocalNotifications;
class LocaleModel;
class NetworkRepair;
class NodeService;
class ThemeBridge;
class TranslationLoader;
class UserModel;
class VpnController;

// The host state, one probe through the host selection and the hub discovery.
class ServiceHostSearch final : public HostSearch
{
public:
    ServiceHostSearch(HostState &hosts, HostSelection &selection, HubDiscovery &discovery)
        : m_hosts(hosts), m_selection(selection), m_discovery(discovery)
    {
    }
    void setSavedHosts(QStringList hosts) override;
    void setSavedNeedlePages(QStringList pages) override;
    // The start checks take a host as alive when the returned map contains their probe key; the
    // value under the key is not looked at.
    QCoro::Task<QVariantMap> probeHost(QString host) override;
    void setChosenDomain(QString host) override;
    bool hostChosen() const override;
    QString chosenHost() const override;
    // A host sets the flag before the test host is probed; std::nullopt takes it back once that
    // host has been chosen.
    void updateTestHubFlag(std::optional<QString> host) override;
    // The callbacks can run long after this call returns, so they must guard whatever they
    // capture. The start passes keepSavedList = true only when a test host is already in use and
    // the search runs behind it.
    void discoverHubHosts(bool keepSavedList, std::function<void()> onChosen, HostErrorsCallback onErrors) override;

private:
    HostState &m_hosts;
    HostSelection &m_selection;
    HubDiscovery &m_discovery;
};

// The start-up's dialogs on the dialog host, in the texts' language.
class HostStartupDialogs final : public StartupDialogs
{
public:
    HostStartupDialogs(DialogHost &dialogs, LocaleModel &locale, NetworkRepair &repair)
        : m_dialogs(dialogs), m_locale(locale), m_repair(repair)
    {
    }
    // The page can go while a dialog is open, hence a predicate to ask again after a wait instead
    // of a bool taken once.
    QCoro::Task<> showHostFailureDialog(QVariantList hostErrors, std::function<bool()> isMounted) override;
    QCoro::Task<> askNotificationPermissionIfNeeded(std::function<bool()> isMounted) override;

private:
    DialogHost &m_dialogs;
    LocaleModel &m_locale;
    NetworkRepair &m_repair;
    // This desktop always lets the program notify.
    GrantedNotificationPermission m_permission;
};

// The account's record and upkeep.
class AccountSession final : public SessionRecord, public SessionUpkeep
{
public:
    // Reading and upkeep share one UserModel, so what a refresh or a logout changes shows in the
    // next read. The data load depends on this: it asks isAccountValid() before the refresh and
    // again after it.
    explicit AccountSession(UserModel &user) : m_user(user) {}
    std::optional<User> currentUser() const override;
    bool isAccountValid() const override;
    bool isAdminUser() const override;
    std::chrono::milliseconds remainingTime() const override;
    // The start checks compare this text with "0 B" exactly, so a change of its format would
    // change when the tunnel is disconnected.
    QString remainingDataText() const override;

    // The start checks await this before they read the remaining time, the remaining data or the
    // admin role.
    QCoro::Task<> waitUserLoaded() override;
    QCoro::Task<> refreshUser(ErrorCallback onError) override;
    QCoro::Task<> logout() override;
    void clearPlanActive() override;

private:
    UserModel &m_user;
};

// The backend data through the services that keep it.
class ServiceBackendData final : public BackendData
{
public:
    // Bundles the references so the constructor takes one argument. Copying the struct copies
    // references, not services.
    struct Services
    {
        ApiClient &api;
        ConfigLoader &config;
        TranslationLoader &translations;
        NodeService &nodes;
        AccessModel &access;
        PreferenceStore &preferences;
    };
    explicit ServiceBackendData(Services services) : m_s(services) {}
    QCoro::Task<> applyRemoteConfig(QJsonObject config) override;
    QCoro::Task<> refreshConfig() override;
    QCoro::Task<> loadTranslations() override;
    QCoro::Task<> registerDevice() override;
    // The data load passes true when at least one second of the plan is left.
    QCoro::Task<> refreshNodes(bool retestSelection) override;
    QCoro::Task<> refreshAccesses(QString token) override;

private:
    Services m_s;
};

// The tunnel controller.
class ControllerStartupTunnel final : public StartupTunnel
{
public:
    explicit ControllerStartupTunnel(VpnController &vpn) : m_vpn(vpn) {}
    QCoro::Task<> disconnectTunnel() override;
    // Sets the mode only; the start calls pushRoutingMode() after it.
    void setGlobalMode(bool global) override;
    QCoro::Task<> pushRoutingMode() override;
    bool nativeTunnelPresent() const override;
    QCoro::Task<> requestTunnelAccess() override;

private:
    VpnController &m_vpn;
};

// The client's local notifications.
class LocalNotificationStart final : public NotificationStart
{
public:
    explicit LocalNotificationStart(LocalNotifications &notifications) : m_notifications(notifications) {}
    QCoro::Task<> initNotificationsOnce(bool force) override;

private:
    LocalNotifications &m_notifications;
};

// The incoming link handler.
class HandlerLaunchLinks final : public LaunchLinks
{
public:
    explicit HandlerLaunchLinks(IncomingLinkHandler &links) : m_links(links) {}
    void handleIncomingLink(QUrl link, bool startup) override;

private:
    IncomingLinkHandler &m_links;
};

// The process's telemetry context and the theme bridge.
class ProcessAppContext final : public AppContext
{
public:
    explicit ProcessAppContext(ThemeBridge &theme) : m_theme(theme) {}
    // The start calls this before it changes the app word and afterAppContextChange() once the
    // theme and the secure store have followed, so the two must stay a pair.
    void beforeAppContextChange() override;
    void afterAppContextChange() override;
    void refreshTheme() override;

private:
    ThemeBridge &m_theme;
};

// Every start-up role over the client's services, built with them.
class ServiceStartupWork final
{
public:
    struct Services
    {
        HostState &hosts;
        HostSelection &selection;
        HubDiscovery &discovery;
        ApiClient &api;
        VpnController &vpn;
        DialogHost &dialogs;
        IncomingLinkHandler &links;
        UserModel &user;
        NodeService &nodes;
        AccessModel &access;
        ConfigLoader &config;
        TranslationLoader &translations;
        PreferenceStore &preferences;
        LocalNotifications &notifications;
        LocaleModel &locale;
        NetworkRepair &repair;
        ThemeBridge &theme;
        // The one member held by value; the others are references to services that live elsewhere.
        ClockSource clock;
    };

    explicit ServiceStartupWork(Services services);
    // Not copyable: a StartupWork holds references to the roles, and those must keep pointing at
    // one lasting object.
    ServiceStartupWork(const ServiceStartupWork &) = delete;
    ServiceStartupWork &operator=(const ServiceStartupWork &) = delete;

    StartupWork roles();

private:
    ServiceHostSearch m_hosts;
    HostStartupDialogs m_dialogs;
    AccountSession m_session;
    ServiceBackendData m_data;
    ControllerStartupTunnel m_tunnel;
    LocalNotificationStart m_notifications;
    HandlerLaunchLinks m_links;
    ProcessAppContext m_context;
    PreferenceStore &m_preferences;
    // Owned here, so it lives as long as the roles. The file clean-up still sleeps on the clock
    // after the page has closed.
    SystemClock m_clock;
    const ConfigValues &m_config;
};

} // namespace vx
