#include "app/app_services.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/country_settings.h"
#include "api/freshness_cache.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "app/action_dispatcher.h"
#include "app/app_routes.h"
#include "app/app_root_state.h"
#include "app/config_consumers.h"
#include "app/app_router.h"
#include "app/notification_wiring.h"
#include "app/device_logged_out_dialog.h"
#include "app/dialog_host.h"
#include "app/host_failure_dialog.h"
#include "app/host_environment.h"
#include "app/host_recheck.h"
#include "app/resume_handler.h"
#include "app/asset_images.h"
#include "app/first_frame.h"
#include "app/startup_page_state.h"
#include "app/incoming_link.h"
#include "app/notification_permission_dialog.h"
#include "app/products_error_dialog.h"
#include "app/page_frame_state.h"
#include "app/qml_module.h"
#include "app/service_registration.h"
#include "app/sign_in_state.h"
#include "app/startup_work.h"
#include "app/texts_bridge.h"
#include "app/theme_bridge.h"
#include "app/app_main.h"
#include "app/desktop_shell.h"
#include "app/vpn_dialogs.h"
#include "app/tray_window.h"
#include "config/config_endpoints.h"
#include "config/config_loader.h"
#include "config/language_switch.h"
#include "config/translation_loader.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/launch_params.h"
#include "core/alias_assets.h"
#include "core/locale_model.h"
#include "core/page_presence.h"
#include "core/qml_instances.h"
#include "core/remote_config.h"
#include "core/service_locator.h"
#include "core/telemetry.h"
#include "core/telemetry_agent.h"
#include "core/time_text.h"
#include "core/translation.h"
#include "platform/analytics_service.h"
#include "platform/country_flags.h"
#include "platform/device_identity.h"
#include "platform/in_app_purchase.h"
#include "platform/notification_permission.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "screens/home/home_page_maker.h"
#include "screens/nodes/node_page_services.h"
#include "screens/account/account_pages.h"
#include "screens/account/login_page_state.h"
#include "store/access_model.h"
#include "store/store_model.h"
#include "vpn/country_detection.h"
#include "vpn/internet_verifier.h"
#include "vpn/network_repair.h"
#include "vpn/node_probe.h"
#include "vpn/node_service.h"
#include "vpn/region_selection.h"
#include "vpn/vpn_controller.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QWindow>

namespace vx {

namespace {

void ensureUiBinding()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("no GUI application object");
}

// A desktop window has no orientation lock and no system overlay; these steps keep their place.
void lockPortraitOrientations() {}
void setLightOverlayStyle() {}

QCoro::Task<> discardResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

struct ClipboardRace
{
    bool done = false;
    bool timedOut = false;
    qint64 finishedAfterMs = 0;
    QElapsedTimer clock;
    Notifier notifier;
};

QCoro::Task<> readClipboardFor(std::shared_ptr<ClipboardRace> race, QCoro::Task<> load)
{
    co_await std::move(load);
    race->done = true;
    race->finishedAfterMs = race->clock.elapsed();
    race->notifier.notifyAll();
}

// Waits for the clipboard parameters at most the time limit; the read itself goes on after it.
QCoro::Task<> loadClipboardWithinLimit(ClipboardLaunchParams &clipboard, std::chrono::milliseconds limit)
{
    auto race = std::make_shared<ClipboardRace>();
    race->clock.start();
    QTimer::singleShot(limit, QCoreApplication::instance(), [race] {
        race->timedOut = true;
        race->notifier.notifyAll();
    });
    startDetached(readClipboardFor(race, clipboard.load()));
    while (!race->done && !race->timedOut)
        co_await race->notifier.wait();
    // A platform clipboard read can block the event loop past the limit; it counts as late too.
    if (!race->done || race->finishedAfterMs > limit.count())
        throw std::runtime_error("TimeoutException: clipboard launch parameters not read within "
                                 + std::to_string(limit.count()) + " ms");
}

QCoro::Task<> awaitServiceReady(QString tag, std::type_index type)
{
    co_await ServiceLocator::instance().waitReady(type);
    logMessage(QStringLiteral("ir ") + tag);
}

// A page is on screen while the router holds one.
class RouterPages final : public PagePresence
{
public:
    explicit RouterPages(const AppRouter &router) : m_router(router) {}
    bool pageOnScreen() const override { return m_router.hasMountedPage(); }

private:
    const AppRouter &m_router;
};

// The same for the services made before the router.
class LaterRouterPages final : public PagePresence
{
public:
    explicit LaterRouterPages(const std::unique_ptr<AppRouter> &router) : m_router(router) {}
    bool pageOnScreen() const override { return m_router && m_router->hasMountedPage(); }

private:
    const std::unique_ptr<AppRouter> &m_router;
};

class DeviceLoggedOutPopup final : public DeviceLoggedOutNotice
{
public:
    DeviceLoggedOutPopup(DialogHost &dialogs, const Translator &texts) : m_dialogs(dialogs), m_texts(texts) {}
    QCoro::Task<> showDeviceLoggedOut() override
    {
        co_await showDeviceLoggedOutDialog(m_dialogs, m_texts.translate(QStringLiteral("device_logged_out_title")),
                                           m_texts.translate(QStringLiteral("device_logged_out_msg")));
    }

private:
    DialogHost &m_dialogs;
    const Translator &m_texts;
};

// The node state asks the region test, which is built after it because it changes the node state.
class RegionRetestOf final : public RegionRetest
{
public:
    RegionSelection *selection = nullptr;
    QCoro::Task<> retestRegionSilently(QString type, QString region, QList<NodePtr> nodes) override
    {
        if (selection)
            co_await selection->retestRegionSilently(type, region, nodes);
    }
};

QCoro::Task<> refreshUserDetached(UserModel *user, RefreshUserOptions options)
{
    co_await user->refreshUser(std::move(options));
}

// What the region test asks of the signed-in user.
class RegionUserOfAccount final : public RegionUser
{
public:
    explicit RegionUserOfAccount(UserModel &user) : m_user(user) {}
    bool hasUserRecord() const override { return m_user.user().has_value(); }
    QString planType() const override
    {
        const std::optional<User> &record = m_user.user();
        return record ? record->type : QString::fromLatin1(nodeTypeFree);
    }
    void refreshUserForNode(std::optional<QString> node) override
    {
        RefreshUserOptions options;
        options.used = true;
        options.node = std::move(node);
        startDetached(refreshUserDetached(&m_user, std::move(options)));
    }

private:
    UserModel &m_user;
};

QCoro::Task<> verifyWith(InternetVerifier *verifier, bool force)
{
    co_await verifier->verifyInternet(force);
}

// What an applied configuration changes in the other services.
class ServiceConsumers final : public ProcessConfigConsumers
{
public:
    ServiceConsumers(HostState &hosts, NodeService &nodes, InternetVerifier &internet,
                     LocalNotifications &notifications, AnalyticsService &analytics, SecureValues &secure,
                     Telemetry &telemetry)
        : ProcessConfigConsumers(hosts, notifications, analytics, secure, telemetry), m_nodes(nodes), m_internet(internet)
    {
    }
    void applyInternetTestConfig() override { m_internet.applyInternetTestConfig(); }
    void refreshRegionNames(const QString &lang) override { startDetached(m_nodes.refreshRegionNames(lang)); }

private:
    NodeService &m_nodes;
    InternetVerifier &m_internet;
};

// Connects to the notification service (after the consent), then opens a launching tap.
QCoro::Task<> initNotificationsThenLaunch(LocalNotifications &notifications)
{
    co_await notifications.initNotificationsOnce();
    co_await notifications.handleLaunchNotification();
}

// The account asks the node state, which is built after it because it asks the account in turn.
class NodeUpkeepOfService final : public NodeSelectionUpkeep
{
public:
    NodeService *service = nullptr;
    bool hasNodeList() const override { return service->hasNodeList(); }
    QCoro::Task<> revalidateSelection(bool retest, bool clearWhenEmpty) override
    {
        return service->revalidateSelection(retest, clearWhenEmpty);
    }
};

} // namespace

