#pragma once

#include "api/host_state.h"
#include "core/launch_params.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "core/time_text.h"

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

// How long the start-up waits for the clipboard launch parameters. A clipboard read normally
// ends well within it; one whose owner stalls must not hold back the window, and fills the
// parameters later when it still ends within its own bound.
inline constexpr std::chrono::milliseconds kClipboardWait{1000};

class AccessModel;
class ActionDispatcher;
class AliasAssets;
class AnalyticsBackend;
class AnalyticsService;
struct AnalyticsPair;
class DesktopUrlLauncher;
class HostRecheck;
class ResumeHandler;
class AccountPages;
class ApiClient;
class ConfigLoader;
class CountrySettings;
class DeviceIdentity;
class InAppPurchaseStore;
class PreferenceStore;
class PurchaseAvailability;
class SecureStorage;
class SecureStore;
class TunnelStatus;
class PagePresence;
class TunnelDeviceSource;
class LanguageSwitch;
class TranslationLoader;
class AppRootState;
class AppRouter;
class ClientNotifications;
class DialogHost;
class CountrySettings;
class HostSelection;
class HubDiscovery;
class InternetVerifier;
class IncomingLinkHandler;
class NetworkRepair;
class NodeService;
class PageFrameState;
class RegionSelection;
class RouteTable;
class StartPageMaker;
class StartupWork;
class StoreModel;
class Telemetry;
class TextsBridge;
class ThemeBridge;
class DesktopShell;
class UpdateChecker;
class UserModel;
class VpnController;

// The composition root: builds every service of the client once, in dependency order, owns
// them and hands each its collaborators. main and the end-to-end tests build one; the QML
// singletons of the engines it prepares are its objects.
class AppServices
{
public:
    struct Options
    {
        // Another entry point keeps its own log file instead of truncating the client's.
        QString logFileName = QString::fromLatin1(defaultLogFileName);
        // How long the start-up waits for the clipboard launch parameters.
        std::chrono::milliseconds clipboardTimeout{kClipboardWait};
        QUrl rootView = QUrl(QStringLiteral("qrc:/Velmorix/app/Main.qml"));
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
    // are ready, then builds the domain models over them and connects everything. Keeps the
    // loggers of an earlier root in the process; the store an earlier root hands over is
    // reloaded.
    QCoro::Task<> registerServices();

    // Connects what lower layers still ask through their hook tables to this root's services;
    // registerServices ends with it once they are built. Calling it again changes nothing.
    void installServiceHooks();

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
    AppRootState &rootState() { return *m_rootState; }
    TextsBridge &texts() { return *m_texts; }
    ThemeBridge &theme() { return *m_theme; }
    LocaleModel &locale() { return m_locale; }
    StartupWork &startupWork();
    IncomingLinkHandler &incomingLinks() { return *m_incomingLinks; }
    ActionDispatcher &actions() { return *m_actions; }
    // The host re-check; exists once registerServices has completed.
    HostRecheck *hostRecheck() { return m_hostRecheck.get(); }
    ResumeHandler &resume() { return *m_resume; }
    // A link handed over by another launch: shows the window and opens the link once the
    // start-up has finished.
    void receiveLink(const QUrl &link);
    VpnController &vpn() { return *m_vpn; }
    ApiClient &api() { return *m_api; }
    PreferenceStore &preferences() { return *m_preferences; }
    const std::shared_ptr<PreferenceStore> &preferenceStore() const { return m_preferences; }
    DeviceIdentity &deviceIdentity() { return *m_identity; }
    // The secure store of the current app word.
    SecureStore &secureStore() { return *m_secure; }
    // The country settings over the preference store; they exist once registerServices has
    // completed.
    CountrySettings &countrySettings();
    // The last answer whether the store page offers in-app purchases, for its first frame.
    std::optional<bool> iapStoreEnabled() const;
    // Works out the device identity and sends the device and app information as analytics
    // default parameters; needs registerServices to have completed.
    QCoro::Task<> collectDeviceInfo();
    HostState &hosts() { return m_hosts; }
    HostSelection &hostSelection() { return *m_hostSelection; }
    HubDiscovery &hubDiscovery() { return *m_discovery; }
    // The analytics backend and service; the service sends nothing before registerServices.
    AnalyticsBackend &analyticsBackend();
    AnalyticsService &analytics() { return *m_analytics; }
    // The error-reporting agent's attributes, switches and records of this root.
    Telemetry &telemetry() { return *m_telemetry; }
    // Errors nobody caught: a debug line, and "error_app_async" once analytics has started.
    UncaughtErrorHandler uncaughtErrorHandler() const;

