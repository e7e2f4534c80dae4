/*
 * Builds the client's whole object graph in one root, joins it with signals and runs the start-up
 * from the saved stores to the first frame. The constructor makes the services in dependency
 * order, each from ones made before it, and ends with connectServices for the links that
 * construction cannot express. start() then registers and awaits the services, reads the clipboard
 * within a time limit, describes the device, starts the tunnel and loads the QML view, with slower
 * work left to run alongside. The destructor reverses the dependency: the view goes first, then
 * the requests stop, then the members are destroyed.
 */
#include "app/app_services.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/country_settings.h"
#include "api/freshness_cache.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "ui/action_dispatcher.h"
#include "app/app_main.h"
#include "app/app_routes.h"
#include "ui/app_root_state.h"
#include "ui/app_router.h"
#include "ui/asset_images.h"
#include "app/config_consumers.h"
#include "app/tour_wiring.h"
#include "desktop/desktop_shell.h"
#include "ui/device_logged_out_dialog.h"
#include "ui/dialog_host.h"
#include "app/dispatch_owners.h"
#include "ui/first_frame.h"
#include "app/host_environment.h"
#include "screens/menu/menu_page_maker.h"
#include "screens/shared/host_recheck.h"
#include "desktop/incoming_link.h"
#include "desktop/notification_wiring.h"
#include "ui/page_frame_state.h"
#include "ui/products_error_dialog.h"
#include "app/qml_module.h"
#include "desktop/resume_handler.h"
#include "app/advert_wiring.h"
#include "app/resume_work.h"
#include "app/service_registration.h"
#include "ui/adverts_host.h"
#include "ui/sign_in_state.h"
#include "screens/startup/startup_adapters.h"
#include "screens/startup/startup_page_state.h"
#include "ui/texts_bridge.h"
#include "ui/theme_bridge.h"
#include "desktop/tray_window.h"
#include "app/update_host.h"
#include "ui/vpn_dialogs.h"
#include "config/config_endpoints.h"
#include "config/config_loader.h"
#include "config/language_switch.h"
#include "config/translation_loader.h"
#include "core/alias_assets.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/launch_params.h"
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
#include "platform/image_store.h"
#include "platform/in_app_purchase.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "screens/account/account_form.h"
#include "screens/account/account_page_adapters.h"
#include "screens/account/account_pages.h"
#include "screens/home/home_page_maker.h"
#include "screens/nodes/node_page_services.h"
#include "screens/settings/settings_pages.h"
#include "platform/country_names.h"
#include "ui/snack_bar_host.h"
#include "ui/qr_image_saver.h"
#include "ui/share_actions.h"
#include "ui/web_content_bridge.h"
#include "screens/web/web_adapters.h"
#include "screens/web/web_pages.h"
#include "screens/share/share_pages.h"
#include "screens/about/about_adapters.h"
#include "core/clock.h"
#include "screens/about/about_pages.h"
#include "screens/store/store_pages.h"
#include "screens/about/backend_switch.h"
#include "store/access_model.h"
#include "store/pending_transactions.h"
#include "store/purchase_updates.h"
#include "store/points_model.h"
#include "store/store_model.h"
#include "vpn/country_detection.h"
#include "vpn/internet_verifier.h"
#include "vpn/network_repair.h"
#include "vpn/node_probe.h"
#include "vpn/node_service.h"
#include "vpn/region_selection.h"
#include "vpn/vpn_controller.h"

#include <algorithm>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QWindow>

namespace vx {

namespace {

// The cast gives null both without an application object and with a plain QCoreApplication, so
// either case throws. Called from start() the throw ends in its catch block, as a log line and an
// analytics event.
void ensureUiBinding()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("no GUI application object");
}

// A desktop window has no orientation lock and no system overlay; these steps keep their place.
void lockPortraitOrientations() {}
void setLightOverlayStyle() {}

// Turns a task with an answer into one without, in the form startDetached is given here. Only the
// answer is dropped: an exception still passes through the co_await.
QCoro::Task<> discardResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

// All parameters are taken by value because this coroutine can outlive its caller, which stops
// waiting at the time limit. The copied timer keeps its starting point, and the shared pointer
// keeps the result's slot alive until the late write.
QCoro::Task<> readClipboardTimed(QCoro::Task<> load, QElapsedTimer clock, std::shared_ptr<qint64> finishedAfterMs)
{
    // If the load throws, the assignment below is not reached and the slot keeps its starting
    // value.
    co_await std::move(load);
    *finishedAfterMs = clock.elapsed();
}

// Waits for the clipboard parameters at most the time limit; the read itself goes on after it.
QCoro::Task<> loadClipboardWithinLimit(ClipboardLaunchParams &clipboard, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    // Stands for "not finished". It is below any limit of zero or more, so an unfinished read is
    // judged by inTime alone.
    auto finishedAfterMs = std::make_shared<qint64>(-1);
    // Two checks are needed because the timeout itself runs on the event loop. With a limit of 500
    // ms, a read that blocks the loop for 800 ms can still be reported as in time; the slot then
    // holds about 800, which is over 500, and the wait counts as late.
    const bool inTime = co_await withTimeout(readClipboardTimed(clipboard.load(), clock, finishedAfterMs), limit);
    // A platform clipboard read can block the event loop past the limit; it counts as late too.
    if (!inTime || *finishedAfterMs > limit.count())
        throw std::runtime_error("TimeoutException: clipboard launch parameters not read within "
                                 + std::to_string(limit.count()) + " ms");
}

// Writes one log line when the service becomes ready, for example "ir PS" for the tag PS. Each
// wait runs on its own, so the lines come in the order of readiness and not in the order of the
// calls.
QCoro::Task<> awaitServiceReady(QString tag, std::type_index type)
{
    co_await ServiceLocator::instance().waitReady(type);
    logMessage(QStringLiteral("ir ") + tag);
}

// Connects to the notification service (after the consent), then opens a launching tap.
QCoro::Task<> initNotificationsThenLaunch(LocalNotifications &notifications)
{
    // The launching tap is handled only after this has finished. If it throws, the second step is
    // skipped.
    co_await notifications.initNotificationsOnce();
    co_await notifications.handleLaunchNotification();
}

} // namespace