// The country settings, for the services made before the preference store is registered.
class AppServices::LaterCountries final : public CountryChoice, public DetectedCountryStore
{
public:
    explicit LaterCountries(const std::unique_ptr<CountrySettings> &settings) : m_settings(settings) {}
    QString manualCountry() override { return settings().manualCountry(); }
    QString detectedCountry() override { return settings().detectedCountry(); }
    bool isAutoCountry() override { return settings().isAutoCountry(); }
    void setDetectedCountry(const QString &code) override { settings().setDetectedCountry(code); }
    void setManualCountry(const QString &code) override { settings().setManualCountry(code); }
    bool ipDetailsLookupFailed() const override { return settings().ipDetailsLookupFailed(); }
    void setIpDetailsLookupFailed(bool failed) override { settings().setIpDetailsLookupFailed(failed); }

private:
    CountrySettings &settings() const
    {
        if (!m_settings)
            throw std::logic_error("country settings used before the services are registered");
        return *m_settings;
    }

    const std::unique_ptr<CountrySettings> &m_settings;
};

// The account, node and store models with the collaborators the shell gives them.
class AppServices::Models
{
public:
    Models(ApiClient &api, HostSelection &hostSelection, HubDiscovery &discovery, PreferenceStore &preferences,
           VpnController &vpn, LaterCountries &countries, const DeviceIdentity &identity, InAppPurchaseStore &purchases,
           AppRouter &router, DialogHost &dialogs,
           AccountFollowUp &accountFollowUp, AnalyticsService &analytics, NodeProbeSettings probeSettings,
           ClipboardLaunchParams &clipboard, LocaleModel &locale, SecureStore &secure, AliasAssets &aliases,
           Telemetry &telemetry)
        : m_pages(router),
          m_deviceLoggedOut(dialogs, locale),
          m_accountEndpoints(api),
          m_countryDetector(countries, vpn, telemetry),
          m_probeTunnel(vpn),
          m_probe(m_probeTunnel, telemetry, std::move(probeSettings)),
          user(m_accountEndpoints, api.hosts(), preferences, vpn, m_nodeUpkeep, m_pages, m_deviceLoggedOut,
               api.clock(), analytics, locale, secure, telemetry),
          nodes(api, vpn, user, countries, m_countryDetector, m_probe, m_regionRetest, m_pages, analytics, secure, aliases,
                nullptr, true,
                [flags = &flagFiles](const QString &asset) { return flags->assetLoads(asset); }),
          store(api, purchases, user, m_pages, user, locale),
          access(api, user, m_pages, user, locale),
          m_testFetch(api),
          internet(vpn, m_testFetch),
          m_regionUser(user),
          // The tray has no menu of its own to rebuild yet; it follows the controller's listeners.
          m_regionUi(dialogs, router, locale, {}),
          regions(nodes, vpn, m_probe, m_regionUser, m_regionUi, telemetry, m_pages),
          m_hostAccess(hostSelection, discovery),
          m_repairUi(dialogs, locale),
          repair(vpn, m_hostAccess, m_repairUi, analytics),
          accountPages(api, user, identity, router, dialogs, accountFollowUp, locale,
                       [store = &secure] { return store->isKeyring(); }, clipboard, secure)
    {
        m_nodeUpkeep.service = &nodes;
        m_regionRetest.selection = &regions;
        InternetVerifier *check = &internet;
        vpn.setInternetVerifier([check](VpnController *, bool force) { return verifyWith(check, force); });
        QObject::connect(&user, &UserModel::signedOut, &access, &AccessModel::resetAccessModel);
        QObject::connect(&user, &UserModel::signedOut, &store, &StoreModel::resetStoreModel);
        // Shown without waiting: the load goes on.
        DialogHost *host = &dialogs;
        const Translator *texts = &locale;
        QObject::connect(&store, &StoreModel::productsQueryFailed, &store, [this, host, texts](const QString &message) {
            if (m_pages.pageOnScreen())
                host->open(buildProductsErrorDialog(*texts, message));
        });
    }

private:
    RouterPages m_pages;
    DeviceLoggedOutPopup m_deviceLoggedOut;
    ApiAccountEndpoints m_accountEndpoints;
    IpCountryDetector m_countryDetector;
    ControllerProbeTunnel m_probeTunnel;
    NodeProbe m_probe;
    RegionRetestOf m_regionRetest;
    NodeUpkeepOfService m_nodeUpkeep;

public:
    CountryDetector &countryDetector() { return m_countryDetector; }

    CountryFlagFiles flagFiles;
    UserModel user;
    NodeService nodes;
    StoreModel store;
    AccessModel access;

private:
    ApiTestAddressFetch m_testFetch;

public:
    InternetVerifier internet;

private:
    RegionUserOfAccount m_regionUser;
    DialogRegionTestUi m_regionUi;

public:
    RegionSelection regions;

private:
    HostSelectionAccess m_hostAccess;
    DialogRepairUi m_repairUi;

public:
    NetworkRepair repair;
    AccountPages accountPages;
};

