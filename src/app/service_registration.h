#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <typeindex>

#include <qcoro/qcorotask.h>

#include "core/logging.h"
#include "api/country_settings.h"
#include "platform/analytics_service.h"
#include "vpn/tunnel_records.h"

namespace vx {

class DeviceIdentity;
class HostState;
class PreferenceStore;
class TunnelStatus;

// The package information: the build's identity as the platform reports it.
struct PackageInfo
{
    QString appName;
    QString packageName; // the bundle identifier
    QString version;
    QString buildNumber;
};

QCoro::Task<std::shared_ptr<PackageInfo>> queryPackageInfo();

// The application-support directory, read once per process; empty when the platform cannot give it.
QString supportDirectory();

// The services below the models that stay process-wide until the composition root owns them.
DeviceIdentity &deviceIdentity();
// The country settings over the registered preference store; throws before the first
// registration.
CountrySettings &countrySettings();
// Makes the country settings read this store; a store other than the last one gets new
// settings (earlier ones stay alive for the clients and tasks that still use them).
void useCountrySettingsOf(std::shared_ptr<PreferenceStore> store);
// The tunnel as API calls see it: the registered controller, when there is one.
TunnelStatus &registeredTunnel();

// Device identity, set by collectDeviceInfo.
QString deviceId();
QString deviceName();
QString deviceBrand();
QString deviceModelId();
QString deviceModel();
QString systemGuid();
QVariantMap deviceInfoData();

// The country settings of the latest registration, which replaces them with its preference store.
class RegisteredCountries final : public CountryChoice, public DetectedCountryStore
{
public:
    QString manualCountry() override { return countrySettings().manualCountry(); }
    QString detectedCountry() override { return countrySettings().detectedCountry(); }
    bool isAutoCountry() override { return countrySettings().isAutoCountry(); }
    void setDetectedCountry(const QString &code) override { countrySettings().setDetectedCountry(code); }
    void setManualCountry(const QString &code) override { countrySettings().setManualCountry(code); }
    bool ipDetailsLookupFailed() const override { return countrySettings().ipDetailsLookupFailed(); }
    void setIpDetailsLookupFailed(bool failed) override { countrySettings().setIpDetailsLookupFailed(failed); }
};

// The device identity above, as the tunnel is told about it.
class IdentityTunnelDevice final : public TunnelDeviceSource
{
public:
    TunnelDevice tunnelDevice() const override
    {
        return TunnelDevice{deviceName(), deviceBrand(), deviceModelId(), deviceId()};
    }
};

// Works out the device identity and sends the device and app information as
// analytics default parameters; starts the in-app purchase query without waiting.
QCoro::Task<> collectDeviceInfo(const HostState &hosts);

} // namespace vx