// The makers the route table's state factories use; each exists before any page is made.
class AppServices::PageMakersOfRoot final : public AppPageMakers
{
public:
    // Keeps only the reference. Each accessor dereferences its member at the moment of the call,
    // so asking for a maker the constructor has not reached yet would dereference a null pointer.
    explicit PageMakersOfRoot(AppServices &root) : m_root(root) {}
    StartPageMaker &start() override { return *m_root.m_startPages; }
    HomePageMaker &home() override { return *m_root.m_homePages; }
    NodePagesMaker &nodes() override { return *m_root.m_nodePages; }
    MenuPageMaker &menus() override { return *m_root.m_menuPages; }
    AccountPageMaker &account() override { return *m_root.m_accountPages; }
    SettingsPageMaker &settings() override { return *m_root.m_settingsPages; }
    SharePageMaker &share() override { return *m_root.m_sharePages; }
    AboutPageMaker &about() override { return *m_root.m_aboutPages; }
    StorePageMaker &store() override { return *m_root.m_storePages; }
    WebPageMaker &web() override { return *m_root.m_webPages; }

private:
    // The root owns this object, so the reference holds for as long as it is used. Being a nested
    // class gives it access to the root's private members.
    AppServices &m_root;
};

AppServices::AppServices() : AppServices(Options{}) {}

