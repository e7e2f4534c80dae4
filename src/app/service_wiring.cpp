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
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/config_fanout.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "app/service_registration.h"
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

// The user model and the node service ask each other questions.
void installUserNodeHooks()
{
    NodeServiceSeams &nodes = nodeServiceSeams();
    nodes.userTypeOf = [] { return UserModel::instance().userTypeOf(); };
    nodes.isAdminUser = [] { return UserModel::instance().isAdminUser(); };
    UserModelSeams &user = userModelSeams();
    user.hasNodeList = [] { return !NodeService::instance().rawNodeList().isEmpty(); };
    user.revalidateSelection = [](bool retest, bool reselectIfEmpty) {
        return NodeService::instance().revalidateSelection(retest, reselectIfEmpty);
    };
    user.resetAccessModel = [] { AccessModel::instance().resetAccessModel(); };
    user.resetStoreModel = [] { StoreModel::instance().resetStoreModel(); };
}

} // namespace

void installServiceHooks()
{
    installConfigHooks();
    installApiHooks();
    installTunnelHooks();
    installStaticsHooks();
    installRootHooks();
    installUserModelHooks();
    AppRouter::setAccountValidSeam([] { return UserModel::instance().isAccountValid(); });
    installUserNodeHooks();
    // The device-logged-out popup of the user model (and of the translation service's errors).
    userModelSeams().deviceLoggedOutDialog = &showDeviceLoggedOutDialog;
}

} // namespace vx
