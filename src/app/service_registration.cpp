#include "app/service_registration.h"

#include "api/api_client.h"
#include "api/endpoint_hooks.h"
#include "api/host_state.h"
#include "api/signing.h"
#include "app/startup.h"
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "core/telemetry_agent.h"
#include "platform/device_information.h"
#include "platform/in_app_purchase.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <optional>

namespace vx {

namespace {

inline constexpr const char *fallbackBundle = "com.velmorix.mac";
inline constexpr const char *secureDeviceId = "deviceID";
inline constexpr const char *optionsSetting = "analytics_backend_options";

struct DeviceStatics
{
    QString deviceId;
    QString deviceName;
    QString deviceBrand = QStringLiteral("apple");
    QString deviceModelId;
    QString deviceModel;
    QString systemGuid;
    QVariantMap deviceInfoData;
    std::function<QStringList()> candidateHosts;
    std::function<CountrySettings()> countrySettings;
};

DeviceStatics &device()
{
    static DeviceStatics d;
    return d;
}

std::optional<QString> &supportDirectoryValue()
{
    static std::optional<QString> dir;
    return dir;
}

QString randomIdentifier()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return md5Hex(QString::fromLatin1(bytes.toBase64()));
}

QCoro::Task<> cacheIapAnswer()
{
    cacheIapStoreEnabled(co_await isIapStoreEnabled());
}

} // namespace

QCoro::Task<std::shared_ptr<PackageInfo>> queryPackageInfo()
{
    auto info = std::make_shared<PackageInfo>();
    info->appName = QCoreApplication::applicationName();
    info->packageName = bundleId();
    info->version = appVersion();
    info->buildNumber = buildNumber();
    co_return info;
}

QString supportDirectory()
{
    return supportDirectoryValue().value_or(QString());
}

QCoro::Task<> awaitServiceReady(QString tag, std::type_index type)
{
    co_await ServiceLocator::instance().waitReady(type);
    logMessage(QStringLiteral("ir ") + tag);
}

QCoro::Task<> registerServices(QString logFileName)
{
    ServiceLocator &locator = ServiceLocator::instance();
    locator.setAllowReassignment(true);

    if (!supportDirectoryValue()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (!dir.isEmpty())
            supportDirectoryValue() = dir;
    }
    // Without a support directory the loggers fall back to the temporary folder.
    createLoggers(supportDirectory(), logFileName);

    logMessage(QStringLiteral("----------PROD LOGS----------"));
    logDebug(QStringLiteral("----------DEBUG LOGS----------"));
    logMessage(QStringLiteral("SDpgc"));

    co_await registerPreferenceStore();
    logMessage(QStringLiteral("RSc"));

    locator.registerSingletonAsync<PackageInfo>(&queryPackageInfo);
    locator.registerSingleton<ApiClient>(std::make_shared<ApiClient>());
    installEndpointHooks();
    locator.registerSingleton<VpnController>(std::make_shared<VpnController>());
    locator.registerSingletonAsync<AnalyticsService>(&createAnalyticsService, {typeid(PackageInfo)});
    locator.registerSingletonWithDependencies<SecureStorage>(&createSecureStorage, {typeid(PreferenceStore)});
    locator.registerSingletonAsync<TelemetryAgent>(&createTelemetryAgent, {typeid(SecureStorage)});

    startDetached(awaitServiceReady(QStringLiteral("PS"), typeid(PreferenceStore)));
    startDetached(awaitServiceReady(QStringLiteral("PI"), typeid(PackageInfo)));
    startDetached(awaitServiceReady(QStringLiteral("A"), typeid(AnalyticsService)));
    startDetached(awaitServiceReady(QStringLiteral("FSS"), typeid(SecureStorage)));
    startDetached(awaitServiceReady(QStringLiteral("NRA"), typeid(TelemetryAgent)));

    co_await locator.allReady();
    logMessage(QStringLiteral("Iarc"));
}

QString deviceId() { return device().deviceId; }
QString deviceName() { return device().deviceName; }
QString deviceBrand() { return device().deviceBrand; }
QString deviceModelId() { return device().deviceModelId; }
QString deviceModel() { return device().deviceModel; }
QString systemGuid() { return device().systemGuid; }
QVariantMap deviceInfoData() { return device().deviceInfoData; }

void setCandidateHostsLookup(std::function<QStringList()> lookup) { device().candidateHosts = std::move(lookup); }
void setCountrySettingsLookup(std::function<CountrySettings()> lookup) { device().countrySettings = std::move(lookup); }