// Members are initialised in the order of their declaration, whatever the order here, and the
// options are moved into m_options, so the later ones read that and not the emptied parameter. A
// clipboard reader, preference store or secure storage given in the options replaces the
// platform's own. m_analytics is an aliasing pointer: it points at the service inside the pair but
// shares ownership of the whole pair, so whoever holds it keeps the backend alive too.
AppServices::AppServices(Options options)
    : m_options(std::move(options)),
      m_clock(&systemTime),
      m_clipboard(std::make_unique<ClipboardLaunchParams>(m_options.clipboard ? m_options.clipboard
                                                                              : ClipboardReader(&readSystemClipboard))),
      m_sharedHosts(std::make_shared<HostState>()),
      m_hosts(*m_sharedHosts),
      m_remoteConfig(std::make_shared<RemoteConfig>()),
      m_sharedLocale(std::make_shared<LocaleModel>(QLocale::system(), m_remoteConfig)),
      m_locale(*m_sharedLocale),
      m_aliases(std::make_unique<AliasAssets>(&AliasAssets::isBundledAsset, m_locale)),
      m_preferences(m_options.preferences ? m_options.preferences : createPreferenceStore()),
      m_secure(std::make_unique<SecureStore>(
          m_options.secureStorage ? m_options.secureStorage : SecureStore::StorageFactory(&createPlatformSecureStorage))),
      m_analyticsPair(std::make_shared<AnalyticsPair>()),
      m_analytics(m_analyticsPair, &m_analyticsPair->service),
      m_telemetry(std::make_shared<Telemetry>()),
      m_identity(std::make_unique<DeviceIdentity>()),
      m_purchases(std::make_unique<PurchaseAvailability>(m_options.purchases))
{
    // Set before any service below is given the host state, so none of them can meet it with other
    // timeouts.
    m_hosts.timeouts() = m_options.hostTimeouts;
    PreferenceStore &prefs = *m_preferences;

    // What the services below the router ask of it.
    m_pagesOnScreen = std::make_unique<PageOnScreen>();
    m_dialogs = std::make_unique<DialogHost>(nullptr);
    m_snackBar = std::make_unique<SnackBarHost>(nullptr);
    m_countrySettings = std::make_unique<CountrySettings>(prefs, m_clock);

    // The tunnel and the API client.
    m_device = std::make_unique<IdentityTunnelDevice>(*m_identity);
    // Held by a shared pointer because registerServices hands this same controller to the
    // process-wide service locator.
    m_vpn = std::make_shared<VpnController>(prefs, *m_device, *m_pagesOnScreen, *m_analytics, m_locale, *m_telemetry,
                                            *m_remoteConfig, m_options.tunnel);
    // The API client is given this adapter instead of the controller itself.
    m_tunnelStatus = std::make_unique<ControllerTunnelStatus>(*m_vpn);
    m_timers = std::make_shared<SystemTimers>();
    // The locator may hold the client longer than this root lives, which is why the hosts,
    // configuration, locale, analytics, timers and telemetry go in as shared pointers. The
    // identity, tunnel status, country settings, preferences and secure store go in as references
    // and end with the root, so the destructor has to stop the client's requests before the
    // members are destroyed.
    m_api = std::make_shared<ApiClient>(*m_identity, *m_tunnelStatus, *m_countrySettings, prefs, m_analytics,
                                        m_sharedHosts, m_remoteConfig, m_sharedLocale,
                                        configuredExtraCaCertificates() + m_options.apiCaCertificates, m_clock,
                                        m_timers, *m_secure, m_telemetry);

    // The account, the host search, the node state and the store.
    m_deviceLoggedOut = std::make_unique<DeviceLoggedOutPopup>(*m_dialogs, m_locale);
    m_accountEndpoints = std::make_unique<ApiAccountEndpoints>(*m_api);
    m_user = std::make_unique<UserModel>(*m_accountEndpoints, m_hosts, prefs, *m_vpn, *m_pagesOnScreen,
                                         *m_deviceLoggedOut, m_clock, *m_analytics, m_locale, *m_secure, *m_telemetry);
    m_hostEnvironment =
        std::make_unique<ClientHostEnvironment>(prefs, *m_vpn, *m_countrySettings, *m_user, *m_identity);
    m_hostSelection = std::make_unique<HostSelection>(m_hosts, *m_api, *m_hostEnvironment, *m_analytics, *m_secure,
                                                      *m_telemetry);
    m_discovery = std::make_unique<HubDiscovery>(*m_hostSelection, *m_remoteConfig);
    m_countryDetector = std::make_unique<IpCountryDetector>(*m_countrySettings, *m_vpn, *m_telemetry);
    m_probeTunnel = std::make_unique<ControllerProbeTunnel>(*m_vpn);
    NodeProbeSettings probeSettings;
    // The certificates from the options are added to the configured ones and do not replace them;
    // the API client's list above is put together the same way.
    probeSettings.extraCaCertificates = configuredNodeProbeCaCertificates() + m_options.nodeProbeCaCertificates;
    m_probe = std::make_unique<NodeProbe>(*m_probeTunnel, *m_telemetry, std::move(probeSettings));
    m_flagFiles = std::make_unique<CountryFlagFiles>();
    // The asset check holds a bare pointer, so m_flagFiles has to exist by now and outlive the
    // node service.
    m_nodes = std::make_unique<NodeService>(
        *m_api, *m_vpn, *m_user, *m_countrySettings, *m_countryDetector, *m_probe, *m_pagesOnScreen, *m_analytics,
        *m_secure, *m_aliases, nullptr,
        [flags = m_flagFiles.get()](const QString &asset) { return flags->assetLoads(asset); });
    // The account is passed twice because it fills two separate parameters. The access and points
    // models below do the same.
    m_store = std::make_unique<StoreModel>(*m_api, m_purchases->store(), *m_user, *m_pagesOnScreen, *m_user, m_locale);
    m_access = std::make_unique<AccessModel>(*m_api, *m_user, *m_pagesOnScreen, *m_user, m_locale);
    m_points = std::make_unique<PointsModel>(*m_api, *m_user, *m_user, m_locale);
    m_testFetch = std::make_unique<ApiTestAddressFetch>(*m_api);
    m_internet = std::make_unique<InternetVerifier>(*m_vpn, *m_testFetch);

    // The router and what shows over it.
    m_signIn = std::make_unique<AccountSignIn>(*m_user);
    // Can be made this early, while the page makers are still null, because appRouteTable only
    // captures the reference in its state factories. Nothing is fetched through it until a route's
    // page state is made.
    m_pageMakers = std::make_unique<PageMakersOfRoot>(*this);
    m_routes = std::make_unique<RouteTable>(appRouteTable(*m_pageMakers));
    m_router = std::make_unique<AppRouter>(*m_routes, *m_signIn, m_clock);
    // Without a link the router is left as it was made. With one, it is set before start() loads
    // the view.
    if (m_options.initialLink)
        m_router->setInitialLink(*m_options.initialLink);
    m_rootState = std::make_unique<AppRootState>(*m_router, m_locale, prefs, *m_analytics);
    m_texts = std::make_unique<TextsBridge>(*m_rootState, m_locale, *m_remoteConfig);
    m_theme = std::make_unique<ThemeBridge>(*m_aliases, nullptr);
    // The tray has no menu of its own to rebuild yet; it follows the controller's listeners.
    m_regionUi = std::make_unique<DialogRegionTestUi>(*m_dialogs, *m_router, m_locale, std::function<void()>{});
    m_regions = std::make_unique<RegionSelection>(*m_nodes, *m_vpn, *m_probe, *m_user, *m_regionUi, *m_telemetry,
                                                  *m_pagesOnScreen);
    m_hostAccess = std::make_unique<HostSelectionAccess>(*m_hostSelection, *m_discovery);
    m_repairUi = std::make_unique<DialogRepairUi>(*m_dialogs, m_locale);
    m_repair = std::make_unique<NetworkRepair>(*m_vpn, *m_hostAccess, *m_repairUi, *m_analytics, *m_timers);
    m_launcher = std::make_unique<DesktopUrlLauncher>();
    m_dispatchOwners = std::make_unique<ClientDispatchOwners>(*m_user, *m_repair, m_preferences, m_hosts, *m_analytics,
                                                              *m_dialogs, m_locale, *m_remoteConfig);
    m_actions = std::make_unique<ActionDispatcher>(*m_router, *m_dialogs, m_locale, *m_launcher, *m_dispatchOwners);
    // Plain http pictures only from the backend's own hosts; https from anywhere.
    m_imageStore = std::make_unique<ImageStore>([hosts = m_sharedHosts](const QUrl &url) {
        // The hosts are read at each question, so ones learned or chosen after this constructor
        // count as well. Only host names are compared, in any letter case, so another port on the
        // same host still matches; empty entries are passed over. The lambda shares ownership of
        // the host state and does not depend on this root.
        QStringList known = hosts->peekCandidateHosts();
        known.append(hosts->chosenHost());
        return std::any_of(known.cbegin(), known.cend(), [&url](const QString &host) {
            return !host.isEmpty() && QUrl(host).host().compare(url.host(), Qt::CaseInsensitive) == 0;
        });
    });
    // The adverts: the feed per language, its rotation, and the views that show it.
    m_adsFeed = std::make_unique<ApiAdsFeed>(*m_api);
    m_adAudience = std::make_unique<UserAdAudience>(*m_user);
    m_adRewriter = std::make_unique<WebContentAdRewriter>(m_hosts, m_locale, *m_remoteConfig);
    m_ads = std::make_unique<AdsModel>(*m_adsFeed, m_hosts, m_locale, *m_adAudience, *m_adRewriter, *m_imageStore,
                                       m_clock);
    m_adViewServices = std::make_unique<ClientAdViewServices>(*m_analytics, *m_actions, m_locale, *m_imageStore,
                                                              *m_remoteConfig);
    m_adverts = std::make_unique<AdvertsHost>(*m_ads, *m_adViewServices, &sleepFor);
    // Made ahead of the configuration's consumers, which need its notifications() as an argument.
    m_notifications = std::make_unique<ClientNotifications>(prefs, *m_user, *m_router, *m_actions, m_clock, *m_analytics,
                                                            *m_remoteConfig);

    // The guided tours: their feed follows the configuration, their overlay the router.
    m_tourSource = std::make_unique<ApiTourFeedSource>(*m_api);
    m_tourViewer = std::make_unique<UserTourViewer>(*m_user, *m_pagesOnScreen);
    m_tourPictures = std::make_unique<ImageStoreTourPictures>(*m_imageStore);
    m_tourFeed = std::make_unique<TourFeed>(TourFeed::Collaborators{*m_tourSource, m_hosts, m_locale, *m_tourViewer,
                                                                    *m_tourPictures, prefs, m_clock, *m_remoteConfig});
    // A tour waits while an interstitial advert is open.
    m_tourStage = std::make_unique<RouterTourStage>(*m_router, *m_actions,
                                                    [adverts = m_adverts.get()] { return adverts->openInterstitialCount(); });
    m_tours = std::make_unique<PageTourPresenter>(*m_tourFeed, *m_dialogs, *m_tourStage, *m_tourPictures, m_locale);
    // The presenter learns of each new top page from the router itself; the router was built
    // earlier and has no knowledge of the tours.
    QObject::connect(m_router.get(), &AppRouter::topChanged, m_tours.get(), &PageTourPresenter::topPageChanged);

    // The configuration and translations; the account is their session, and what they reload
    // for the screen waits until the router shows a page.
    m_configEndpoints = std::make_unique<ApiConfigEndpoints>(*m_api);
    // Made ahead of the other page makers because the configuration's consumers below are built
    // with its menus.
    m_menuPages = std::make_unique<MenuPages>(*m_actions, *m_routes, *m_user, m_locale, *m_remoteConfig, *m_tours);
    // The configuration loader and the language switch both get this one object, so a new
    // configuration and a new language reach the same set of services. Something that has to
    // follow either is added here and not in each of them.
    m_configConsumers = std::make_unique<ClientConfigConsumers>(m_hosts, m_notifications->notifications(), *m_analytics,
                                                                *m_secure, *m_telemetry, *m_remoteConfig, *m_nodes, *m_internet,
                                                                m_menuPages->menus(), *m_ads, *m_tourFeed);
    // Comes before the loader and the language switch, since both are built with it.
    m_translations = std::make_unique<TranslationLoader>(m_locale, *m_configEndpoints, m_hosts, *m_user, m_clock);
    m_config = std::make_unique<ConfigLoader>(*m_configEndpoints, *m_remoteConfig, m_hosts, m_locale, *m_translations, *m_pagesOnScreen,
                                              *m_configConsumers, prefs, m_clock, *m_secure);
    m_language = std::make_unique<LanguageSwitch>(m_locale, *m_translations, *m_config, *m_configConsumers, prefs,
                                                  *m_analytics, *m_telemetry);

    // The desktop, the pages and what runs around them.
    m_updateHost = std::make_unique<ClientUpdateHost>(*m_pagesOnScreen, *m_config, *m_analytics);
    // Has to come before the account follow-up, the home page and the about pages, which are all
    // built with its updates().
    m_desktop = std::make_unique<DesktopShell>(*m_vpn, *m_nodes, m_locale, *m_updateHost, *m_dialogs, &exitEventLoop,
                                               *m_aliases, *m_remoteConfig);
    m_incomingLinks = std::make_unique<IncomingLinkHandler>(*m_router, *m_actions, *m_remoteConfig, &sleepFor);
    // Its roles() are the one set of start-up steps in use: the start page, the host recheck, the
    // backend switch and startupWork() all take them from here.
    m_startupWork = std::make_unique<ServiceStartupWork>(ServiceStartupWork::Services{
        m_hosts, *m_hostSelection, *m_discovery, *m_api, *m_vpn, *m_dialogs, *m_incomingLinks, *m_user, *m_nodes,
        *m_access, *m_config, *m_translations, prefs, m_notifications->notifications(), m_locale, *m_repair, *m_theme,
        m_clock});
    m_startPages = std::make_unique<StartPageMaker>(m_startupWork->roles(), *m_dialogs, *m_router, m_locale, *m_secure,
                                                    *m_aliases);
    // One recheck object serves the page frame, the home page's hosts and the resume work.
    m_hostRecheck =
        std::make_unique<HostRecheck>(HostRecheck::Roles::of(m_startupWork->roles()), m_hosts, *m_dialogs, *m_router, prefs, m_locale, *m_secure);
    m_pageFrame = std::make_unique<PageFrameState>(m_hosts, *m_hostRecheck);
    m_accountFollowUp = std::make_unique<ServiceAccountFollowUp>(ServiceAccountFollowUp::Services{
        *m_config, *m_access, *m_nodes, *m_analytics, prefs, *m_countrySettings, *m_countryDetector, *m_adverts,
        m_desktop->updates()});
    // Whether the store is a keyring is asked each time the page needs it, not now:
    // registerServices can still move the store to another account after this constructor.
    m_accountPages = std::make_unique<AccountPages>(
        *m_api, *m_user, *m_identity, *m_router, *m_dialogs, *m_accountFollowUp, m_locale,
        [store = m_secure.get()] { return store->isKeyring(); }, *m_clipboard, *m_secure, *m_nodes, *m_store, *m_tours,
        *m_remoteConfig);
    m_homeHosts = std::make_unique<HostStateHomeHosts>(m_hosts, *m_hostRecheck);
    m_homePages = std::make_unique<HomeScreenServices>(HomeScreenServices::Services{
        *m_vpn, *m_user, *m_nodes, *m_regions, *m_internet, *m_homeHosts, *m_analytics, prefs, *m_config, *m_dialogs,
        *m_router, m_desktop->updates(), m_locale, *m_telemetry, m_menuPages->menus(), *m_secure, *m_actions,
        *m_adverts, *m_tours, *m_snackBar});
    m_nodePages = std::make_unique<NodePageServices>(NodePageServices::Services{
        *m_nodes, *m_user, *m_access, m_locale, *m_countrySettings, *m_config, *m_router, *m_dialogs, *m_analytics,
        *m_regions, *m_flagFiles, *m_actions, *m_tours});
    m_countryNames = std::make_unique<CountryNames>();
    m_settingsPages = std::make_unique<SettingsPages>(SettingsPages::Services{
        *m_vpn, *m_language, m_locale, *m_countrySettings, *m_countryDetector, *m_countryNames, *m_flagFiles, prefs,
        *m_dialogs, *m_snackBar, *m_actions, *m_analytics, *m_tours, *m_remoteConfig});
    m_accountForm = std::make_unique<AccountForm>(*m_remoteConfig);
    // Links tapped in remote HTML are outside text: web and mail links only.
    m_webContent = std::make_unique<WebContentBridge>(
        *m_theme, m_imageStore.get(),
        WebContentBridge::Links{[actions = m_actions.get()](const QString &link) {
                                    LinkOptions options;
                                    options.origin = LinkOrigin::Outside;
                                    startDetached(discardResult(actions->openLink(link, std::move(options))));
                                }});
    m_qrSaver = std::make_unique<QrImageSaver>(&defaultImageFolder, *m_dialogs, *m_snackBar, *m_analytics, m_locale);
    m_waitClock = std::make_unique<SystemClock>(m_clock);
    // The language is read from the client at each call, so a switch made after this point is
    // seen.
    m_sharePages = std::make_unique<SharePages>(
        &writeSystemClipboard, *m_snackBar, m_locale,
        SharePages::PointsServices{*m_user, *m_points, *m_store, *m_access, *m_config, *m_dialogs, *m_router,
                                   *m_actions, *m_analytics, *m_waitClock, *m_tours, *m_adverts,
                                   [api = m_api.get()] { return api->language(); }});
    m_shareActions = std::make_unique<ShareActions>(
        *m_qrSaver, &writeSystemClipboard, [](const QUrl &folder) { return QDesktopServices::openUrl(folder); },
        &defaultShareFolder, *m_dialogs, *m_snackBar, *m_analytics, m_locale);
    m_diagnostics = std::make_unique<ServiceDiagnosticsSources>(*m_user, m_hosts, *m_api, *m_identity);
    m_backendSwitch = std::make_unique<BackendSwitch>(m_startupWork->roles(), m_hosts, *m_dialogs, *m_router,
                                                      m_locale, *m_secure, *m_remoteConfig);
    m_diagnosticsHosts = std::make_unique<ServiceDiagnosticsHosts>(m_hosts, *m_hostSelection);
    m_tunnelVersion = std::make_unique<ControllerTunnelVersion>(*m_vpn);
    m_launchParameters = std::make_unique<StartupLaunchParameters>();
    m_aboutPages = std::make_unique<AboutPages>(
        m_desktop->updates(), *m_analytics, *m_remoteConfig, m_locale,
        AboutPages::Panel{DiagnosticsPanelState::Ports{*m_diagnostics, *m_diagnosticsHosts, *m_tunnelVersion,
                                                       *m_launchParameters, &writeSystemClipboard, *m_snackBar,
                                                       *m_waitClock},
                          *m_backendSwitch, *m_dialogs});
    m_pendingPurchases = std::make_unique<PendingTransactionBook>(*m_secure, m_clock);
    m_purchaseFeedback = std::make_unique<DialogPurchaseFeedback>(*m_dialogs, *m_router, m_locale);
    m_purchaseEvents = std::make_unique<AnalyticsEventLog>(*m_analytics);
    // Takes no updates on its own account: connectServices decides when it listens, by the state
    // of the signed-in user.
    m_purchaseUpdates = std::make_unique<PurchaseUpdateHandler>(m_purchases->store(), *m_store, *m_pendingPurchases,
                                                                *m_user, *m_purchaseFeedback, *m_purchaseEvents, m_locale);
    // Until the purchase service has answered, lastAnswer() is empty and counts as false, so a
    // purchase is offered only on a definite yes. It is read at each call, and a later answer
    // therefore takes effect without rebuilding the pages.
    m_storePages = std::make_unique<StorePages>(StorePages::Services{
        *m_store, *m_access, *m_user, *m_router, *m_dialogs, *m_launcher, *m_analytics, m_locale, m_clock, *m_config,
        *m_actions, m_locale, *m_snackBar, &writeSystemClipboard, m_purchases->store(), *m_purchaseUpdates, *m_tours,
        [purchases = m_purchases.get()] { return purchases->lastAnswer().value_or(false); }});
    m_contentSource = std::make_unique<ApiContentFeedSource>(*m_api);
    // appWord and channel go in as functions and not as values, because the saved brand is loaded
    // only later, in registerServices. Pictures are fetched ahead in detached tasks, so a feed
    // does not wait for them.
    m_contentFeeds = std::make_unique<ContentFeeds>(ContentFeeds::Environment{
        *m_contentSource, m_hosts, *m_user, m_clock, &appWord, &channel,
        [config = m_remoteConfig.get()](const QString &key) { return config->value(key); },
        [images = m_imageStore.get()](const QUrl &url) { startDetached(images->precache(url)); }});
    m_contentLinks = std::make_unique<DispatcherContentLinks>(*m_actions);
    m_sitesSettings = std::make_unique<PreferenceSitesSettings>(prefs, *m_analytics);
    m_webPages = std::make_unique<WebPages>(WebPages::Services{*m_contentFeeds, m_locale, *m_contentLinks,
                                                               *m_sitesSettings, *m_router,
                                                               [config = m_remoteConfig.get()](const QString &key) {
                                                                   return config->value(key);
                                                               }});
    m_resumeWork = std::make_unique<ClientResumeWork>(ClientResumeWork::Services{
        *m_router, prefs, m_clock, *m_vpn, m_hosts, *m_hostRecheck, *m_discovery, *m_user, *m_config, *m_analytics,
        *m_homePages, *m_adverts});
    m_resume = std::make_unique<ResumeHandler>(*m_resumeWork);

    // Comes last because it copies bare pointers out of many members; any earlier, some of them
    // would still be null.
    connectServices();
}