// The account pages' states come from the models once they are built.
class AppServices::AccountPagesOfModels : public AccountPageMaker
{
public:
    explicit AccountPagesOfModels(AppServices &root) : m_root(root) {}
    QObject *loginPage(const QVariantMap &args, QObject *owner) override
    {
        return m_root.m_models ? m_root.m_models->accountPages.loginPage(args, owner) : nullptr;
    }
    QObject *codeRequestPage(const QVariantMap &args, QObject *owner) override
    {
        return m_root.m_models ? m_root.m_models->accountPages.codeRequestPage(args, owner) : nullptr;
    }
    QObject *registerPage(const QVariantMap &args, QObject *owner) override
    {
        return m_root.m_models ? m_root.m_models->accountPages.registerPage(args, owner) : nullptr;
    }
    QObject *devicesPage(const QVariantMap &args, QObject *owner) override
    {
        return m_root.m_models ? m_root.m_models->accountPages.devicesPage(args, owner) : nullptr;
    }

private:
    AppServices &m_root;
};

// What follows a sign-in on the account pages: reloads on the models and the configuration.
class AppServices::AccountFollowUpOfServices final : public AccountFollowUp
{
public:
    explicit AccountFollowUpOfServices(AppServices &root) : m_root(root) {}
    QCoro::Task<> refreshConfigAndAccesses(QString token) override
    {
        QCoro::Task<> config = refreshConfig();
        QCoro::Task<> accesses = m_root.access().refreshAccesses(std::move(token));
        co_await std::move(config);
        co_await std::move(accesses);
    }
    void refreshNodes() override { startDetached(m_root.nodes().refreshNodes()); }
    void clearNodeSelection() override { startDetached(m_root.nodes().clearNodeSelection()); }
    void logEvent(const QString &name, const QVariantMap &parameters) override
    {
        m_root.m_analytics->logEvent(name, parameters);
    }
    void showHomeNoticesAgain() override
    {
        startDetached(m_root.preferences().set(pref::hideHomeNotice, false));
    }
    std::optional<qint64> lastCountryCheck() const override
    {
        return m_root.m_preferences->get(pref::lastCcc);
    }
    bool countryKnown() const override { return !m_root.countrySettings().detectedCountry().isEmpty(); }
    void detectCountry() override
    {
        if (m_root.m_models)
            startDetached(m_root.m_models->countryDetector().detectCountryByIp());
    }
    QCoro::Task<> refreshConfig() override
    {
        if (!m_root.m_configuration)
            co_return;
        RefreshConfigOptions options;
        options.maxAge = std::chrono::seconds(60);
        co_await m_root.config().refreshConfig(options);
    }

private:
    AppServices &m_root;
};

// The configuration and translation services; the account model is their session, and what
// they reload for the screen waits until the router shows a page.
class AppServices::Configuration
{
public:
    Configuration(ApiClient &api, LocaleModel &locale, HostState &hosts, const AppRouter &router, Models &models,
                  LocalNotifications &notifications, PreferenceStore &preferences, AnalyticsService &analytics,
                  SecureValues &secure, Telemetry &telemetry)
        : m_endpoints(api),
          m_pages(router),
          m_consumers(hosts, models.nodes, models.internet, notifications, analytics, secure, telemetry),
          translations(locale, m_endpoints, hosts, models.user, api.clock()),
          config(m_endpoints, hosts, locale, translations, m_pages, m_consumers, preferences, api.clock(), secure),
          language(locale, translations, config, m_consumers, preferences, analytics, telemetry)
    {
    }

private:
    ApiConfigEndpoints m_endpoints;
    RouterPages m_pages;
    ServiceConsumers m_consumers;

public:
    TranslationLoader translations;
    ConfigLoader config;
    LanguageSwitch language;
};

// The desktop shell's update check; nothing to check before the start-up has built the shell.
class AppServices::ShellUpdateChecks final : public UpdateChecks
{
public:
    explicit ShellUpdateChecks(AppServices &root) : m_root(root) {}
    QCoro::Task<> checkForUpdate(UpdateCheckOptions options) override
    {
        if (DesktopShell *shell = m_root.desktop())
            co_await shell->updates().checkForUpdate(options);
    }

private:
    AppServices &m_root;
};

// The owners of the dispatcher's actions; the models exist before any page can dispatch.
class AppServices::DispatchOwnersOfServices final : public DispatchOwners
{
public:
    explicit DispatchOwnersOfServices(AppServices &root) : m_root(root) {}

    void signOut() override
    {
        if (m_root.m_models)
            startDetached(awaitLogout(&m_root.m_models->user));
    }
    void offerNetworkRepair() override
    {
        if (m_root.m_models)
            startDetached(m_root.m_models->repair.offerRepair());
    }
    QCoro::Task<bool> forgetSeenTours() override
    {
        // Before the store has loaded there is nothing to forget.
        const std::shared_ptr<PreferenceStore> store = m_root.m_preferences;
        if (!store->isLoaded())
            co_return false;
        co_await store->remove(pref::tours);
        co_return !store->has(pref::tours);
    }
    QString configText(const QString &key) const override { return configValue(key); }
    LinkContext linkContext() const override
    {
        LinkContext context;
        context.chosenHost = m_root.m_hosts.chosenHost();
        if (m_root.m_models) {
            const UserModel &user = m_root.m_models->user;
            context.token = user.token();
            context.uid = user.userId();
            context.name = user.userName();
        }
        return context;
    }
    void logEvent(const QString &name, const QVariantMap &parameters) override
    {
        m_root.m_analytics->logEvent(name, parameters);
    }

private:
    static QCoro::Task<> awaitLogout(UserModel *user) { co_await user->logout(); }

    AppServices &m_root;
};

// Starts the host re-check once it exists; before the services are registered no page shows.
class AppServices::RecheckStarter final : public HostRecheckStarter
{
public:
    explicit RecheckStarter(AppServices &root) : m_root(root) {}
    void startRecheck(bool silent, bool hostCheckOnly) override
    {
        if (!m_root.m_hostRecheck) {
            logDebug(QStringLiteral("Host re-check asked before the services exist"));
            return;
        }
        HostRecheck::Options options;
        options.silent = silent;
        options.hostCheckOnly = hostCheckOnly;
        startDetached(m_root.m_hostRecheck->recheckHosts(options));
    }

private:
    AppServices &m_root;
};

