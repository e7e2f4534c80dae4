#include "app/service_wiring.h"

#include "app/app_router.h"
#include "account/user_model.h"
#include "store/access_model.h"
#include "store/store_model.h"
#include "vpn/node_service.h"

#include "api/host_state.h"
#include "app/app_root_state.h"
#include "app/device_logged_out_dialog.h"
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "api/api_client.h"
#include "api/country_settings.h"
#include "api/host_selection.h"
#include "config/config_endpoints.h"
#include "config/config_loader.h"
#include "config/language_switch.h"
#include "config/translation_loader.h"
#include "core/page_on_screen.h"
#include "core/service_locator.h"
#include "core/session.h"
#include "platform/preference_store.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "app/service_registration.h"
#include "core/telemetry_agent.h"
#include "vpn/vpn_controller.h"
#include "vpn/vpn_seams.h"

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

// A page is on screen once the router shows one.
class RouterPageOnScreen : public PageOnScreen
{
public:
    bool pageOnScreen() const override { return !AppRouter::instance()->stack().isEmpty(); }
};

// The signed-in user of the user model.
class UserSession : public Session
{
public:
    QString token() const override
    {
        const std::optional<User> &user = currentUser();
        return user ? user->token : QString();
    }
    QString userId() const override
    {
        const std::optional<User> &user = currentUser();
        return user ? user->uid.value_or(QString()) : QString();
    }
    QString userName() const override
    {
        const std::optional<User> &user = currentUser();
        return user ? user->name.value_or(QString()) : QString();
    }
    bool isAccountValid() const override { return UserModel::instance().isAccountValid(); }
    QCoro::Task<> signOutDeviceLoggedOut() override { co_await UserModel::instance().logoutAfterDeviceLoggedOut(); }
};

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
        startDetached(NodeService::instance().refreshRegionNames(lang));
    }
    void setTelemetryLogEvents(const QVariantMap &events) override { telemetryLogEvents() = events; }
    void initTelemetryAgent(const QString &token) override { startDetached(vx::initTelemetryAgent(token)); }
};

// Earlier configuration services stay alive: tasks they started may still run.
std::vector<std::unique_ptr<ConfigServices>> &retiredConfigServices()
{
    static std::vector<std::unique_ptr<ConfigServices>> retired;
    return retired;
}

std::unique_ptr<ConfigServices> &currentConfigServices()
{
    static std::unique_ptr<ConfigServices> current;
    return current;
}

void buildConfigServices()
{
    if (auto &current = currentConfigServices()) {
        current->config->stopRefreshTimer();
        retiredConfigServices().push_back(std::move(current));
    }
    auto services = std::make_unique<ConfigServices>();
    LocaleModel &locale = LocaleModel::instance();
    PreferenceStore &prefs = preferences();
    services->endpoints = std::make_unique<RegisteredEndpoints>();
    services->screen = std::make_unique<RouterPageOnScreen>();
    services->session = std::make_unique<UserSession>();
    services->consumers = std::make_unique<ServiceConsumers>();
    services->translations =
        std::make_unique<TranslationLoader>(locale, *services->endpoints, *services->screen, *services->session);
    services->config = std::make_unique<ConfigLoader>(*services->endpoints, HostState::instance(), locale,
                                                      *services->translations, *services->screen,
                                                      *services->consumers, prefs);
    services->analytics = ServiceLocator::instance().get<AnalyticsService>();
    services->language = std::make_unique<LanguageSwitch>(locale, *services->translations, *services->config,
                                                          *services->consumers, prefs, *services->analytics);
    services->language->applySavedLanguage();
    currentConfigServices() = std::move(services);
}

void installConfigHooks()
{
    // The window title follows every change of the texts.
    QObject::connect(&LocaleModel::instance(), &LocaleModel::changed, AppRootState::instance(),
                     &AppRootState::notifyLocaleChanged, Qt::UniqueConnection);
    // The countries the records carry, once per settings object.
    static QPointer<CountrySettings> connectedCountries;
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
    if (!client || client == connected)
        return;
    connected = client;
    QObject::connect(client, &ApiClient::configurationOutdated, client,
                     [] { startDetached(configServices().config->refreshWithServerStamps()); });
}

void installTunnelHooks()
{
    VpnSeams &seams = vpnSeams();
    seams.ipDetailsLookupFailed = [] { return countrySettings().ipDetailsLookupFailed(); };
    seams.setIpDetailsLookupFailed = [](bool failed) { countrySettings().setIpDetailsLookupFailed(failed); };
    seams.isAutoCountry = [] { return countrySettings().isAutoCountry(); };
    seams.setDetectedCountry = [](const QString &code) { countrySettings().setDetectedCountry(code); };
    seams.setManualCountry = [](const QString &code) { countrySettings().setManualCountry(code); };

    HostSelectionSeams &hosts = hostSeams();
    hosts.tunnelRunning = [] {
        const auto controller = ServiceLocator::instance().tryGet<VpnController>();
        return controller && controller->tunneled();
    };
    hosts.applyDetectedCountry = [](const QString &code) {
        CountrySettings &countries = countrySettings();
        countries.setDetectedCountry(code);
        if (countries.isAutoCountry())
            countries.setManualCountry(code);
    };
    hosts.userToken = [] { return configServices().session->token(); };
    hosts.deviceModel = [] { return deviceModel(); };
}

} // namespace

namespace {

// The user model and the node service ask each other questions.
void installUserNodeHooks()
{
    NodeService::instance().setCountrySettings(&countrySettings());
    NodeServiceSeams &nodes = nodeServiceSeams();
    nodes.userToken = [] { return configServices().session->token(); };
    nodes.userTypeOf = [] { return UserModel::instance().userTypeOf(); };
    nodes.isAdminUser = [] { return UserModel::instance().isAdminUser(); };
    UserModelSeams &user = userModelSeams();
    user.hasNodeList = [] { return !NodeService::instance().rawNodeList().isEmpty(); };
    user.revalidateSelection = [](bool retest, bool reselectIfEmpty) {
        return NodeService::instance().revalidateSelection(retest, reselectIfEmpty);
    };
    user.resetAccessModel = [] { AccessModel::instance().resetAccessModel(); };
    user.resetStoreModel = [] { StoreModel::instance().resetStoreModel(); };
    user.pageOnScreen = [] { return configServices().screen->pageOnScreen(); };
}

} // namespace

ConfigServices::ConfigServices() = default;
ConfigServices::~ConfigServices() = default;

ConfigServices &configServices()
{
    if (!currentConfigServices())
        throw std::logic_error("configuration services used before installServiceHooks");
    return *currentConfigServices();
}

void installServiceHooks()
{
    buildConfigServices();
    installConfigHooks();
    installApiHooks();
    installTunnelHooks();
    installRootHooks();
    installUserModelHooks();
    AppRouter::setAccountValidSeam([] { return UserModel::instance().isAccountValid(); });
    installUserNodeHooks();
    // The device-logged-out popup of the user model.
    userModelSeams().deviceLoggedOutDialog = &showDeviceLoggedOutDialog;
}

} // namespace vx