// Runs once, from the constructor; a second run would connect everything twice, as Qt does not
// merge repeated lambda connections. Qt drops a connection when its sender or its context object
// is destroyed. Other objects that a lambda captures are not covered by this, so they must live as
// long as the connection can fire.
void AppServices::connectServices()
{
    // The purchase updates are taken while an account is signed in; the service holds
    // unfinished ones until then.
    UserModel *account = m_user.get();
    PurchaseUpdateHandler *purchaseUpdates = m_purchaseUpdates.get();
    // Runs at every change of the account, even when its validity stays the same, so listen() and
    // stop() have to bear being called again in the state they are already in.
    auto followAccount = [account, purchaseUpdates] {
        if (account->isAccountValid())
            purchaseUpdates->listen();
        else
            purchaseUpdates->stop();
    };
    QObject::connect(account, &UserModel::changed, purchaseUpdates, followAccount);
    // The signal reports only later changes, so the state at this moment has to be applied by
    // hand.
    followAccount();
    // Old purchase records go once the start-up is through, by the one keeper of the records
    // (a second writer could write over a record made meanwhile).
    PendingTransactionBook *pendingPurchases = m_pendingPurchases.get();
    AppRouter *startRouter = m_router.get();
    // The signal tells only that the value changed, so the handler reads it and does nothing when
    // it became false. The pruning is detached: nothing in the start-up waits for it.
    QObject::connect(startRouter, &AppRouter::startupCompletedChanged, pendingPurchases, [startRouter, pendingPurchases] {
        if (startRouter->startupCompleted())
            startDetached(pendingPurchases->prune());
    });

    // The page stack, for the services built before the router.
    PageOnScreen *pagesOnScreen = m_pagesOnScreen.get();
    AppRouter *router = m_router.get();
    // Services such as the tunnel controller and the account were built before the router and hold
    // PageOnScreen in its place. It is brought up to date here at each change of the stack, so
    // they can ask about the page without knowing the router.
    QObject::connect(router, &AppRouter::stackChanged, router,
                     [pagesOnScreen, router] { pagesOnScreen->setPageOnScreen(router->hasMountedPage()); });

    // The countries the records carry.
    AnalyticsService *analytics = m_analytics.get();
    Telemetry *telemetry = m_telemetry.get();
    CountrySettings *countries = m_countrySettings.get();
    QObject::connect(countries, &CountrySettings::reportedCountryChanged, countries,
                     [analytics, telemetry](const QString &name, const QString &code) {
                         // Both recorders get the same name and code, so events and telemetry
                         // agree on the country.
                         analytics->setDefaultEventParameters({{name, code}});
                         telemetry->setAttributes({{name, code}});
                     });
    // A manual country makes the node list of every language due again.
    HostState *hosts = &m_hosts;
    QObject::connect(countries, &CountrySettings::nodeListOutdated, countries, [hosts, clock = m_clock] {
        MarkFetchedOptions stale;
        stale.allLanguages = true;
        hosts->freshness().markFetched(*hosts, QStringLiteral("node_list"), clock(), stale);
    });

    // The node state and the account ask each other: the node service tells the account whether
    // a list exists and the region test what to retest; the account asks for checks.
    UserModel *user = m_user.get();
    // The node service is built with the account and the region selection with the node service,
    // so the way back cannot go through their constructors. Signals carry it, and no object needs
    // a reference to one made after it.
    NodeService *nodes = m_nodes.get();
    RegionSelection *regions = m_regions.get();
    QObject::connect(nodes, &NodeService::nodeListChanged, user,
                     [user, nodes] { user->setNodeListPresent(nodes->hasNodeList()); });
    // The check is started and not awaited, because a signal handler cannot wait for a task; the
    // account gets no answer from here.
    QObject::connect(user, &UserModel::selectionCheckDue, nodes, [nodes](bool retest, bool clearWhenEmpty) {
        startDetached(nodes->revalidateSelection(retest, clearWhenEmpty));
    });
    QObject::connect(nodes, &NodeService::regionRetestDue, nodes,
                     [regions](const QString &type, const QString &region, const QList<NodePtr> &candidates) {
                         startDetached(regions->retestRegionSilently(type, region, candidates));
                     });
    // The texts' {{uid}} and {{name}} follow the account's record.
    LocaleModel *locale = &m_locale;
    QObject::connect(user, &UserModel::recordChanged, user,
                     [locale, user] { locale->setSignedInUser(user->userId(), user->userName()); });
    // The menus' audience rules follow the user's type.
    MenuModel *menus = &m_menuPages->menus();
    // The last type is kept behind a shared pointer because it has to survive between calls and a
    // lambda's own copies are read-only. It starts empty: a first change to type A stores A and
    // builds the menus, further changes with type A return early, and a change to type B builds
    // them again.
    QObject::connect(user, &UserModel::changed, menus, [menus, user, type = std::make_shared<QString>()] {
        const QString now = user->userTypeOf();
        if (now == *type)
            return;
        *type = now;
        // The new type is stored before this call, so a change signalled from inside it returns at
        // the comparison above and does not build a second time.
        menus->buildHomeMenus();
    });
    // Sign-out resets the access model here and the store and points models further down, so that
    // the next account does not begin with the state of the last one.
    QObject::connect(user, &UserModel::signedOut, m_access.get(), &AccessModel::resetAccessModel);
    // The adverts' audience follows the user: the rotation pre-caches for the new type, and
    // banners whose audience no longer holds end.
    AdsModel *ads = m_ads.get();
    QObject::connect(user, &UserModel::userTypeChanged, ads, [ads] { ads->precacheAdMedia(); });
    // Follows every change of the account, whereas fetching the media ahead, one line up, is tied
    // to a change of type alone.
    QObject::connect(user, &UserModel::changed, ads, &AdsModel::notifyAudienceChanged);
    // New adverts of the current language: the screens build again.
    QObject::connect(ads, &AdsModel::adsChanged, locale, &LocaleModel::notifyListeners);
    // The start-up completes only once the privacy policy is agreed: then the launch advert.
    AdvertsHost *adverts = m_adverts.get();
    QObject::connect(router, &AppRouter::startupCompletedChanged, adverts, [router, adverts] {
        if (router->startupCompleted())
            startDetached(adverts->showLaunchInterstitial());
    });
    QObject::connect(user, &UserModel::signedOut, m_store.get(), &StoreModel::resetStoreModel);
    QObject::connect(user, &UserModel::signedOut, m_points.get(), &PointsModel::clearHistory);
    // Shown without waiting: the load goes on.
    DialogHost *dialogs = m_dialogs.get();
    QObject::connect(m_store.get(), &StoreModel::productsQueryFailed, m_store.get(),
                     [pagesOnScreen, dialogs, locale](const QString &message) {
                         // With no page on screen the message is dropped; it is not kept for
                         // later.
                         if (pagesOnScreen->pageOnScreen())
                             dialogs->open(buildProductsErrorDialog(*locale, message));
                     });

    // The window title follows every change of the texts.
    QObject::connect(locale, &LocaleModel::changed, m_rootState.get(), &AppRootState::notifyLocaleChanged);
    // An answer announced a newer configuration: fetch it, trusting the stamps.
    ConfigLoader *config = m_config.get();
    // The client can outlive this root, so the connection has the root state as its context. It
    // ends with that object and cannot reach the configuration loader from a client kept by the
    // locator.
    QObject::connect(m_api.get(), &ApiClient::configurationOutdated, m_rootState.get(),
                     [config] { startDetached(config->refreshWithServerStamps()); });

    ResumeHandler *resume = m_resume.get();
    // Without a GUI application the services can still be constructed; changes of the
    // application's state are then not followed.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::applicationStateChanged, resume,
                         &ResumeHandler::onApplicationStateChanged);
    // The host search is retried from the first home page on while no host is chosen.
    auto homeSeen = std::make_shared<bool>(false);
    // The flag is shared because it has to outlast this function and change between calls. Other
    // pages are ignored, the first arrival at home sets the flag and starts the timer, and each
    // later arrival returns at once.
    QObject::connect(router, &AppRouter::topChanged, resume, [resume, homeSeen](const QString &, const QString &name) {
        if (*homeSeen || name != routeName(RouteId::Home))
            return;
        *homeSeen = true;
        resume->startDomainRetryTimer();
    });
    // Dialog texts come from translations and the backend: they open what outside text may.
    ActionDispatcher *actions = m_actions.get();
    // Accepts routes as well as links, unlike the handler for web content, but marks both as
    // coming from outside.
    QObject::connect(dialogs, &DialogHost::linkActivated, dialogs, [actions](const QString &link) {
        LinkOptions options;
        options.origin = LinkOrigin::Outside;
        startDetached(discardResult(actions->openLinkOrRoute(link, std::move(options))));
    });
}