// What a return to the foreground refreshes, over the real services.
class AppServices::ResumeOfServices final : public ResumeWork
{
public:
    explicit ResumeOfServices(AppServices &root) : m_root(root) {}

    bool homeShown() const override
    {
        if (!m_root.m_models)
            return false;
        for (const RouteEntry &entry : m_root.m_router->stack())
            if (entry.page.name == routeName(RouteId::Home))
                return true;
        return false;
    }
    QCoro::Task<bool> takeInterstitialShownFlag() override
    {
        PreferenceStore &prefs = m_root.preferences();
        if (!prefs.value(pref::lastInterstitialAdOpened))
            co_return false;
        co_await prefs.set(pref::lastInterstitialAdOpened, false);
        co_return true;
    }
    // No interstitial adverts exist yet.
    void showInterstitialAd(const QString &) override {}
    QCoro::Task<> recordLaunchTime() override
    {
        // The same text as the start page writes: the notification plan reads it.
        co_await m_root.preferences().set(pref::appLaunchTime, formatTimeText(m_root.m_clock()));
    }
    QCoro::Task<> refreshTunnelStatus() override
    {
        VpnController &vpn = *m_root.m_vpn;
        if (vpn.useNativeTunnel()) {
            startDetached(vpn.refreshTunnelStatus(std::nullopt, true, true));
            co_return;
        }
        co_await vpn.refreshTunnelStatus(std::nullopt, true, true);
        if (!vpn.tunneled())
            co_await vpn.requestTunnelAccess();
    }
    bool hostChosen() const override { return m_root.m_hosts.hostChosen(); }
    QCoro::Task<> recheckHostsSilently() override
    {
        if (m_root.m_hostRecheck)
            co_await m_root.m_hostRecheck->recheckHosts({true, true});
    }
    void logEvent(const QString &name) override
    {
        m_root.m_analytics->logEvent(name);
    }
    bool tunnelRunning() const override { return m_root.m_vpn->tunneled(); }
    std::chrono::milliseconds remainingTime() const override { return m_root.user().remainingTime(); }
    void disconnectTunnel() override { startDetached(m_root.m_vpn->disconnectTunnel()); }
    bool isAccountValid() const override { return m_root.user().isAccountValid(); }
    QCoro::Task<> refreshUser(std::chrono::seconds minimumInterval) override
    {
        RefreshUserOptions options;
        options.minimumInterval = minimumInterval;
        co_await m_root.user().refreshUser(std::move(options));
    }
    QCoro::Task<> refreshConfig(std::chrono::seconds maxAge) override
    {
        RefreshConfigOptions options;
        options.maxAge = maxAge;
        co_await m_root.config().refreshConfig(options);
    }
    void checkDomainHealth() override { m_root.m_discovery->checkDomainHealth(); }

private:
    AppServices &m_root;
};

// The home page's collaborators, made at the first home page: the models exist by then.
class AppServices::HomePages : public HomePageMaker
{
public:
    explicit HomePages(AppServices &root)
        : m_root(root), m_hosts(root.m_hosts, *root.m_rechecks), m_updates(root)
    {
    }
    HomeScreenState *makeHomePage(QObject *owner) override
    {
        if (!m_services) {
            AppServices &r = m_root;
            m_services = std::make_unique<HomeScreenServices>(HomeScreenServices::Services{
                *r.m_vpn, r.user(), r.nodes(), r.regionSelection(), r.internetVerifier(), m_hosts, *r.m_analytics,
                *r.m_preferences, r.config(), *r.m_dialogs, *r.m_router, m_updates, r.m_locale, *r.m_telemetry});
        }
        return m_services->makeHomePage(owner);
    }

private:
    AppServices &m_root;
    HostStateHomeHosts m_hosts;
    ShellUpdateChecks m_updates;
    std::unique_ptr<HomeScreenServices> m_services;
};

// The node views' collaborators, made at the first node view: the models exist by then.
class AppServices::NodePages : public NodePagesMaker
{
public:
    explicit NodePages(AppServices &root) : m_root(root) {}
    NodesPageState *makeNodesPage(QObject *owner) override { return services().makeNodesPage(owner); }
    RegionSelectPageState *makeRegionList(QObject *owner) override { return services().makeRegionList(owner); }
    RegionPanelState *makeRegionPanel(QObject *owner) override { return services().makeRegionPanel(owner); }

private:
    NodePageServices &services()
    {
        if (!m_services) {
            AppServices &r = m_root;
            m_services = std::make_unique<NodePageServices>(NodePageServices::Services{
                r.nodes(), r.user(), r.access(), r.m_locale, *r.m_countries, r.config(), *r.m_router, *r.m_dialogs,
                *r.m_analytics, r.regionSelection(), r.m_models->flagFiles, *r.m_actions});
        }
        return *m_services;
    }

    AppServices &m_root;
    std::unique_ptr<NodePageServices> m_services;
};

// The makers the route table's state factories use; each exists before any page is made.
class AppServices::PageMakersOfRoot final : public AppPageMakers
{
public:
    explicit PageMakersOfRoot(AppServices &root) : m_root(root) {}
    StartPageMaker &start() override { return *m_root.m_startPages; }
    HomePageMaker &home() override { return *m_root.m_homePages; }
    NodePagesMaker &nodes() override { return *m_root.m_nodePages; }
    AccountPageMaker &account() override { return *m_root.m_accountPages; }

private:
    AppServices &m_root;
};

// The router's view of the account; nobody is signed in before the models exist.
class AppServices::UserSignIn : public SignInState
{
public:
    explicit UserSignIn(const AppServices &root) : m_root(root) {}
    bool isAccountValid() const override
    {
        return m_root.m_models && m_root.m_models->user.isAccountValid();
    }

private:
    const AppServices &m_root;
};

// The start page's work, done by the real services.
class AppServices::ProductionStartupWork : public StartupWork
{
public:
    ProductionStartupWork(AppServices &root, HostState &hosts, HostSelection &selection, HubDiscovery &discovery,
                          ApiClient &api, VpnController &vpn, DialogHost &dialogs, IncomingLinkHandler &links)
        : m_root(root), m_hosts(hosts), m_selection(selection), m_discovery(discovery), m_api(api), m_vpn(vpn),
          m_dialogs(dialogs), m_links(links)
    {
    }

    void setSavedHosts(QStringList hosts) override { m_hosts.setSavedHosts(hosts); }
    void setSavedNeedlePages(QStringList pages) override { m_hosts.setSavedNeedlePages(pages); }

