#pragma once

#include "api/host_state.h"
#include "core/launch_params.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "core/time_text.h"
#include "vpn/vpn_controller.h"

#include <QList>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;

namespace vx {

inline constexpr auto kEventAppInitError = "error_app_init";
inline constexpr auto kEventAppAsyncError = "error_app_async";

// How long the start-up waits for the clipboard launch parameters. A clipboard read normally
// ends well within it; one whose owner stalls must not hold back the window, and fills the
// parameters later when it still ends within its own bound.
inline constexpr std::chrono::milliseconds kClipboardWait{1000};

class AccessModel;
class AdsModel;
class AdvertsHost;
class ApiAdsFeed;
class ClientAdViewServices;
class UserAdAudience;
class WebContentAdRewriter;
class AccountForm;
class AccountPages;
class MenuPages;
class ActionDispatcher;
class AliasAssets;
class AnalyticsBackend;
class AnalyticsService;
struct AnalyticsPair;
class ApiClient;
class ApiConfigEndpoints;
class AppRootState;
class AppRouter;
class ClientConfigConsumers;
class ClientDispatchOwners;
class ClientHostEnvironment;
class ClientNotifications;
class ClientResumeWork;
class ClientUpdateHost;
class ImageStore;
class ApiTourFeedSource;
class UserTourViewer;
class ImageStoreTourPictures;
class TourFeed;
class RouterTourStage;
class PageTourPresenter;
class ConfigLoader;
class RemoteConfig;
class CountryFlagFiles;
class CountryNames;
class CountrySettings;
class DesktopShell;
class DesktopUrlLauncher;
class DeviceIdentity;
class DeviceLoggedOutPopup;
class DialogHost;
class DialogRegionTestUi;
class DialogRepairUi;
class HomeScreenServices;
class HostRecheck;
class HostSelection;
class HostStateHomeHosts;
class HostSelectionAccess;
class HubDiscovery;
class IncomingLinkHandler;
class InAppPurchaseStore;
class InternetVerifier;
class IpCountryDetector;
class LanguageSwitch;
class NetworkRepair;
class NodePageServices;
class NodeProbe;
class NodeService;
class PageFrameState;
class PageOnScreen;
class PreferenceStore;
class PurchaseAvailability;
class PendingTransactionBook;
class AnalyticsEventLog;
class DialogPurchaseFeedback;
class PurchaseUpdateHandler;
class RegionSelection;
class ResumeHandler;
class RouteTable;
class SecureStorage;
class SecureStore;
class ServiceAccountFollowUp;
class ServiceStartupWork;
class SettingsPages;
class SharePages;
class PointsModel;
class AboutPages;
class BackendSwitch;
class ServiceDiagnosticsSources;
class ServiceDiagnosticsHosts;
class ControllerTunnelVersion;
class StartupLaunchParameters;
class SystemClock;
class SystemTimers;
class QrImageSaver;
class ShareActions;
class WebContentBridge;
class ApiContentFeedSource;
class ContentFeeds;
class DispatcherContentLinks;
class PreferenceSitesSettings;
class WebPages;
class SignInState;
class SnackBarHost;
class StartPageMaker;
class StorePages;
struct StartupWork;
class StoreModel;
class Telemetry;
class TestAddressFetch;
class TextsBridge;
class ThemeBridge;
class TranslationLoader;
class TunnelDeviceSource;
class TunnelStatus;
class UserModel;
class VpnController;
class AccountEndpoints;
class ControllerProbeTunnel;
class ConfigEndpoints;

// The composition root: builds every service of the client once, in its constructor and in
// dependency order, owns them and hands each its collaborators. main and the end-to-end tests
// build one; the QML singletons of the engines it prepares are its objects. What reads the
// stores waits for registerServices, which loads them.
class AppServices
{
public:
    struct Options
    {
        // Another entry point keeps its own log file instead of truncating the client's.
        QString logFileName = QString::fromLatin1(defaultLogFileName);
        // How long the start-up waits for the clipboard launch parameters.
        std::chrono::milliseconds clipboardTimeout{kClipboardWait};
        QUrl rootView = QUrl(QStringLiteral("qrc:/Velmorix/ui/Main.qml"));
        // The link the client was launched with, in its in-app form; none: "/".
        std::optional<QUrl> initialLink;
        // Certificates the node probe trusts besides the system's and the build setting's (tests
        // add their CA).
        QList<QSslCertificate> nodeProbeCaCertificates;
        // Certificates the API client trusts besides the system's and the build setting's (tests
        // add their CA).
        QList<QSslCertificate> apiCaCertificates;
        // The preferences; none: a new store over the platform's. A root made after another one
        // in the same process is handed that one's store to keep it.
        std::shared_ptr<PreferenceStore> preferences;
        // The platform's purchase store; none: this desktop's, which offers no purchases.
        std::shared_ptr<InAppPurchaseStore> purchases;
        // How the tunnel reaches the outside; none set: the real channel, library, timers and
        // resolver.
        TunnelSeams tunnel;
        // The secure storage of an account; none: the platform's (the keyring or the file).
        std::function<std::shared_ptr<SecureStorage>(const QString &account)> secureStorage;
        // How long host probes wait (tests shorten them).
        HostTimeouts hostTimeouts;
        // Reads the clipboard's launch link; none: the system clipboard.
        ClipboardReader clipboard;
        // An engine already reading the root view (preloadViews); none: one made when the view
        // is loaded. The services take it over.
        std::unique_ptr<QQmlApplicationEngine> rootEngine;
    };