AppServices::~AppServices()
{
    // The engine belongs to the application object and would otherwise outlive this root, while
    // its QML objects use the services directly. It has to be gone before the members are
    // destroyed, which happens after this body.
    detachRootView();
    m_config->stopRefreshTimer();
    // The services awaiting the client end with this root, and the locator may keep the client
    // beyond it: no request of it may resume them from here on.
    m_api->stopRequests();
}

// Refers into the pair this root shares, so the reference must not be kept beyond it.
AnalyticsBackend &AppServices::analyticsBackend()
{
    return m_analyticsPair->backend;
}

StartupWork AppServices::startupWork()
{
    return m_startupWork->roles();
}

// An empty answer is passed on as it is, so a caller can tell "not known yet" from "no". The store
// pages, by contrast, treat both as no.
std::optional<bool> AppServices::iapStoreEnabled() const
{
    return m_purchases->lastAnswer();
}

QCoro::Task<> AppServices::collectDeviceInfo()
{
    // The vx:: is needed: inside the class the plain name finds this method and not the free
    // function. The sources are passed in a temporary, which lives until the co_await has
    // finished.
    co_await vx::collectDeviceInfo(DeviceInfoSources{*m_identity, *m_countrySettings, m_hosts, *m_preferences, m_locale,
                                                     m_vpn.get(), *m_purchases, *m_analytics, *m_secure, *m_telemetry});
}