    // The probe's result; an empty map when its own processing failed.
    QCoro::Task<QVariantMap> probeHost(QString host) override
    {
        const ProbeResultHandler ignoreResult = [](const QVariantMap &) {};
        const std::optional<QVariantMap> result = co_await m_selection.probeHost(host, ignoreResult);
        co_return result.value_or(QVariantMap{});
    }

    void setChosenDomain(QString host) override
    {
        m_hosts.setHostChosen(true);
        m_selection.setChosenDomain(host);
    }

    bool hostChosen() const override { return m_hosts.hostChosen(); }
    QString chosenHost() const override { return m_hosts.chosenHost(); }
    void updateTestHubFlag(std::optional<QString> host) override { m_selection.updateTestHubFlag(host); }

    void discoverHubHosts(bool keepSavedList, std::function<void()> onChosen, HostErrorsCallback onErrors) override
    {
        DiscoveryOptions options;
        options.keepSavedList = keepSavedList;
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

    QCoro::Task<> showHostFailureDialog(QVariantList hostErrors, std::function<bool()> isMounted) override
    {
        NetworkRepair *repair = m_root.m_models ? &m_root.m_models->repair : nullptr;
        return vx::showHostFailureDialog(m_root.m_locale, m_dialogs, std::move(hostErrors), std::move(isMounted), repair);
    }

    QCoro::Task<> waitUserLoaded() override { co_await user().waitLoaded(); }
    std::optional<User> currentUser() const override { return user().user(); }
    bool isAccountValid() const override { return user().isAccountValid(); }
    bool isAdminUser() const override { return user().isAdminUser(); }
    QStringList keptRoles() const override { return user().keptRoles(); }
    std::chrono::milliseconds remainingTime() const override { return user().remainingTime(); }
    QString remainingDataText() const override { return user().remainingDataText(); }
    void clearPlanActive() override { user().setPlanHasTime(false); }

    // The model's own handling of a dead session (popup and sign-out) stays on; every other
    // failure reaches onError.
    QCoro::Task<> refreshUser(ErrorCallback onError) override
    {
        const UserResult result = co_await user().refreshUser();
        if (result.error && !result.signedOut && onError)
            onError(result.error);
    }

    QCoro::Task<> logout() override { co_await user().logout(true); }

    QCoro::Task<> applyRemoteConfig(QJsonObject config) override
    {
        co_await m_root.config().applyRemoteConfig(std::move(config));
    }

    QCoro::Task<> refreshConfig() override { co_await m_root.config().refreshConfig(); }
    QCoro::Task<> loadTranslations() override { co_await m_root.translations().loadTranslations(); }
    QCoro::Task<> registerDevice() override { co_await m_api.registerDevice(m_root.preferences()); }
    PreferenceStore &preferences() override { return m_root.preferences(); }
    QCoro::Task<> refreshNodes(bool retestSelection) override { co_await nodes().refreshNodes(retestSelection); }
    QCoro::Task<> refreshAccesses(QString token) override { co_await access().refreshAccesses(std::move(token)); }

    QCoro::Task<> disconnectTunnel() override { co_await m_vpn.disconnectTunnel(); }
    void setGlobalMode(bool global) override { m_vpn.setGlobalMode(global); }
    QCoro::Task<> pushRoutingMode() override { co_await m_vpn.pushRoutingMode(); }
    bool nativeTunnelPresent() const override { return m_vpn.useNativeTunnel(); }
    QCoro::Task<> requestTunnelAccess() override { co_await m_vpn.requestTunnelAccess(); }

    QCoro::Task<> initNotificationsOnce(bool force) override
    {
        co_await m_root.m_notifications->notifications().initNotificationsOnce(force);
    }
    QCoro::Task<> askNotificationPermissionIfNeeded(std::function<bool()> isMounted) override
    {
        return vx::askNotificationPermissionIfNeeded(m_root.m_locale, m_dialogs, m_permission, std::move(isMounted));
    }

    void handleIncomingLink(QUrl link, bool startup) override { startDetached(m_links.handle(link, startup)); }

    void beforeAppContextChange() override { vx::beforeAppContextChange(); }
    void afterAppContextChange() override { vx::afterAppContextChange(); }

    QCoro::Task<> sleep(std::chrono::milliseconds delay) override { return sleepFor(delay); }
    QDateTime now() const override { return m_root.m_clock(); }
    void refreshTheme() override { m_root.m_theme->refresh(); }

private:
    UserModel &user() const { return m_root.user(); }
    NodeService &nodes() const { return m_root.nodes(); }
    AccessModel &access() const { return m_root.access(); }

    AppServices &m_root;
    HostState &m_hosts;
    HostSelection &m_selection;
    HubDiscovery &m_discovery;
    ApiClient &m_api;
    VpnController &m_vpn;
    DialogHost &m_dialogs;
    IncomingLinkHandler &m_links;
    // This desktop always lets the program notify.
    GrantedNotificationPermission m_permission;
};

// What the update check asks of the running client.
class AppServices::ShellUpdateHost final : public UpdateHost
{
public:
    explicit ShellUpdateHost(AppServices &root) : m_root(root) {}

    bool pageOnScreen() const override { return m_root.m_router->hasMountedPage(); }

    QCoro::Task<> refreshConfig(std::chrono::milliseconds maxAge) override
    {
        if (!m_root.m_configuration)
            co_return;
        RefreshConfigOptions options;
        options.maxAge = maxAge;
        co_await m_root.config().refreshConfig(options);
    }

    void openLink(const QString &link, const QString &eventName) override
    {
        m_root.m_analytics->logEvent(eventName, {{QStringLiteral("url"), linkForAnalytics(QUrl(link))}});
        if (!openWebLink(link))
            logDebug(QStringLiteral("Update link not opened"));
    }

    void logEvent(const QString &name) override
    {
        m_root.m_analytics->logEvent(name);
    }

private:
    AppServices &m_root;
};

// What host selection asks of the client: the tunnel, the country settings, the user
// and the device. Until the services are registered there is no tunnel, user or device.
class AppServices::HostEnvironment final : public ProcessHostEnvironment
{
public:
    HostEnvironment(AppServices &root, PreferenceStore &preferences)
        : ProcessHostEnvironment(preferences), m_root(root)
    {
    }