    AppServices();
    explicit AppServices(Options options);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // Sets up the loggers and registers the long-lived services in the service locator, which
    // keeps the log of their readiness, in a fixed order with trace lines; completes when all
    // are ready, then has the services read what they keep in the stores (once per root). Keeps
    // the loggers of an earlier root in the process; the store an earlier root hands over is
    // reloaded.
    QCoro::Task<> registerServices();

    // Prepares everything before the first frame, in a fixed order with trace lines; ends by
    // attaching the root view. Never throws: a failure is logged, sent as "error_app_init" and
    // leaves the root view unattached.
    QCoro::Task<> start();

    // Registers the client's QML module with an engine and gives it this root's objects.
    void prepareQmlEngine(QQmlEngine &engine);
    bool rootViewAttached() const;
    // Closes the root view.
    void detachRootView();

    AppRouter &router() { return *m_router; }
    DialogHost &dialogs() { return *m_dialogs; }
    SnackBarHost &snackBar() { return *m_snackBar; }
    AppRootState &rootState() { return *m_rootState; }
    TextsBridge &texts() { return *m_texts; }
    ThemeBridge &theme() { return *m_theme; }
    LocaleModel &locale() { return m_locale; }
    StartupWork startupWork();
    ActionDispatcher &actions() { return *m_actions; }
    // A link handed over by another launch: shows the window and opens the link once the
    // start-up has finished.
    void receiveLink(const QUrl &link);
    VpnController &vpn() { return *m_vpn; }
    ApiClient &api() { return *m_api; }
    // Remote pictures of adverts, tours, top sites and remote pages.
    AdvertsHost &adverts() { return *m_adverts; }
    // The guided tours of the pages and their overlay.
    TourFeed &tourFeed() { return *m_tourFeed; }
    PageTourPresenter &tours() { return *m_tours; }
    PreferenceStore &preferences() { return *m_preferences; }
    const std::shared_ptr<PreferenceStore> &preferenceStore() const { return m_preferences; }
    DeviceIdentity &deviceIdentity() { return *m_identity; }
    // The secure store of the current app word.
    SecureStore &secureStore() { return *m_secure; }
    CountrySettings &countrySettings() { return *m_countrySettings; }
    // The last answer whether the store page offers in-app purchases, for its first frame.
    std::optional<bool> iapStoreEnabled() const;
    // Works out the device identity and sends the device and app information as analytics
    // default parameters; needs registerServices to have completed.
    QCoro::Task<> collectDeviceInfo();
    HostState &hosts() { return m_hosts; }
    HostSelection &hostSelection() { return *m_hostSelection; }
    // The analytics backend and service; the service sends nothing before registerServices.
    AnalyticsBackend &analyticsBackend();
    AnalyticsService &analytics() { return *m_analytics; }
    // The error-reporting agent's attributes, switches and records of this root.
    Telemetry &telemetry() { return *m_telemetry; }
    // Errors nobody caught: a debug line, and "error_app_async" once analytics has started.
    UncaughtErrorHandler uncaughtErrorHandler() const;

    // The domain models; their saved state is read by registerServices.
    UserModel &user() { return *m_user; }
    // The platform purchase service's updates, for the signed-in user.
    PurchaseUpdateHandler &purchaseUpdates() { return *m_purchaseUpdates; }
    PendingTransactionBook &pendingPurchases() { return *m_pendingPurchases; }
    NodeService &nodes() { return *m_nodes; }
    StoreModel &store() { return *m_store; }
    AccessModel &access() { return *m_access; }
    // The tunnel's internet check, region test and network repair.
    AccountPages &accountPages() { return *m_accountPages; }
    // The configuration and translation services.
    ConfigLoader &config() { return *m_config; }
    // The backend's configuration this root reads and hands on.
    RemoteConfig &remoteConfig() { return *m_remoteConfig; }
    TranslationLoader &translations() { return *m_translations; }
    LanguageSwitch &language() { return *m_language; }
    // The window, tray and update check; the start-up sets up the window.
    DesktopShell &desktop() { return *m_desktop; }

private:
    class PageMakersOfRoot;