// The order is fixed by what each step reads: the loggers come first, then the preferences, the
// brand saved in them and the secure store that follows the brand. Only after that are the
// remaining services registered and awaited, and the models read their saved state last.
QCoro::Task<> AppServices::registerServices()
{
    ServiceLocator &locator = ServiceLocator::instance();
    // The locator is one for the whole process, so a second call, or a second root, registers
    // types it already holds.
    locator.setAllowReassignment(true);

    // Without a support directory the loggers fall back to the temporary folder.
    createLoggers(supportDirectory(), m_options.logFileName);

    logMessage(QStringLiteral("----------PROD LOGS----------"));
    logDebug(QStringLiteral("----------DEBUG LOGS----------"));
    logMessage(QStringLiteral("SDpgc"));

    // Awaited by itself, ahead of the others, because the brand is read from this store just
    // below.
    co_await registerPreferenceStore(m_preferences);
    logMessage(QStringLiteral("RSc"));
    const std::shared_ptr<PreferenceStore> store = m_preferences;
    loadBrandPreferences({store->get(pref::app), store->value(pref::isChannelAndSourceReset)});
    // The saved app word is known now: the secure store moves to its account.
    m_secure->appWordChanged();

    locator.registerSingletonAsync<PackageInfo>(&queryPackageInfo);
    locator.registerSingleton<ApiClient>(m_api);
    locator.registerSingleton<VpnController>(m_vpn);
    // The service exists since the constructor; this factory only starts it. The type list at the
    // end names what must be ready beforehand, here the package information.
    locator.registerSingletonAsync<AnalyticsService>(
        [analytics = m_analytics.get()] { return startAnalyticsService(*analytics); }, {typeid(PackageInfo)});
    locator.registerSingletonAsync<TelemetryAgent>(&createTelemetryAgent, {typeid(PreferenceStore)});

    // These waits only write log lines and are not needed for progress; the start-up itself waits
    // at allReady() below.
    startDetached(awaitServiceReady(QStringLiteral("PS"), typeid(PreferenceStore)));
    startDetached(awaitServiceReady(QStringLiteral("PI"), typeid(PackageInfo)));
    startDetached(awaitServiceReady(QStringLiteral("A"), typeid(AnalyticsService)));
    // The secure store is ready once it follows the saved app word.
    logMessage(QStringLiteral("ir FSS"));
    startDetached(awaitServiceReady(QStringLiteral("NRA"), typeid(TelemetryAgent)));

    co_await locator.allReady();
    logMessage(QStringLiteral("Iarc"));
    // A second call registers the services again but leaves the models as they are, since reading
    // the stores once more could replace state changed since. There is no co_await between this
    // check and setting the flag, so two overlapping calls on the same thread cannot both get past
    // it.
    if (m_storesRead)
        co_return;
    m_storesRead = true;
    // What the services keep in the stores, read now that the stores follow the saved brand.
    startDetached(m_user->load());
    // The account's load was only started above and may still be waiting, so the node service
    // cannot count on the account's record being there.
    m_nodes->load();
    m_language->applySavedLanguage();
}