    // The domain models; they exist once registerServices has completed.
    bool modelsBuilt() const { return m_models != nullptr; }
    UserModel &user();
    NodeService &nodes();
    StoreModel &store();
    AccessModel &access();
    // The tunnel's internet check, region test and network repair; built with the models.
    InternetVerifier &internetVerifier();
    RegionSelection &regionSelection();
    NetworkRepair &networkRepair();
    AccountPages &accountPages();
    // The configuration and translation services; built with the models.
    ConfigLoader &config();
    TranslationLoader &translations();
    LanguageSwitch &language();
    // The window, tray and update check; they exist once the start-up has set up the window.
    DesktopShell *desktop() { return m_desktop.get(); }

private:
    // Decodes the start page's images into the engine's image provider ahead of the view.
    void decodeFirstFrameImages(QQmlEngine &engine);
    class UserSignIn;
    class ProductionStartupWork;
    class AccountPagesOfModels;
    class AccountFollowUpOfServices;
    class Models;
    class Configuration;
    class HomePages;
    class ShellUpdateHost;
    class ShellUpdateChecks;
    class NodePages;
    class PageMakersOfRoot;
    class DispatchOwnersOfServices;
    class RecheckStarter;
    class ResumeOfServices;
    class LaterCountries;
    class HostEnvironment;

    // Loads the root view into a new engine; throws when it fails to load.
    void runRootApp();

    Options m_options;
    // The wall clock every service reads.
    ClockSource m_clock;
    std::unique_ptr<ClipboardLaunchParams> m_clipboard;

    // Shared with the API client, which answers on their way may keep beyond this root.
    std::shared_ptr<HostState> m_sharedHosts;
    HostState &m_hosts;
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
    // Made over the preference store once it is registered.
    std::unique_ptr<CountrySettings> m_countrySettings;
    // The settings above, for the services made before them.
    std::unique_ptr<LaterCountries> m_countries;
    std::unique_ptr<TunnelDeviceSource> m_device;
    // Whether the router shows a page, for the services made before it.
    std::unique_ptr<PagePresence> m_laterPages;
    std::shared_ptr<VpnController> m_vpn;
    std::unique_ptr<TunnelStatus> m_tunnelStatus;
    std::shared_ptr<ApiClient> m_api;
    std::unique_ptr<HostEnvironment> m_hostEnvironment;
    std::unique_ptr<HostSelection> m_hostSelection;
    std::unique_ptr<HubDiscovery> m_discovery;
    std::unique_ptr<UserSignIn> m_signIn;
    // The route table, whose state factories make the pages' states with the page makers below.
    std::unique_ptr<PageMakersOfRoot> m_pageMakers;
    std::unique_ptr<RouteTable> m_routes;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<DialogHost> m_dialogs;
    std::unique_ptr<AppRootState> m_rootState;
    std::unique_ptr<TextsBridge> m_texts;
    std::unique_ptr<ThemeBridge> m_theme;
    std::unique_ptr<DesktopUrlLauncher> m_launcher;
    std::unique_ptr<DispatchOwnersOfServices> m_dispatchOwners;
    std::unique_ptr<ActionDispatcher> m_actions;
    std::unique_ptr<RecheckStarter> m_rechecks;
    std::unique_ptr<PageFrameState> m_pageFrame;
    std::unique_ptr<IncomingLinkHandler> m_incomingLinks;
    std::unique_ptr<ProductionStartupWork> m_startupWork;
    std::unique_ptr<StartPageMaker> m_startPages;
    std::unique_ptr<HomePages> m_homePages;
    std::unique_ptr<NodePages> m_nodePages;
    std::unique_ptr<AccountPagesOfModels> m_accountPages;
    std::unique_ptr<AccountFollowUpOfServices> m_accountFollowUp;
    // The models read the preferences and the registered secure store when they are made.
    std::unique_ptr<Models> m_models;
    std::unique_ptr<ClientNotifications> m_notifications;
    std::unique_ptr<Configuration> m_configuration;
    std::unique_ptr<HostRecheck> m_hostRecheck;
    std::unique_ptr<ResumeOfServices> m_resumeWork;
    std::unique_ptr<ResumeHandler> m_resume;
    // Holds on to the models, the tunnel and the dialogs: goes first.
    std::unique_ptr<ShellUpdateHost> m_updateHost;
    std::unique_ptr<DesktopShell> m_desktop;
    QPointer<QQmlApplicationEngine> m_engine;
    bool m_hooksInstalled = false;
};

} // namespace vx