    // Decodes the start page's images into the engine's image provider ahead of the view.
    void decodeFirstFrameImages(QQmlEngine &engine);
    // Loads the root view into a new engine; throws when it fails to load.
    void runRootApp();
    // The connections between services that ask each other, made once all exist.
    void connectServices();

    Options m_options;
    // The wall clock every service reads.
    ClockSource m_clock;
    // What time-outs, bounds and back-offs are timed on; shared with the API client like the
    // host state.
    std::shared_ptr<SystemTimers> m_timers;
    std::unique_ptr<ClipboardLaunchParams> m_clipboard;

    // Shared with the API client, which answers on their way may keep beyond this root.
    std::shared_ptr<HostState> m_sharedHosts;
    HostState &m_hosts;
    // The backend's configuration; shared with the API client like the host state.
    std::shared_ptr<RemoteConfig> m_remoteConfig;
    // The texts every service and view of this root shows; shared with the API client like the
    // host state.
    std::shared_ptr<LocaleModel> m_sharedLocale;
    LocaleModel &m_locale;
    // Brand images resolved for the views, in the language of the texts above.
    std::unique_ptr<AliasAssets> m_aliases;

    std::shared_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<SecureStore> m_secure;
    // The service sends nothing until the start-up starts it.
    // Shared with the API client, whose answers on their way may outlive this root.
    std::shared_ptr<AnalyticsPair> m_analyticsPair;
    std::shared_ptr<AnalyticsService> m_analytics;
    // Shared with the API client like the analytics service.
    std::shared_ptr<Telemetry> m_telemetry;
    std::unique_ptr<DeviceIdentity> m_identity;
    std::unique_ptr<PurchaseAvailability> m_purchases;
    // Whether the router shows a page, for the services built before the router.
    std::unique_ptr<PageOnScreen> m_pagesOnScreen;
    std::unique_ptr<DialogHost> m_dialogs;
    std::unique_ptr<SnackBarHost> m_snackBar;
    std::unique_ptr<QrImageSaver> m_qrSaver;
    std::unique_ptr<ImageStore> m_imageStore;
    std::unique_ptr<ShareActions> m_shareActions;
    std::unique_ptr<WebContentBridge> m_webContent;
    std::unique_ptr<AccountForm> m_accountForm;
    std::unique_ptr<CountrySettings> m_countrySettings;
    std::unique_ptr<TunnelDeviceSource> m_device;
    std::shared_ptr<VpnController> m_vpn;
    std::unique_ptr<TunnelStatus> m_tunnelStatus;
    std::shared_ptr<ApiClient> m_api;

    // The domain models and the tunnel's helpers.
    std::unique_ptr<DeviceLoggedOutPopup> m_deviceLoggedOut;
    std::unique_ptr<AccountEndpoints> m_accountEndpoints;
    std::unique_ptr<UserModel> m_user;
    std::unique_ptr<ClientHostEnvironment> m_hostEnvironment;
    std::unique_ptr<HostSelection> m_hostSelection;
    std::unique_ptr<HubDiscovery> m_discovery;
    std::unique_ptr<IpCountryDetector> m_countryDetector;
    std::unique_ptr<ControllerProbeTunnel> m_probeTunnel;
    std::unique_ptr<NodeProbe> m_probe;
    std::unique_ptr<CountryFlagFiles> m_flagFiles;
    std::unique_ptr<NodeService> m_nodes;
    std::unique_ptr<StoreModel> m_store;
    std::unique_ptr<AccessModel> m_access;
    std::unique_ptr<PointsModel> m_points;
    std::unique_ptr<TestAddressFetch> m_testFetch;
    std::unique_ptr<InternetVerifier> m_internet;