// One try block covers every step: an exception ends the start-up, is logged and is sent as an
// analytics event. It is not thrown on, so the caller sees a normal end in both cases. The
// coroutine uses the root's members throughout, so the root must live until it has finished.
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
        // A late or failed read does not end the start-up: the error's text is kept, logged below,
        // and the next step follows. Without this inner block the exception would reach the outer
        // one and the view would not be loaded.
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
        // A QCoro task begins at once, so the work is already under way up to its first wait. The
        // task is kept and awaited at the end of the try block, which lets its errors reach the
        // catch block instead of being lost.
        QCoro::Task<> deviceInfo = collectDeviceInfo();
        logDebug(QStringLiteral("App context init"));

        // Both tunnel steps are awaited before the window is set up, so the view is loaded against
        // a status that has been refreshed. If either throws, no view is loaded.
        co_await m_vpn->initTunnel();
        co_await m_vpn->refreshTunnelStatus(m_vpn->tunneled(), true, false);
        logDebug(QStringLiteral("Tunnel Init"));
        // The notifications' start (the session bus, the server's answer, the launching tap)
        // follows the root view's first frame: see below.

        QString windowError;
        // A failure here is not fatal either: its text is kept for the log and the view is still
        // loaded.
        try {
            m_desktop->setUpWindow();
        } catch (...) {
            windowError = describeCurrentException();
        }
        // A null string means that nothing was thrown; an empty string that is not null would
        // still be logged.
        if (!windowError.isNull())
            logDebug(QStringLiteral("window set-up failed: ") + windowError);
        logDebug(QStringLiteral("Window set up"));

        logMessage(QStringLiteral("Str()"));
        runRootApp();
        LocalNotifications &notifications = m_notifications->notifications();
        // constFirst() needs a list that is not empty. runRootApp() ensures it: it throws when
        // loading gives no root object and returns early only when there already is one.
        afterFirstFrame(qobject_cast<QWindow *>(m_engine->rootObjects().constFirst()), &notifications,
                        [&notifications] { startDetached(initNotificationsThenLaunch(notifications)); });
        logMessage(QStringLiteral("r()e"));
        // Awaited only now, so a slow device identifier delays the end of this method but not the
        // view.
        co_await std::move(deviceInfo);
    } catch (...) {
        const QString reason = describeCurrentException();
        logMessage(reason);
        logDebug(reason);
        m_analytics->logEvent(QString::fromLatin1(kEventAppInitError), {{QStringLiteral("reason"), reason}});
    }
}