    bool tunnelRunning() override { return m_root.m_hooksInstalled && m_root.m_vpn->tunneled(); }
    void applyDetectedCountry(const QString &code) override
    {
        if (!m_root.m_hooksInstalled)
            return;
        CountrySettings &countries = m_root.countrySettings();
        countries.setDetectedCountry(code);
        if (countries.isAutoCountry())
            countries.setManualCountry(code);
    }
    QString userToken() override { return m_root.m_hooksInstalled ? m_root.user().token() : QString(); }
    QString deviceModel() override { return m_root.m_hooksInstalled ? m_root.m_identity->deviceModel() : QString(); }

private:
    AppServices &m_root;
};

AppServices::AppServices() : AppServices(Options{}) {}

AppServices::AppServices(Options options)
    : m_options(std::move(options)),
      m_clock(&systemTime),
      m_clipboard(std::make_unique<ClipboardLaunchParams>(m_options.clipboard ? m_options.clipboard
                                                                              : ClipboardReader(&readSystemClipboard))),
      m_sharedHosts(std::make_shared<HostState>()),
      m_hosts(*m_sharedHosts),
      m_sharedLocale(std::make_shared<LocaleModel>(QLocale::system())),
      m_locale(*m_sharedLocale),
      m_aliases(std::make_unique<AliasAssets>(&AliasAssets::isBundledAsset, m_locale)),
      m_preferences(m_options.preferences ? m_options.preferences : createPreferenceStore()),
      m_secure(std::make_unique<SecureStore>(
          m_options.secureStorage ? m_options.secureStorage : SecureStore::StorageFactory(&createPlatformSecureStorage))),
      m_analyticsPair(std::make_shared<AnalyticsPair>()),
      m_analytics(m_analyticsPair, &m_analyticsPair->service),
      m_telemetry(std::make_shared<Telemetry>()),
      m_identity(std::make_unique<DeviceIdentity>()),
      m_purchases(std::make_unique<PurchaseAvailability>(m_options.purchases)),
      m_countries(std::make_unique<LaterCountries>(m_countrySettings)),
      m_device(std::make_unique<IdentityTunnelDevice>(*m_identity)),
      m_laterPages(std::make_unique<LaterRouterPages>(m_router)),
      m_vpn(std::make_shared<VpnController>(*m_preferences, *m_device, *m_laterPages, *m_analytics, m_locale,
                                            *m_telemetry)),
      m_tunnelStatus(std::make_unique<ControllerTunnelStatus>(*m_vpn)),
      m_api(std::make_shared<ApiClient>(*m_identity, *m_tunnelStatus, *m_countries, *m_preferences, m_analytics,
                                        m_sharedHosts, m_sharedLocale,
                                        configuredExtraCaCertificates() + m_options.apiCaCertificates, m_clock,
                                        *m_secure, m_telemetry)),
      m_hostEnvironment(std::make_unique<HostEnvironment>(*this, *m_preferences)),
      m_hostSelection(std::make_unique<HostSelection>(m_hosts, *m_api, *m_hostEnvironment, *m_analytics, *m_secure,
                                                      *m_telemetry)),
      m_discovery(std::make_unique<HubDiscovery>(*m_hostSelection)),
      m_signIn(std::make_unique<UserSignIn>(*this)),
      m_pageMakers(std::make_unique<PageMakersOfRoot>(*this)),
      m_routes(std::make_unique<RouteTable>(appRouteTable(*m_pageMakers))),
      m_router(std::make_unique<AppRouter>(*m_routes, *m_signIn, m_clock)),
      m_dialogs(std::make_unique<DialogHost>(nullptr)),
      m_rootState(std::make_unique<AppRootState>(*m_router, m_locale, *m_preferences, *m_analytics)),
      m_texts(std::make_unique<TextsBridge>(*m_rootState, m_locale)),
      m_theme(std::make_unique<ThemeBridge>(*m_aliases, nullptr)),
      m_launcher(std::make_unique<DesktopUrlLauncher>()),
      m_dispatchOwners(std::make_unique<DispatchOwnersOfServices>(*this)),
      m_actions(std::make_unique<ActionDispatcher>(*m_router, *m_dialogs, m_locale, *m_launcher, *m_dispatchOwners)),
      m_rechecks(std::make_unique<RecheckStarter>(*this)),
      m_pageFrame(std::make_unique<PageFrameState>(m_hosts, *m_rechecks)),
      m_incomingLinks(std::make_unique<IncomingLinkHandler>(*m_router, *m_actions, &sleepFor)),
      m_startupWork(
          std::make_unique<ProductionStartupWork>(*this, m_hosts, *m_hostSelection, *m_discovery, *m_api, *m_vpn,
                                                  *m_dialogs, *m_incomingLinks)),
      m_startPages(std::make_unique<StartPageMaker>(*m_startupWork, *m_dialogs, *m_router, m_locale, *m_secure,
                                                    *m_aliases)),
      m_homePages(std::make_unique<HomePages>(*this)),
      m_nodePages(std::make_unique<NodePages>(*this)),
      m_accountPages(std::make_unique<AccountPagesOfModels>(*this)),
      m_accountFollowUp(std::make_unique<AccountFollowUpOfServices>(*this))
{
    m_hosts.timeouts() = m_options.hostTimeouts;
    if (m_options.initialLink)
        m_router->setInitialLink(*m_options.initialLink);
    m_resumeWork = std::make_unique<ResumeOfServices>(*this);
    m_resume = std::make_unique<ResumeHandler>(*m_resumeWork);
    ResumeHandler *resume = m_resume.get();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::applicationStateChanged, resume,
                         &ResumeHandler::onApplicationStateChanged);
    // The host search is retried from the first home page on while no host is chosen.
    auto homeSeen = std::make_shared<bool>(false);
    QObject::connect(m_router.get(), &AppRouter::topChanged, resume, [resume, homeSeen](const QString &, const QString &name) {
        if (*homeSeen || name != routeName(RouteId::Home))
            return;
        *homeSeen = true;
        resume->startDomainRetryTimer();
    });
    // Dialog texts come from translations and the backend: they open what outside text may.
    ActionDispatcher *actions = m_actions.get();
    QObject::connect(m_dialogs.get(), &DialogHost::linkActivated, m_dialogs.get(), [actions](const QString &link) {
        LinkOptions options;
        options.origin = LinkOrigin::Outside;
        startDetached(discardResult(actions->openLinkOrRoute(link, std::move(options))));
    });
}

AnalyticsBackend &AppServices::analyticsBackend()
{
    return m_analyticsPair->backend;
}

StartupWork &AppServices::startupWork()
{
    return *m_startupWork;
}