    // The router and what shows over it.
    std::unique_ptr<SignInState> m_signIn;
    // The route table, whose state factories make the pages' states with the page makers below.
    std::unique_ptr<PageMakersOfRoot> m_pageMakers;
    std::unique_ptr<RouteTable> m_routes;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<AppRootState> m_rootState;
    std::unique_ptr<TextsBridge> m_texts;
    std::unique_ptr<ThemeBridge> m_theme;
    std::unique_ptr<DialogRegionTestUi> m_regionUi;
    std::unique_ptr<RegionSelection> m_regions;
    std::unique_ptr<HostSelectionAccess> m_hostAccess;
    std::unique_ptr<DialogRepairUi> m_repairUi;
    std::unique_ptr<NetworkRepair> m_repair;
    std::unique_ptr<DesktopUrlLauncher> m_launcher;
    std::unique_ptr<ClientDispatchOwners> m_dispatchOwners;
    std::unique_ptr<ActionDispatcher> m_actions;
    std::unique_ptr<ApiAdsFeed> m_adsFeed;
    std::unique_ptr<UserAdAudience> m_adAudience;
    std::unique_ptr<WebContentAdRewriter> m_adRewriter;
    std::unique_ptr<AdsModel> m_ads;
    std::unique_ptr<ClientAdViewServices> m_adViewServices;
    std::unique_ptr<AdvertsHost> m_adverts;
    std::unique_ptr<ClientNotifications> m_notifications;

    // The guided tours.
    std::unique_ptr<ApiTourFeedSource> m_tourSource;
    std::unique_ptr<UserTourViewer> m_tourViewer;
    std::unique_ptr<ImageStoreTourPictures> m_tourPictures;
    std::unique_ptr<TourFeed> m_tourFeed;
    std::unique_ptr<RouterTourStage> m_tourStage;
    std::unique_ptr<PageTourPresenter> m_tours;

    // The configuration and translations.
    std::unique_ptr<ConfigEndpoints> m_configEndpoints;
    std::unique_ptr<MenuPages> m_menuPages;
    std::unique_ptr<ClientConfigConsumers> m_configConsumers;
    std::unique_ptr<TranslationLoader> m_translations;
    std::unique_ptr<ConfigLoader> m_config;
    std::unique_ptr<LanguageSwitch> m_language;

    // The desktop, the pages and what runs around them.
    std::unique_ptr<ClientUpdateHost> m_updateHost;
    std::unique_ptr<DesktopShell> m_desktop;
    std::unique_ptr<IncomingLinkHandler> m_incomingLinks;
    std::unique_ptr<ServiceStartupWork> m_startupWork;
    std::unique_ptr<StartPageMaker> m_startPages;
    std::unique_ptr<HostRecheck> m_hostRecheck;
    std::unique_ptr<PageFrameState> m_pageFrame;
    std::unique_ptr<ServiceAccountFollowUp> m_accountFollowUp;
    std::unique_ptr<AccountPages> m_accountPages;
    std::unique_ptr<HostStateHomeHosts> m_homeHosts;
    std::unique_ptr<HomeScreenServices> m_homePages;
    std::unique_ptr<NodePageServices> m_nodePages;
    std::unique_ptr<CountryNames> m_countryNames;
    std::unique_ptr<SettingsPages> m_settingsPages;
    std::unique_ptr<SharePages> m_sharePages;
    std::unique_ptr<ServiceDiagnosticsSources> m_diagnostics;
    std::unique_ptr<ServiceDiagnosticsHosts> m_diagnosticsHosts;
    std::unique_ptr<ControllerTunnelVersion> m_tunnelVersion;
    std::unique_ptr<StartupLaunchParameters> m_launchParameters;
    // Waits on the event loop's timers (the panel's refresh while probes run).
    std::unique_ptr<SystemClock> m_waitClock;
    std::unique_ptr<BackendSwitch> m_backendSwitch;
    std::unique_ptr<AboutPages> m_aboutPages;
    std::unique_ptr<PendingTransactionBook> m_pendingPurchases;
    std::unique_ptr<AnalyticsEventLog> m_purchaseEvents;
    std::unique_ptr<DialogPurchaseFeedback> m_purchaseFeedback;
    std::unique_ptr<PurchaseUpdateHandler> m_purchaseUpdates;
    std::unique_ptr<StorePages> m_storePages;
    std::unique_ptr<ApiContentFeedSource> m_contentSource;
    std::unique_ptr<ContentFeeds> m_contentFeeds;
    std::unique_ptr<DispatcherContentLinks> m_contentLinks;
    std::unique_ptr<PreferenceSitesSettings> m_sitesSettings;
    std::unique_ptr<WebPages> m_webPages;
    std::unique_ptr<ClientResumeWork> m_resumeWork;
    std::unique_ptr<ResumeHandler> m_resume;
    QPointer<QQmlApplicationEngine> m_engine;
    bool m_storesRead = false;
};

} // namespace vx