// The window is shown before the link is handled, so that what the link opens appears in a visible
// window. The handling itself is detached, and the caller does not learn its outcome.
void AppServices::receiveLink(const QUrl &link)
{
    m_desktop->window().showWindow();
    startDetached(m_incomingLinks->receive(link));
}

// Has to run before the engine loads a view, because the view's singletons are looked up among the
// instances provided here. The vx:: picks the free function of the same name, as this method would
// otherwise hide it.
void AppServices::prepareQmlEngine(QQmlEngine &engine)
{
    vx::prepareQmlEngine(engine,
                         QmlInstances{*m_router, *m_dialogs, *m_rootState, *m_texts, *m_theme, *m_pageFrame, m_locale,
                                      *m_snackBar, *m_qrSaver, *m_shareActions, *m_adverts, *m_webContent,
                                      *m_accountForm});
    // The four names below must be the same as those in the create() functions near the end of the
    // file, which find the objects by them.
    provideQmlInstance(engine, "UserModel", m_user.get());
    provideQmlInstance(engine, "NodeService", m_nodes.get());
    provideQmlInstance(engine, "StoreModel", m_store.get());
    provideQmlInstance(engine, "AccessModel", m_access.get());
}

// Can be called again: with a view attached it returns without doing anything. On failure it
// throws and leaves m_engine unset, so a later call starts from the beginning.
void AppServices::runRootApp()
{
    ensureUiBinding();
    if (rootViewAttached())
        return;
    // The application object owns the engine, whether it was handed over or is made here.
    QQmlApplicationEngine *engine = m_options.rootEngine ? m_options.rootEngine.release() : new QQmlApplicationEngine;
    // An engine from the options is released above, so it serves once; a call after
    // detachRootView() makes a new one.
    engine->setParent(QCoreApplication::instance());
    prepareQmlEngine(*engine);
    decodeFirstFrameImages(*engine);
    // load() reports no error to its caller: a view that could not be created shows only as an
    // empty list of root objects, which is checked next.
    engine->load(m_options.rootView);
    if (engine->rootObjects().isEmpty()) {
        // m_engine is not set yet, so detachRootView() would not find this engine, and the
        // application object would keep it until the program ends.
        delete engine;
        throw std::runtime_error("root view failed to load");
    }
    m_engine = engine;
    auto *window = qobject_cast<QWindow *>(engine->rootObjects().constFirst());
    m_desktop->attachWindow(window);
    // Read while the start page waits on the backend, not when the start-up hands over to home.
    afterFirstFrame(window, engine, [engine] {
        // The home view is the same constant that the route table uses for the home route, so what
        // is read ahead is what the router will ask for.
        readViewsAhead(*engine, {QUrl(QString::fromLatin1(kHomePageView)), QUrl(QString::fromLatin1(kControlsFrameView))});
    });
}

void AppServices::decodeFirstFrameImages(QQmlEngine &engine)
{
    // Decoded now, while the engine's thread may still be reading the views, rather than in the
    // middle of creating them; the provider keeps them for the view.
    AssetImageProvider *assets = AssetImageProvider::of(&engine);
    // Without the provider on this engine nothing is decoded ahead, and the pictures are left to
    // the view. This is why the method is called after prepareQmlEngine() and, to be of use,
    // before load().
    if (!assets)
        return;
    const QLatin1String resources("qrc:/");
    for (const QString &asset : StartupPageState::firstFrameImages()) {
        // The provider's names have no scheme, so the five characters of "qrc:/" are cut off:
        // "qrc:/img/a.png" is asked for as "img/a.png". A picture that the theme resolves to a
        // place outside the resources is skipped.
        const QString url = m_theme->futureAsset(asset, m_theme->aliasRevision());
        if (url.startsWith(resources))
            assets->image(url.mid(resources.size()));
    }
}

// An engine alone is not enough, as it may have no root object. After detachRootView() this is
// false again, so the view can be loaded anew.
bool AppServices::rootViewAttached() const
{
    return m_engine && !m_engine->rootObjects().isEmpty();
}

void AppServices::detachRootView()
{
    // Deleted at once and not with deleteLater(), so the QML objects are gone when this returns
    // and the destructor can go on to the services they use. Deleting null does nothing, which
    // covers a root that had no view.
    delete m_engine.data();
    m_engine = nullptr;
}

// The QML engine calls such a create() function when it needs the singleton. This one and the
// three below give the root's own object, found under the name prepareQmlEngine() registered, so
// QML and C++ work on the same state and no second model is made.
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

// The handler captures no pointer to the root and watches the analytics service through a
// QPointer, so it can be called after the root is gone. From then on an error is only logged and
// no event is sent.
UncaughtErrorHandler AppServices::uncaughtErrorHandler() const
{
    return [analytics = QPointer<AnalyticsService>(m_analytics.get())](const QString &error) {
        logDebug(error);
        if (analytics)
            analytics->logEvent(QString::fromLatin1(kEventAppAsyncError), {{QStringLiteral("reason"), error}});
    };
}

} // namespace vx
