#include "app/service_registration.h"

#include "api/api_client.h"
#include "api/country_settings.h"
#include "api/tunnel_status.h"
#include "core/locale_model.h"
#include "platform/device_identity.h"
#include "api/host_state.h"
#include "api/signing.h"
#include "app/app_services.h"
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
#include <QStandardPaths>

#include <optional>
#include <stdexcept>
#include <vector>

namespace vx {

namespace {

// The tunnel as API calls see it: the registered controller, when there is one.
class RegisteredTunnel : public TunnelStatus
{
public:
    bool tunneled() const override
    {
        const auto vpn = ServiceLocator::instance().tryGet<VpnController>();
        return vpn && vpn->tunneled();
    }

    QCoro::Task<TunnelSignature> tunnelSignature() override
    {
        const auto vpn = ServiceLocator::instance().tryGet<VpnController>();
        if (!vpn)
            co_return TunnelSignature{};
        if (vpn->securityVersionProperty().isEmpty() || vpn->signProperty().isEmpty())
            co_await vpn->fetchTunnelProperties();
        co_return TunnelSignature{vpn->securityVersionProperty(), vpn->signProperty()};
    }
};

struct RootServices
{
    DeviceIdentity device;
    RegisteredTunnel tunnel;
    // The store the country settings read; a new registration gets new settings.
    std::shared_ptr<PreferenceStore> preferences;
    std::unique_ptr<CountrySettings> countries;
    // Earlier settings stay alive: clients and tasks of earlier registrations may still use them.
    std::vector<std::unique_ptr<CountrySettings>> retiredCountries;
};

RootServices &root()
{
    static RootServices services;
    return services;
}

std::optional<QString> &supportDirectoryValue()
{
    static std::optional<QString> dir;
    return dir;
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
    if (!supportDirectoryValue()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (dir.isEmpty())
            return {};
        supportDirectoryValue() = dir;
    }
    return *supportDirectoryValue();
}

void useCountrySettingsOf(std::shared_ptr<PreferenceStore> store)
{
    if (root().countries && root().preferences == store)
        return;
    if (root().countries)
        root().retiredCountries.push_back(std::move(root().countries));
    root().preferences = store;
    root().countries = std::make_unique<CountrySettings>(*store);
}

DeviceIdentity &deviceIdentity() { return root().device; }
TunnelStatus &registeredTunnel() { return root().tunnel; }

CountrySettings &countrySettings()
{
    if (!root().countries)
        throw std::logic_error("country settings used before the services are registered");
    return *root().countries;
}

QString deviceId() { return root().device.deviceId(); }
QString deviceName() { return root().device.deviceName(); }
QString deviceBrand() { return root().device.deviceBrand(); }
QString deviceModelId() { return root().device.deviceModelId(); }
QString deviceModel() { return root().device.deviceModel(); }
QString systemGuid() { return root().device.systemGuid(); }
QVariantMap deviceInfoData() { return root().device.deviceInfoData(); }

QCoro::Task<> collectDeviceInfo(const HostState &hosts)
{
    DeviceIdentity &identity = root().device;
    co_await identity.collect();
    LocaleModel::instance().setDeviceId(identity.deviceId());

    auto vpn = ServiceLocator::instance().tryGet<VpnController>();
    CountrySettings &country = countrySettings();
    const QString detected = country.detectedCountry();
    const QString manual = country.manualCountry();
    const QString source = clipboardSource();

    QVariantMap params;
    params.insert(QStringLiteral("app"), appWord());
    params.insert(QStringLiteral("version"), appVersion());
    params.insert(QStringLiteral("build"), buildNumber());
    params.insert(QStringLiteral("source"), QStringLiteral("sorvek"));
    params.insert(QStringLiteral("channel"), channel());
    params.insert(QStringLiteral("platform"), QStringLiteral("macos"));
    params.insert(QStringLiteral("device"), identity.deviceId());
    params.insert(QStringLiteral("device_model"), identity.deviceModel());
    params.insert(QStringLiteral("os_version"), osVersion());
    params.insert(QStringLiteral("global_mode"), vpn ? QVariant(vpn->globalMode()) : QVariant());
    params.insert(QStringLiteral("clipboard_source"),
                  source == QLatin1String("sorvek") ? QVariant() : QVariant(source));
    params.insert(QStringLiteral("is_physical_device"), QVariant());
    params.insert(QStringLiteral("country"), detected);
    if (manual != detected)
        params.insert(QStringLiteral("country_manual"), manual);

    setTelemetryAttributes(params);

    QVariantMap withHub = params;
    // Device information is collected before the start page loads the saved host list; a look
    // here must not freeze the still empty working copy, or the saved hosts are never probed.
    const QStringList candidates = hosts.peekCandidateHosts();
    if (candidates.contains(hosts.chosenHost())) {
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

} // namespace vx
