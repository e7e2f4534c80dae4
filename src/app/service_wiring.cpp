/*
 * Connects the client's services to each other: it builds the configuration services and the
 * domain models, and fills the hooks through which the router, tunnel, host and probe code asks
 * for them. installServiceHooks must run before configServices is used. It may run again, which
 * replaces the configuration services and parks the old ones. The models differ: domainModels
 * builds them once, at first use, and keeps them. The hooks look their service up at each call
 * instead of holding it, so it can be built or replaced later.
 */
#include "app/service_wiring.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "api/country_settings.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "app/app_root_state.h"
#include "app/app_router.h"
#include "app/device_logged_out_dialog.h"
#include "app/dialog_host.h"
#include "app/products_error_dialog.h"
#include "app/service_registration.h"
#include "config/config_endpoints.h"
#include "config/config_loader.h"
#include "config/language_switch.h"
#include "config/translation_loader.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "core/page_presence.h"
#include "core/remote_config.h"
#include "core/service_locator.h"
#include "core/session.h"
#include "core/telemetry_agent.h"
#include "core/translation.h"
#include "platform/analytics_service.h"
#include "platform/in_app_purchase.h"
#include "platform/preference_store.h"
#include "store/access_model.h"
#include "store/store_model.h"
#include "vpn/node_probe.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"
#include "vpn/vpn_seams.h"

#include <QJSEngine>
#include <QPointer>

#include <stdexcept>
#include <utility>
#include <vector>

namespace vx {

namespace {

// The endpoints of the client registered at the time of the call.
class RegisteredEndpoints : public ConfigEndpoints
{
public:
    QCoro::Task<QJsonObject> fetchConfigurations(QString host, std::optional<bool> fallBackToCache,
                                                 QString state) override
    {
        // The lookup runs inside the coroutine, so a missing client reaches the caller as an
        // exception from the awaited task.
        co_return co_await client().fetchConfigurations(host, fallBackToCache, state);
    }

