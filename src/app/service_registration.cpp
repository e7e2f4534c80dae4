/*
 * Registers the preference store, adapts the tunnel controller and the device identity to the
 * interfaces other code asks, and gathers device and app facts for analytics and telemetry.
 * collectDeviceInfo drives the last part: identity first, then the parameters that depend on it,
 * then the purchase query, which it leaves running. The two adapters keep no copies and read their
 * source at each call.
 */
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
#include "platform/support_directory.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "core/telemetry.h"
#include "platform/device_information.h"
#include "platform/in_app_purchase.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStandardPaths>

#include <optional>

namespace vx {

namespace {

// The store is a parameter of the coroutine, so its frame keeps it alive during the wait; a
// coroutine lambda would lose its captures once the lambda itself is destroyed.
QCoro::Task<std::shared_ptr<PreferenceStore>> loadedStore(std::shared_ptr<PreferenceStore> store)
{
    co_await store->waitLoaded();
    co_return store;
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

QCoro::Task<> registerPreferenceStore(std::shared_ptr<PreferenceStore> store)
{
    auto &locator = ServiceLocator::instance();
    // Only the very same object takes this path. A different store, or the first one, is
    // registered below, where this function does not wait for the load.
    if (locator.isRegistered<PreferenceStore>() && locator.tryGet<PreferenceStore>() == store) {
        co_await locator.isReady<PreferenceStore>();
        logMessage(QStringLiteral("Ir:S"));
        co_await store->initPreferenceStore(false);
        logMessage(QStringLiteral("Irc:S"));
        co_return;
    }
    locator.registerSingletonAsync<PreferenceStore>([store] { return loadedStore(store); });
}

bool ControllerTunnelStatus::tunneled() const
{
    return m_vpn.tunneled();
}

QCoro::Task<TunnelSignature> ControllerTunnelStatus::tunnelSignature()
{
    // One missing half is enough to fetch. Both are read from the controller after the wait, so
    // the result carries what it holds then, which may still be empty.
    if (m_vpn.securityVersionProperty().isEmpty() || m_vpn.signProperty().isEmpty())
        co_await m_vpn.fetchTunnelProperties();
    co_return TunnelSignature{m_vpn.securityVersionProperty(), m_vpn.signProperty()};
}

TunnelDevice IdentityTunnelDevice::tunnelDevice() const
{
    return TunnelDevice{m_identity.deviceName(), m_identity.deviceBrand(), m_identity.deviceModelId(),
                        m_identity.deviceId()};
}

// A null store is replaced, so m_store is never null and store() can dereference it.
PurchaseAvailability::PurchaseAvailability(std::shared_ptr<InAppPurchaseStore> store)
    : m_store(store ? std::move(store) : std::make_shared<UnavailablePurchaseStore>())
{
}

QCoro::Task<> PurchaseAvailability::refresh()
{
    // Taken before the wait: on resuming, this object may be gone, and only the local copy may be
    // touched.
    const std::shared_ptr<std::optional<bool>> answer = m_lastAnswer;
    *answer = co_await isIapStoreEnabled(m_store);
}

QCoro::Task<> collectDeviceInfo(DeviceInfoSources sources)
{
    DeviceIdentity &identity = sources.identity;
    // The identity must be complete before the device id is read here and for the parameters
    // below. The references in sources have to stay valid across this wait.
    co_await identity.collect(sources.secure);
    sources.locale.setDeviceId(identity.deviceId());

    VpnController *vpn = sources.vpn;
    CountrySettings &country = sources.countries;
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
    // Sent only when the choice differs from the detection; with both "DE" the key is left out.
    if (manual != detected)
        params.insert(QStringLiteral("country_manual"), manual);

    sources.telemetry.setAttributes(params);

    // A copy, because test_hub goes to analytics only; telemetry has already received params
    // without it.
    QVariantMap withHub = params;
    // Device information is collected before the start page loads the saved host list; a look
    // here must not freeze the still empty working copy, or the saved hosts are never probed.
    const QStringList candidates = sources.hosts.peekCandidateHosts();
    // A chosen host from the candidates is reported as null; otherwise the saved host is sent, or
    // null if none is saved.
    if (candidates.contains(sources.hosts.chosenHost())) {
        withHub.insert(QStringLiteral("test_hub"), QVariant());
    } else {
        const std::optional<QString> host = sources.preferences.get(pref::host);
        withHub.insert(QStringLiteral("test_hub"), host ? QVariant(*host) : QVariant());
    }
    sources.analytics.setDefaultEventParameters(withHub);

    startDetached(sources.purchases.refresh());
}

} // namespace vx
