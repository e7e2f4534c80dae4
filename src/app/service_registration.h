#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <memory>
#include <typeindex>

#include <qcoro/qcorotask.h>

#include "core/logging.h"
#include "platform/support_directory.h"
#include "api/country_settings.h"
#include "platform/analytics_service.h"
#include "api/tunnel_status.h"
#include "vpn/tunnel_records.h"

namespace vx {

class DeviceIdentity;
class HostState;
class InAppPurchaseStore;
class LocaleModel;
class PreferenceStore;
class SecureValues;
class TelemetryAttributes;
class VpnController;

// The package information: the build's identity as the platform reports it.
struct PackageInfo
{
    QString appName;
    QString packageName; // the bundle identifier
    QString version;
    QString buildNumber;
};

QCoro::Task<std::shared_ptr<PackageInfo>> queryPackageInfo();


// The tunnel as API calls see it: the root's tunnel controller.
class ControllerTunnelStatus final : public TunnelStatus
{
public:
    explicit ControllerTunnelStatus(VpnController &vpn) : m_vpn(vpn) {}
    bool tunneled() const override;
    QCoro::Task<TunnelSignature> tunnelSignature() override;

private:
    VpnController &m_vpn;
};

// A run without a tunnel: API calls see none.
class NoTunnelStatus final : public TunnelStatus
{
public:
    bool tunneled() const override { return false; }
    QCoro::Task<TunnelSignature> tunnelSignature() override { co_return TunnelSignature{}; }
};

// The device identity, as the tunnel is told about it.
class IdentityTunnelDevice final : public TunnelDeviceSource
{
public:
    explicit IdentityTunnelDevice(const DeviceIdentity &identity) : m_identity(identity) {}
    TunnelDevice tunnelDevice() const override;

private:
    const DeviceIdentity &m_identity;
};

// Whether the store page offers in-app purchases, as the platform's purchase store answers;
// the last answer is kept for the store page's first frame.
class PurchaseAvailability
{
public:
    explicit PurchaseAvailability(std::shared_ptr<InAppPurchaseStore> store);
    InAppPurchaseStore &store() { return *m_store; }
    std::optional<bool> lastAnswer() const { return *m_lastAnswer; }
    // Asks the store and keeps its answer. Never throws.
    QCoro::Task<> refresh();

private:
    std::shared_ptr<InAppPurchaseStore> m_store;
    // Shared with a query still running when its owner goes.
    std::shared_ptr<std::optional<bool>> m_lastAnswer = std::make_shared<std::optional<bool>>();
};

// What the device information is worked out from and handed to.
struct DeviceInfoSources
{
    DeviceIdentity &identity;
    CountrySettings &countries;
    const HostState &hosts;
    PreferenceStore &preferences;
    LocaleModel &locale;
    // null: a run without a tunnel.
    VpnController *vpn = nullptr;
    PurchaseAvailability &purchases;
    AnalyticsService &analytics;
    SecureValues &secure;
    TelemetryAttributes &telemetry;
};

// Registers the root's preference store in the service locator, ready once it has loaded. When it
// is the registered one already (an earlier root's), waits for it and reloads it instead, logging
// "Ir:S" and "Irc:S".
QCoro::Task<> registerPreferenceStore(std::shared_ptr<PreferenceStore> store);

// Works out the device identity and sends the device and app information as
// analytics default parameters; starts the in-app purchase query without waiting.
QCoro::Task<> collectDeviceInfo(DeviceInfoSources sources);

} // namespace vx