    QCoro::Task<QVariantMap> fetchTranslations(QString lang) override
    {
        co_return co_await client().fetchTranslations(lang);
    }

private:
    static ApiClient &client()
    {
        ApiClient *registered = apiClient();
        if (!registered)
            throw std::runtime_error("API client not registered");
        return *registered;
    }
};

// Configuration work that reloads what a page shows waits until the router shows one.
class RouterPages : public PagePresence
{
public:
    bool pageOnScreen() const override { return !AppRouter::instance()->stack().isEmpty(); }
};

// The user model's session, asked for at each call: the models are built at their first use,
// which may come after the configuration services.
class ModelsSession : public Session
{
public:
    QString token() const override { return domainModels().user().token(); }
    QString userId() const override { return domainModels().user().userId(); }
    QString userName() const override { return domainModels().user().userName(); }
    bool isAccountValid() const override { return domainModels().user().isAccountValid(); }
    bool endsSession(std::exception_ptr error) override { return domainModels().user().endsSession(error); }
    QCoro::Task<> endSessionAfterDeviceLoggedOut() override
    {
        return domainModels().user().endSessionAfterDeviceLoggedOut();
    }
};

// These overrides return nothing that could be awaited, so work that is a task gets detached and
// the configuration code goes on without its result.
class ServiceConsumers : public ConfigConsumers
{
public:
    void applyHubLists() override { startDetached(applyConfiguredHubLists()); }
    void applySessionTimeout() override
    {
        if (AnalyticsService *service = analytics())
            service->applySessionTimeout();
    }
    void refreshRegionNames(const QString &lang) override
    {
        startDetached(domainModels().nodes().refreshRegionNames(lang));
    }
    void setTelemetryLogEvents(const QVariantMap &events) override { telemetryLogEvents() = events; }
    // The qualifier is needed: inside this class the bare name finds the member itself, not the
    // free function.
    void initTelemetryAgent(const QString &token) override { startDetached(vx::initTelemetryAgent(token)); }
};

// Earlier configuration services stay alive: tasks they started may still run.
std::vector<std::unique_ptr<ConfigServices>> &retiredConfigServices()
{
    static std::vector<std::unique_ptr<ConfigServices>> retired;
    return retired;
}

// Empty until buildConfigServices finishes, and again while it replaces the services, because the
// old pointer is moved out first. configServices throws in that state.
std::unique_ptr<ConfigServices> &currentConfigServices()
{
    static std::unique_ptr<ConfigServices> current;
    return current;
}

void buildConfigServices()
{
    if (auto &current = currentConfigServices()) {
        // Without this the parked loader's timer could keep refreshing next to the new one.
        current->config->stopRefreshTimer();
        retiredConfigServices().push_back(std::move(current));
    }
    auto services = std::make_unique<ConfigServices>();
    LocaleModel &locale = LocaleModel::instance();
    PreferenceStore &prefs = preferences();
    // The four adapters come first because the objects below take references to them. Each is held
    // by pointer, so its address stays the same when the bundle itself changes hands.
    services->endpoints = std::make_unique<RegisteredEndpoints>();
    services->screen = std::make_unique<RouterPages>();
    services->session = std::make_unique<ModelsSession>();
    services->consumers = std::make_unique<ServiceConsumers>();
    services->translations = std::make_unique<TranslationLoader>(locale, *services->endpoints, *services->session);
    services->config = std::make_unique<ConfigLoader>(*services->endpoints, HostState::instance(), locale,
                                                      *services->translations, *services->screen,
                                                      *services->consumers, prefs);
    // AnalyticsService has to be registered by now, since the next statement dereferences it.
    services->analytics = ServiceLocator::instance().get<AnalyticsService>();
    services->language = std::make_unique<LanguageSwitch>(locale, *services->translations, *services->config,
                                                          *services->consumers, prefs, *services->analytics);
    // Runs before the bundle is published, so nothing called from here may use configServices.
    services->language->applySavedLanguage();
    // This hands over a bare pointer. The session behind it survives a rebuild because old bundles
    // are parked, not destroyed.
    locale.setSession(services->session.get());
    currentConfigServices() = std::move(services);
}

void installConfigHooks()
{
    // The window title follows every change of the texts.
    QObject::connect(&LocaleModel::instance(), &LocaleModel::changed, AppRootState::instance(),
                     &AppRootState::notifyLocaleChanged, Qt::UniqueConnection);
    // The countries the records carry, once per settings object.
    static QPointer<CountrySettings> connectedCountries;
    // Qt's unique connections do not work with lambdas, so the last connected object is remembered
    // instead. QPointer turns null when that object is destroyed, so new settings at the same
    // address still get connected.
    if (connectedCountries != &countrySettings()) {
        connectedCountries = &countrySettings();
        QObject::connect(&countrySettings(), &CountrySettings::reportedCountryChanged, &countrySettings(),
                         [](const QString &name, const QString &code) {
                             if (AnalyticsService *service = analytics())
                                 service->setDefaultEventParameters({{name, code}});
                             setTelemetryAttributes({{name, code}});
                         });
    }
}

void installRootHooks()
{
    AppRootSeams &seams = appRootSeams();
    seams.appDisplayName = [] { return LocaleModel::instance().appDisplayName(); };
    // The frame's locale name: "en", "zh_Hans".
    seams.currentLocale = [] {
        const QString lang = LocaleModel::instance().language();
        const QStringList parts = lang.split(QLatin1Char('_'));
        // Only a two-part code is rewritten: "zh_hans" gives "zh_Hans". "en", "zh_" and
        // "zh_hans_cn" come back unchanged, and letters after the first keep their case.
        if (parts.size() != 2 || parts.at(1).isEmpty())
            return lang;
        return parts.at(0) + QLatin1Char('_') + parts.at(1).left(1).toUpper() + parts.at(1).mid(1);
    };
}

void installApiHooks()
{
    // Once per client: a later registration replaces the client.
    static QPointer<ApiClient> connected;
    ApiClient *client = apiClient();
    // With no client nothing is remembered, so a later call can still connect one.
    if (!client || client == connected)
        return;
    connected = client;
    // The handler asks for the services when the signal arrives, so it refreshes the current
    // loader and not one parked since the connection was made.
    QObject::connect(client, &ApiClient::configurationOutdated, client,
                     [] { startDetached(configServices().config->refreshWithServerStamps()); });
}

void installTunnelHooks()
{
    VpnSeams &seams = vpnSeams();
    seams.deviceInfo = [] { return TunnelDevice{deviceName(), deviceBrand(), deviceModelId(), deviceId()}; };
    seams.ipDetailsLookupFailed = [] { return countrySettings().ipDetailsLookupFailed(); };
    seams.setIpDetailsLookupFailed = [](bool failed) { countrySettings().setIpDetailsLookupFailed(failed); };
    seams.isAutoCountry = [] { return countrySettings().isAutoCountry(); };
    seams.setDetectedCountry = [](const QString &code) { countrySettings().setDetectedCountry(code); };
    seams.setManualCountry = [](const QString &code) { countrySettings().setManualCountry(code); };

    HostSelectionSeams &hosts = hostSeams();
    hosts.tunnelRunning = [] {
        // No registered controller counts as no running tunnel.
        const auto controller = ServiceLocator::instance().tryGet<VpnController>();
        return controller && controller->tunneled();
    };
    hosts.applyDetectedCountry = [](const QString &code) {
        CountrySettings &countries = countrySettings();
        countries.setDetectedCountry(code);
        // A country picked by hand survives detection: with auto on, detecting "DE" sets both
        // values; with it off, a manual "US" stays.
        if (countries.isAutoCountry())
            countries.setManualCountry(code);
    };
    hosts.userToken = [] { return configServices().session->token(); };
    hosts.deviceModel = [] { return deviceModel(); };
}

} // namespace

namespace {

// Failures and popups wait for no page: the shell's first page is on screen from the start.
class ShellPages final : public PagePresence
{
public:
    bool pageOnScreen() const override { return true; }
};

class DeviceLoggedOutPopup final : public DeviceLoggedOutNotice
{
public:
    QCoro::Task<> showDeviceLoggedOut() override
    {
        co_await showDeviceLoggedOutDialog(vx::tr(QStringLiteral("device_logged_out_title")),
                                           vx::tr(QStringLiteral("device_logged_out_msg")));
    }
};

// Nothing in the shell retests a region on its own.
class NoRegionRetest final : public RegionRetest
{
public:
    QCoro::Task<> retestRegionSilently(QString, QString, QList<NodePtr>) override { co_return; }
};

// The account asks the node state, which is built after it because it asks the account in turn.
class NodeUpkeepOfService final : public NodeSelectionUpkeep
{
public:
    // Null until the body of the BuiltModels constructor sets it. Neither method tests it, so the
    // user model must not call them while the models are being built.
    NodeService *service = nullptr;
    bool hasNodeList() const override { return service->hasNodeList(); }
    QCoro::Task<> revalidateSelection(bool retest, bool clearWhenEmpty) override
    {
        return service->revalidateSelection(retest, clearWhenEmpty);
    }
};

// The country settings of the latest registration, which replaces them with its preference store.
class RegisteredCountries final : public CountryChoice
{
public:
    QString manualCountry() override { return countrySettings().manualCountry(); }
    QString detectedCountry() override { return countrySettings().detectedCountry(); }
    bool isAutoCountry() override { return countrySettings().isAutoCountry(); }
};

// Prefers the service in the locator and otherwise makes one, which is not registered here and is
// held only by whoever receives it. T cannot be deduced from a lambda, hence the explicit type at
// each call.
template<typename T>
std::shared_ptr<T> registeredOr(std::function<std::shared_ptr<T>()> make)
{
    std::shared_ptr<T> service = ServiceLocator::instance().tryGet<T>();
    return service ? service : make();
}

class BuiltModels final : public DomainModels
{
public:
    // The user and node models need each other. m_user therefore gets the m_nodeUpkeep adapter,
    // still without a target, and the body points it at m_nodes once that is built.
    BuiltModels()
        : m_api(registeredOr<ApiClient>(
              [this] { return std::make_shared<ApiClient>(deviceIdentity(), registeredTunnel(), m_countries); }))
        , m_preferences(registeredOr<PreferenceStore>(
              [] { return std::make_shared<PreferenceStore>(openPlatformPreferences()); }))
        , m_vpn(registeredOr<VpnController>([] { return std::make_shared<VpnController>(); }))
        , m_accountEndpoints(*m_api)
        , m_user(m_accountEndpoints, *m_preferences, *m_vpn, m_nodeUpkeep, m_pages, m_deviceLoggedOut)
        , m_nodes(*m_api, *m_vpn, m_user, m_countries, m_countryDetector, m_regionRetest, m_pages)
        , m_store(*m_api, inAppPurchaseStore(), m_user, m_pages, m_user)
        , m_access(*m_api, m_user, m_pages, m_user)
    {
        m_nodeUpkeep.service = &m_nodes;
        QObject::connect(&m_user, &UserModel::signedOut, &m_access, &AccessModel::resetAccessModel);
        QObject::connect(&m_user, &UserModel::signedOut, &m_store, &StoreModel::resetStoreModel);
        // Shown without waiting: the load goes on.
        QObject::connect(&m_store, &StoreModel::productsQueryFailed, &m_store, [this](const QString &message) {
            if (m_pages.pageOnScreen())
                DialogHost::instance()->open(buildProductsErrorDialog(message));
        });
    }

