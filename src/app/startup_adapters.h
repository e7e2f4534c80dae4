/*
 * Declares the implementation of StartupWork that joins the start page to the client's services.
 * The creator fills a Services bundle, the adapter keeps it for life, and each override reaches
 * its service through it. The page therefore depends on the StartupWork interface alone, and the
 * concrete services are named only here and in the implementation.
 */
#pragma once

#include "app/startup_work.h"
#include "core/time_text.h"
#include "platform/notification_permission.h"

namespace vx {

// Forward declarations are enough, as the bundle holds these types by reference only; the
// implementation includes their full definitions.
class AccessModel;
class ApiClient;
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

// The start page's work, done by the client's services.
class ServiceStartupWork final : public StartupWork
{
public:
    // References, not owners: the services must outlive the adapter and the tasks it has started.
    // A reference has to be bound at creation and cannot be changed later, so an adapter stays
    // with the services it was given.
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
        // Used only by the host failure dialog, which receives its address.
        NetworkRepair &repair;
        ThemeBridge &theme;
        // The one member held by value. It must be callable, because now() invokes it without a
        // check.
        ClockSource clock;
    };

    // Moving the bundle moves only the clock; the references still name the same services.
    explicit ServiceStartupWork(Services services) : m_s(std::move(services)) {}

    void setSavedHosts(QStringList hosts) override;
    void setSavedNeedlePages(QStringList pages) override;
    QCoro::Task<QVariantMap> probeHost(QString host) override;
    void setChosenDomain(QString host) override;
    bool hostChosen() const override;
    QString chosenHost() const override;
    void updateTestHubFlag(std::optional<QString> host) override;
    // Returns void because the search runs detached; either callback may be empty.
    void discoverHubHosts(bool keepSavedList, std::function<void()> onChosen, HostErrorsCallback onErrors) override;
    QCoro::Task<> showHostFailureDialog(QVariantList hostErrors, std::function<bool()> isMounted) override;

    QCoro::Task<> waitUserLoaded() override;
    std::optional<User> currentUser() const override;
    bool isAccountValid() const override;
    bool isAdminUser() const override;
    QStringList keptRoles() const override;
    std::chrono::milliseconds remainingTime() const override;
    QString remainingDataText() const override;
    void clearPlanActive() override;
    // Reports failures through onError, except those where the user model has signed the user out.
    QCoro::Task<> refreshUser(ErrorCallback onError) override;
    QCoro::Task<> logout() override;

    QCoro::Task<> applyRemoteConfig(QJsonObject config) override;
    QCoro::Task<> refreshConfig() override;
    QCoro::Task<> loadTranslations() override;
    QCoro::Task<> registerDevice() override;
    // Gives out the shared store itself, so changes made by the page are seen by its other users.
    PreferenceStore &preferences() override { return m_s.preferences; }
    QCoro::Task<> refreshNodes(bool retestSelection) override;
    QCoro::Task<> refreshAccesses(QString token) override;

    QCoro::Task<> disconnectTunnel() override;
    void setGlobalMode(bool global) override;
    QCoro::Task<> pushRoutingMode() override;
    bool nativeTunnelPresent() const override;
    QCoro::Task<> requestTunnelAccess() override;

    QCoro::Task<> askNotificationPermissionIfNeeded(std::function<bool()> isMounted) override;
    QCoro::Task<> initNotificationsOnce(bool force) override;
    // Also detached: the return says nothing about whether the link has been handled.
    void handleIncomingLink(QUrl link, bool startup) override;

    void beforeAppContextChange() override;
    void afterAppContextChange() override;
    void refreshTheme() override;

    QCoro::Task<> sleep(std::chrono::milliseconds delay) override;
    QDateTime now() const override;

private:
    // Kept for the adapter's whole life and never replaced.
    Services m_s;
    // This desktop always lets the program notify.
    GrantedNotificationPermission m_permission;
};

} // namespace vx
