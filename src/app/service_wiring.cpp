#include "app/service_wiring.h"

#include "app/app_router.h"
#include "account/user_model.h"
#include "store/access_model.h"
#include "store/store_model.h"
#include "vpn/node_service.h"

#include "api/api_environment.h"
#include "api/host_state.h"
#include "app/app_root_state.h"
#include "app/device_logged_out_dialog.h"
#include "app/dialog_host.h"
#include "app/products_error_dialog.h"
#include "api/api_client.h"
#include "core/page_presence.h"
#include "core/service_locator.h"
#include "core/translation.h"
#include "platform/in_app_purchase.h"
#include "platform/preference_store.h"
#include "vpn/node_probe.h"
#include "vpn/vpn_controller.h"
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/config_fanout.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "app/service_registration.h"

#include <QJSEngine>
#include "core/telemetry_agent.h"
#include "vpn/vpn_seams.h"

namespace vx {

namespace {

// An answer announced a newer configuration: fetch it, trusting the stamps.
QCoro::Task<> refreshConfigWithStamps()
{
    RefreshConfigOptions options;
    options.useServerStamps = true;
    if (const auto failure = co_await refreshConfig(options))
        logMessage(QStringLiteral("config refresh failed: %1").arg(failure->message));
}

void installConfigHooks()
{
    ConfigFanout &fanout = configFanout();
    fanout.applySessionTimeout = [] {
        if (AnalyticsService *service = analytics())
            service->applySessionTimeout();
    };
    fanout.setTelemetryLogEvents = [](const QVariantMap &events) { telemetryLogEvents() = events; };
    fanout.initTelemetryAgent = [](const QString &token) { startDetached(initTelemetryAgent(token)); };
    fanout.beforeLanguageChange = &beforeAppContextChange;
    fanout.afterLanguageChange = &afterAppContextChange;
    fanout.refreshWindowTitle = [] { AppRootState::instance()->notifyLocaleChanged(); };
}

void installRootHooks()
{
    AppRootSeams &seams = appRootSeams();
    seams.appDisplayName = [] { return translationServiceOf().appDisplayName(); };
    // The frame's locale name: "en", "zh_Hans".
    seams.currentLocale = [] {
        const QString lang = translationServiceOf().language();
        const QStringList parts = lang.split(QLatin1Char('_'));
        if (parts.size() != 2 || parts.at(1).isEmpty())
            return lang;
        return parts.at(0) + QLatin1Char('_') + parts.at(1).left(1).toUpper() + parts.at(1).mid(1);
    };
}

void installApiHooks()
{
    ApiEnvironment &environment = apiEnvironment();
    environment.currentLanguage = [] { return currentLanguage(); };
    environment.deviceId = [] { return deviceId(); };
    environment.telemetry = [](const QVariantMap &record) { recordTelemetryEvent(record); };
    environment.telemetrySwitch = [](const QString &kind) { return isTelemetryLogEventOn(kind); };
    environment.refreshConfigWithStamps = [] { startDetached(refreshConfigWithStamps()); };
}

void installTunnelHooks()
{
    VpnSeams &seams = vpnSeams();
    seams.deviceInfo = [] { return TunnelDevice{deviceName(), deviceBrand(), deviceModelId(), deviceId()}; };
    seams.ipDetailsLookupFailed = [] { return translationServiceOf().ipDetailsLookupFailed(); };
    seams.setIpDetailsLookupFailed = [](bool failed) { translationServiceOf().setIpDetailsLookupFailed(failed); };
    seams.isAutoCountry = [] { return translationServiceOf().isAutoCountry(); };
    seams.setDetectedCountry = [](const QString &code) { translationServiceOf().setDetectedCountry(code); };
    seams.setManualCountry = [](const QString &code) { translationServiceOf().setManualCountry(code); };
}

void installStaticsHooks()
{
    setAppReviewModeSource([] { return appReviewMode(); });
    // Device information is collected before the start page loads the saved host list; a look
    // here must not freeze the still empty working copy, or the saved hosts are never probed.
    setCandidateHostsLookup([] { return HostState::instance().peekCandidateHosts(); });
    setCountrySettingsLookup([] {
        LocaleModel &model = translationServiceOf();
        return CountrySettings{model.detectedCountry(), model.manualCountry()};
    });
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
    NodeService *service = nullptr;
    bool hasNodeList() const override { return service->hasNodeList(); }
    QCoro::Task<> revalidateSelection(bool retest, bool clearWhenEmpty) override
    {
        return service->revalidateSelection(retest, clearWhenEmpty);
    }
};

template<typename T>
std::shared_ptr<T> registeredOr(std::function<std::shared_ptr<T>()> make)
{
    std::shared_ptr<T> service = ServiceLocator::instance().tryGet<T>();
    return service ? service : make();
}

class BuiltModels final : public DomainModels
{
public:
    BuiltModels()
        : m_api(registeredOr<ApiClient>([] { return std::make_shared<ApiClient>(); }))
        , m_preferences(registeredOr<PreferenceStore>(
              [] { return std::make_shared<PreferenceStore>(openPlatformPreferences()); }))
        , m_vpn(registeredOr<VpnController>([] { return std::make_shared<VpnController>(); }))
        , m_accountEndpoints(*m_api)
        , m_user(m_accountEndpoints, *m_preferences, *m_vpn, m_nodeUpkeep, m_pages, m_deviceLoggedOut)
        , m_nodes(*m_api, *m_vpn, m_user, m_countryDetector, m_regionRetest, m_pages)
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
    std::optional<TunnelServer> server;
    if (node)
        server = tunnelServerOf(*node);
    co_await domainModels().nodes().vpnController().pushTunnelServer(server);
}

void installNodeHooks()
{
    NodeProbeEnvironment &probe = nodeProbeEnvironment();
    probe.tunneled = [] { return domainModels().nodes().vpnController().tunneled(); };
    probe.pushTunnelServer = &pushNodeToTunnel;
    configFanout().refreshRegionNames = [](QString language) {
        startDetached(domainModels().nodes().refreshRegionNames(std::move(language)));
    };
}

void installUserHooks()
{
    ConfigFanout &fanout = configFanout();
    fanout.currentUserField = [](const QString &field) -> QString {
        const std::optional<User> &user = domainModels().user().user();
        if (!user)
            return {};
        if (field == QLatin1String("token"))
            return user->token;
        if (field == QLatin1String("uid"))
            return user->uid.value_or(QString());
        if (field == QLatin1String("name"))
            return user->name.value_or(QString());
        return {};
    };
    fanout.isAccountValid = [] { return domainModels().user().isAccountValid(); };
    fanout.showDeviceLoggedOutPopup = &showDeviceLoggedOutDialog;
    fanout.logout = [](bool keepToken) -> QCoro::Task<> { co_await domainModels().user().logout(keepToken); };
    fanout.errorMessageOf = &sessionErrorText;

    setUserTypeLookup([]() -> std::optional<QString> { return domainModels().user().userTypeOf(); });
    AppRouter::setAccountValidSeam([] { return domainModels().user().isAccountValid(); });
}

} // namespace

DomainModels &domainModels()
{
    static BuiltModels *models = new BuiltModels;
    return *models;
}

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

void installServiceHooks()
{
    installConfigHooks();
    installApiHooks();
    installTunnelHooks();
    installStaticsHooks();
    installRootHooks();
    installUserHooks();
    installNodeHooks();
}

} // namespace vx