CountrySettings &AppServices::countrySettings()
{
    Q_ASSERT(m_countrySettings);
    return *m_countrySettings;
}

std::optional<bool> AppServices::iapStoreEnabled() const
{
    return m_purchases->lastAnswer();
}

QCoro::Task<> AppServices::collectDeviceInfo()
{
    co_await vx::collectDeviceInfo(
        DeviceInfoSources{*m_identity, countrySettings(), m_hosts, *m_preferences, m_locale, m_vpn.get(), *m_purchases,
                          *m_analytics, *m_secure, *m_telemetry});
}

AccountPages &AppServices::accountPages()
{
    Q_ASSERT(m_models);
    return m_models->accountPages;
}

UserModel &AppServices::user()
{
    Q_ASSERT(m_models);
    return m_models->user;
}

NodeService &AppServices::nodes()
{
    Q_ASSERT(m_models);
    return m_models->nodes;
}

StoreModel &AppServices::store()
{
    Q_ASSERT(m_models);
    return m_models->store;
}

AccessModel &AppServices::access()
{
    Q_ASSERT(m_models);
    return m_models->access;
}

InternetVerifier &AppServices::internetVerifier()
{
    Q_ASSERT(m_models);
    return m_models->internet;
}

RegionSelection &AppServices::regionSelection()
{
    Q_ASSERT(m_models);
    return m_models->regions;
}

NetworkRepair &AppServices::networkRepair()
{
    Q_ASSERT(m_models);
    return m_models->repair;
}

ConfigLoader &AppServices::config()
{
    Q_ASSERT(m_configuration);
    return m_configuration->config;
}

TranslationLoader &AppServices::translations()
{
    Q_ASSERT(m_configuration);
    return m_configuration->translations;
}

LanguageSwitch &AppServices::language()
{
    Q_ASSERT(m_configuration);
    return m_configuration->language;
}

AppServices::~AppServices()
{
    detachRootView();
    if (m_configuration)
        m_configuration->config.stopRefreshTimer();
    // The services awaiting the client end with this root, and the locator may keep the client
    // beyond it: no request of it may resume them from here on.
    m_api->stopRequests();
    if (!m_hooksInstalled)
        return;
    // What lower layers still hold of this root's objects goes with it.
    m_locale.setSession(nullptr);
}

QCoro::Task<> AppServices::registerServices()
{
    ServiceLocator &locator = ServiceLocator::instance();
    locator.setAllowReassignment(true);

    // Without a support directory the loggers fall back to the temporary folder.
    createLoggers(supportDirectory(), m_options.logFileName);

    logMessage(QStringLiteral("----------PROD LOGS----------"));
    logDebug(QStringLiteral("----------DEBUG LOGS----------"));
    logMessage(QStringLiteral("SDpgc"));

    co_await registerPreferenceStore(m_preferences);
    logMessage(QStringLiteral("RSc"));
    const std::shared_ptr<PreferenceStore> store = m_preferences;
    loadBrandPreferences({store->get(pref::app),
                          store->value(pref::isChannelAndSourceReset)});
    // The saved app word is known now: the secure store moves to its account.
    m_secure->appWordChanged();
    if (!m_countrySettings) {
        m_countrySettings = std::make_unique<CountrySettings>(*store, m_clock);
        // The countries the records carry.
        AnalyticsService *analytics = m_analytics.get();
        Telemetry *telemetry = m_telemetry.get();
        QObject::connect(m_countrySettings.get(), &CountrySettings::reportedCountryChanged, m_countrySettings.get(),
                         [analytics, telemetry](const QString &name, const QString &code) {
                             analytics->setDefaultEventParameters({{name, code}});
                             telemetry->setAttributes({{name, code}});
                         });
        // A manual country makes the node list of every language due again.
        HostState *hosts = &m_hosts;
        QObject::connect(m_countrySettings.get(), &CountrySettings::nodeListOutdated, m_countrySettings.get(),
                         [hosts, clock = m_clock] {
            MarkFetchedOptions stale;
            stale.allLanguages = true;
            markFetched(*hosts, QStringLiteral("node_list"), clock(), stale);
        });
    }

    locator.registerSingletonAsync<PackageInfo>(&queryPackageInfo);
    locator.registerSingleton<ApiClient>(m_api);
    locator.registerSingleton<VpnController>(m_vpn);
    locator.registerSingletonAsync<AnalyticsService>(
        [analytics = m_analytics.get()] { return startAnalyticsService(*analytics); }, {typeid(PackageInfo)});
    locator.registerSingletonAsync<TelemetryAgent>(&createTelemetryAgent, {typeid(PreferenceStore)});

    startDetached(awaitServiceReady(QStringLiteral("PS"), typeid(PreferenceStore)));
    startDetached(awaitServiceReady(QStringLiteral("PI"), typeid(PackageInfo)));
    startDetached(awaitServiceReady(QStringLiteral("A"), typeid(AnalyticsService)));
    // The secure store is ready once it follows the saved app word.
    logMessage(QStringLiteral("ir FSS"));
    startDetached(awaitServiceReady(QStringLiteral("NRA"), typeid(TelemetryAgent)));

    co_await locator.allReady();
    logMessage(QStringLiteral("Iarc"));
    if (!m_models) {
        NodeProbeSettings probeSettings;
        probeSettings.extraCaCertificates = configuredNodeProbeCaCertificates() + m_options.nodeProbeCaCertificates;
        m_models = std::make_unique<Models>(*m_api, *m_hostSelection, *m_discovery, *store, *m_vpn, *m_countries,
                                            *m_identity, m_purchases->store(), *m_router, *m_dialogs,
                                            *m_accountFollowUp, *m_analytics, std::move(probeSettings), *m_clipboard,
                                            m_locale, *m_secure, *m_aliases, *m_telemetry);
    }
    if (!m_notifications)
        m_notifications = std::make_unique<ClientNotifications>(*store, m_models->user, *m_router, *m_actions,
                                                                m_clock, *m_analytics);
    if (!m_configuration) {
        m_configuration = std::make_unique<Configuration>(*m_api, m_locale, m_hosts, *m_router, *m_models,
                                                          m_notifications->notifications(), *store,
                                                          *m_analytics, *m_secure, *m_telemetry);
        m_configuration->language.applySavedLanguage();
    }
    if (!m_hostRecheck)
        m_hostRecheck = std::make_unique<HostRecheck>(*m_startupWork, m_hosts, *m_dialogs, *m_router, *store, m_locale,
                                                      *m_secure);
    installServiceHooks();
}