    UserModel &user() override { return m_user; }
    NodeService &nodes() override { return m_nodes; }
    StoreModel &store() override { return m_store; }
    AccessModel &access() override { return m_access; }

private:
    // Declaration order is construction order, and destruction runs backwards. m_countries
    // precedes m_api, whose factory uses it; the adapters precede m_user; m_user precedes the
    // node, store and access models that take it. Reordering could hand a constructor a reference
    // to something not yet built.
    RegisteredCountries m_countries;
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<PreferenceStore> m_preferences;
    std::shared_ptr<VpnController> m_vpn;
    ShellPages m_pages;
    DeviceLoggedOutPopup m_deviceLoggedOut;
    ApiAccountEndpoints m_accountEndpoints;
    IpCountryDetector m_countryDetector;
    NoRegionRetest m_regionRetest;
    NodeUpkeepOfService m_nodeUpkeep;
    UserModel m_user;
    NodeService m_nodes;
    StoreModel m_store;
    AccessModel m_access;
};

// The probe tells the tunnel about a node whose address was not available.
QCoro::Task<> pushNodeToTunnel(NodePtr node)
{
    // A null node still pushes, with no server in it, rather than skipping the call.
    std::optional<TunnelServer> server;
    if (node)
        server = tunnelServerOf(*node);
    co_await domainModels().nodes().vpnController().pushTunnelServer(server);
}

void installNodeHooks()
{
    NodeProbeEnvironment &probe = nodeProbeEnvironment();
    // Installing the hooks builds no models; the first question asked through them may.
    probe.tunneled = [] { return domainModels().nodes().vpnController().tunneled(); };
    probe.pushTunnelServer = &pushNodeToTunnel;
}

void installUserHooks()
{
    setUserTypeLookup([]() -> std::optional<QString> { return domainModels().user().userTypeOf(); });
    AppRouter::setAccountValidSeam([] { return domainModels().user().isAccountValid(); });
}

} // namespace

// Defined here, where the included headers complete the types that the unique_ptr members must
// destroy.
ConfigServices::ConfigServices() = default;
ConfigServices::~ConfigServices() = default;

ConfigServices &configServices()
{
    if (!currentConfigServices())
        throw std::logic_error("configuration services used before installServiceHooks");
    return *currentConfigServices();
}

// The models are never deleted, so they remain for tasks and hooks that run during exit. The first
// call fixes which registered services they use, so registration has to come before it. Nothing
// run by the BuiltModels constructor may call back here, because that would enter the same static
// initialisation again.
DomainModels &domainModels()
{
    static BuiltModels *models = new BuiltModels;
    return *models;
}

// The object belongs to BuiltModels, and without CppOwnership the QML engine could delete it as
// its own. The three factories after this one follow the same rule.
UserModel *UserModel::create(QQmlEngine *, QJSEngine *)
{
    UserModel *model = &domainModels().user();
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

StoreModel *StoreModel::create(QQmlEngine *, QJSEngine *)
{
    StoreModel *model = &domainModels().store();
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

NodeService *NodeService::create(QQmlEngine *, QJSEngine *)
{
    NodeService *service = &domainModels().nodes();
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

AccessModel *AccessModel::create(QQmlEngine *, QJSEngine *)
{
    AccessModel *model = &domainModels().access();
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

// The services come first because installed hooks reach them through configServices. A repeat call
// renews the services, while the guards in the connecting functions keep the same objects from
// being connected twice.
void installServiceHooks()
{
    buildConfigServices();
    installConfigHooks();
    installApiHooks();
    installTunnelHooks();
    installRootHooks();
    installUserHooks();
    installNodeHooks();
}

} // namespace vx