QCoro::Task<> collectDeviceInfo()
{
    DeviceStatics &d = device();
    const std::optional<QString> stored = co_await readSecure(QString::fromLatin1(secureDeviceId));
    QString identifier = stored.value_or(QString());

    const QVariantMap info = queryComputerInfo();
    d.deviceInfoData = info;
    d.systemGuid = info.value(QStringLiteral("systemGUID")).toString();
    if (identifier.isEmpty() && !d.systemGuid.isEmpty())
        identifier = md5Hex(d.systemGuid);

    d.deviceName = info.value(QStringLiteral("computerName")).toString();
    d.deviceBrand = QStringLiteral("apple");
    d.deviceModelId = info.value(QStringLiteral("model")).toString();
    const QString marketing = marketingNameOfModel(d.deviceModelId);
    d.deviceModel = marketing.isEmpty() ? d.deviceModelId : marketing;

    if (identifier.isEmpty()) {
        // Neither a stored identifier nor a machine id: keep the generated one,
        // so this machine stays one device across starts.
        identifier = randomIdentifier();
        if (!co_await writeSecure(QString::fromLatin1(secureDeviceId), identifier))
            logMessage(QStringLiteral("device identifier not saved"));
    }
    d.deviceId = identifier;

    auto vpn = ServiceLocator::instance().tryGet<VpnController>();
    const CountrySettings country = d.countrySettings ? d.countrySettings() : CountrySettings{};
    const QString source = clipboardSource();

    QVariantMap params;
    params.insert(QStringLiteral("app"), appWord());
    params.insert(QStringLiteral("version"), appVersion());
    params.insert(QStringLiteral("build"), buildNumber());
    params.insert(QStringLiteral("source"), QStringLiteral("sorvek"));
    params.insert(QStringLiteral("channel"), channel());
    params.insert(QStringLiteral("platform"), QStringLiteral("macos"));
    params.insert(QStringLiteral("device"), d.deviceId);
    params.insert(QStringLiteral("device_model"), d.deviceModel);
    params.insert(QStringLiteral("os_version"), osVersion());
    params.insert(QStringLiteral("global_mode"), vpn ? QVariant(vpn->globalMode()) : QVariant());
    params.insert(QStringLiteral("clipboard_source"),
                  source == QLatin1String("sorvek") ? QVariant() : QVariant(source));
    params.insert(QStringLiteral("is_physical_device"), QVariant());
    params.insert(QStringLiteral("country"), country.detected);
    if (country.manual != country.detected)
        params.insert(QStringLiteral("country_manual"), country.manual);

    setTelemetryAttributes(params);

    QVariantMap withHub = params;
    const QStringList candidates = d.candidateHosts ? d.candidateHosts() : QStringList();
    if (candidates.contains(HostState::instance().chosenHost())) {
        withHub.insert(QStringLiteral("test_hub"), QVariant());
    } else {
        auto prefs = ServiceLocator::instance().tryGet<PreferenceStore>();
        const std::optional<QString> host =
            prefs ? prefs->getPrefString(QStringLiteral("host")) : std::nullopt;
        withHub.insert(QStringLiteral("test_hub"), host ? QVariant(*host) : QVariant());
    }
    if (AnalyticsService *service = analytics())
        service->setDefaultEventParameters(withHub);

    startDetached(cacheIapAnswer());
}

AnalyticsBackendOptions firebaseOptionsForBundle()
{
    return firebaseOptionsForBundle(bundleId());
}

AnalyticsBackendOptions firebaseOptionsForBundle(const QString &bundle)
{
    const QJsonObject table = BuildSettings::value(QString::fromLatin1(optionsSetting)).toObject();
    QString key = bundle;
    if (!table.contains(key))
        key = QString::fromLatin1(fallbackBundle);
    const QJsonObject row = table.value(key).toObject();
    AnalyticsBackendOptions options;
    options.apiKey = row.value(QStringLiteral("apiKey")).toString();
    options.appId = row.value(QStringLiteral("appId")).toString();
    options.messagingSenderId = row.value(QStringLiteral("messagingSenderId")).toString();
    options.projectId = row.value(QStringLiteral("projectId")).toString();
    options.storageBucket = row.value(QStringLiteral("storageBucket")).toString();
    options.iosBundleId = row.value(QStringLiteral("iosBundleId")).toString(key);
    return options;
}

QCoro::Task<> initFirebaseOnce()
{
    AnalyticsBackend &backend = AnalyticsBackend::instance();
    if (backend.isInitialized())
        co_return;
    backend.initialize(firebaseOptionsForBundle());
}

} // namespace vx