void AppServices::installServiceHooks()
{
    UserModel *user = &m_models->user;
    if (!m_hooksInstalled) {
        m_hooksInstalled = true;
        // The window title follows every change of the texts.
        QObject::connect(&m_locale, &LocaleModel::changed, m_rootState.get(), &AppRootState::notifyLocaleChanged);
        // An answer announced a newer configuration: fetch it, trusting the stamps.
        ConfigLoader *config = &m_configuration->config;
        QObject::connect(m_api.get(), &ApiClient::configurationOutdated, m_rootState.get(),
                         [config] { startDetached(config->refreshWithServerStamps()); });
    }
    m_locale.setSession(user);
}

QCoro::Task<> AppServices::start()
{
    try {
        ensureUiBinding();
        // A clipboard read may take a child process; it runs while the services are set up.
        m_clipboard->startRead();
        lockPortraitOrientations();
        setLightOverlayStyle();

        co_await registerServices();
        logMessage(QStringLiteral("Ssc"));

        bool clipboardInTime = false;
        QString clipboardError;
        try {
            co_await loadClipboardWithinLimit(*m_clipboard, m_options.clipboardTimeout);
            clipboardInTime = true;
        } catch (...) {
            clipboardError = describeCurrentException();
        }
        if (clipboardInTime) {
            logMessage(QStringLiteral("GCdic"));
        } else {
            logMessage(clipboardError);
            logDebug(clipboardError);
        }

        co_await ensureWindowServiceInitialized();
        logMessage(QStringLiteral("WI"));
        logMessage(QStringLiteral("Brc"));
        logDebug(QStringLiteral("Service set up"));

        applyLaunchSource();

        // The saved device identifier may wait on the keyring, and the first frame must not: the
        // machine is described now, the identifier follows while the window comes up, and
        // requests wait for it.
        m_identity->describe();
        QCoro::Task<> deviceInfo = collectDeviceInfo();
        logDebug(QStringLiteral("App context init"));

        co_await m_vpn->initTunnel();
        co_await m_vpn->refreshTunnelStatus(m_vpn->tunneled(), true, false);
        logDebug(QStringLiteral("Tunnel Init"));
        // The notifications' start (the session bus, the server's answer, the launching tap)
        // follows the root view's first frame: see below.

        QString windowError;
        try {
            if (!m_desktop) {
                m_updateHost = std::make_unique<ShellUpdateHost>(*this);
                m_desktop = std::make_unique<DesktopShell>(*m_vpn, nodes(), m_locale, *m_updateHost, *m_dialogs,
                                                           &exitEventLoop, *m_aliases);
            }
            m_desktop->setUpWindow();
        } catch (...) {
            windowError = describeCurrentException();
        }
        if (!windowError.isNull())
            logDebug(QStringLiteral("window set-up failed: ") + windowError);
        logDebug(QStringLiteral("Window set up"));

        logMessage(QStringLiteral("Str()"));
        runRootApp();
        LocalNotifications &notifications = m_notifications->notifications();
        afterFirstFrame(qobject_cast<QWindow *>(m_engine->rootObjects().constFirst()), &notifications,
                        [&notifications] { startDetached(initNotificationsThenLaunch(notifications)); });
        logMessage(QStringLiteral("r()e"));
        co_await std::move(deviceInfo);
    } catch (...) {
        const QString reason = describeCurrentException();
        logMessage(reason);
        logDebug(reason);
        m_analytics->logEvent(QStringLiteral("error_app_init"), {{QStringLiteral("reason"), reason}});
    }
}

void AppServices::receiveLink(const QUrl &link)
{
    if (m_desktop)
        m_desktop->window().showWindow();
    startDetached(m_incomingLinks->receive(link));
}

void AppServices::prepareQmlEngine(QQmlEngine &engine)
{
    vx::prepareQmlEngine(engine, QmlInstances{*m_router, *m_dialogs, *m_rootState, *m_texts, *m_theme, *m_pageFrame,
                                              m_locale});
    if (m_models) {
        provideQmlInstance(engine, "UserModel", &m_models->user);
        provideQmlInstance(engine, "NodeService", &m_models->nodes);
        provideQmlInstance(engine, "StoreModel", &m_models->store);
        provideQmlInstance(engine, "AccessModel", &m_models->access);
    }
}

void AppServices::runRootApp()
{
    ensureUiBinding();
    if (rootViewAttached())
        return;
    // The application object owns the engine, whether it was handed over or is made here.
    QQmlApplicationEngine *engine = m_options.rootEngine ? m_options.rootEngine.release() : new QQmlApplicationEngine;
    engine->setParent(QCoreApplication::instance());
    prepareQmlEngine(*engine);
    decodeFirstFrameImages(*engine);
    engine->load(m_options.rootView);
    if (engine->rootObjects().isEmpty()) {
        delete engine;
        throw std::runtime_error("root view failed to load");
    }
    m_engine = engine;
    if (m_desktop)
        m_desktop->attachWindow(qobject_cast<QWindow *>(engine->rootObjects().constFirst()));
}

void AppServices::decodeFirstFrameImages(QQmlEngine &engine)
{
    // Decoded now, while the engine's thread may still be reading the views, rather than in the
    // middle of creating them; the provider keeps them for the view.
    AssetImageProvider *assets = AssetImageProvider::of(&engine);
    if (!assets)
        return;
    const QLatin1String resources("qrc:/");
    for (const QString &asset : StartupPageState::firstFrameImages()) {
        const QString url = m_theme->futureAsset(asset, m_theme->aliasRevision());
        if (url.startsWith(resources))
            assets->image(url.mid(resources.size()));
    }
}

bool AppServices::rootViewAttached() const
{
    return m_engine && !m_engine->rootObjects().isEmpty();
}

void AppServices::detachRootView()
{
    delete m_engine.data();
    m_engine = nullptr;
}

UserModel *UserModel::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<UserModel>(engine, "UserModel");
}

NodeService *NodeService::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<NodeService>(engine, "NodeService");
}

StoreModel *StoreModel::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<StoreModel>(engine, "StoreModel");
}

AccessModel *AccessModel::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<AccessModel>(engine, "AccessModel");
}

UncaughtErrorHandler AppServices::uncaughtErrorHandler() const
{
    return [analytics = QPointer<AnalyticsService>(m_analytics.get())](const QString &error) {
        logDebug(error);
        if (analytics)
            analytics->logEvent(QStringLiteral("error_app_async"), {{QStringLiteral("reason"), error}});
    };
}

} // namespace vx
