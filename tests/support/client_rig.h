#pragma once

#include "api/api_client.h"
#include "api/country_settings.h"
#include "api/host_state.h"
#include "api/tunnel_status.h"
#include "core/telemetry.h"
#include "platform/device_identity.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "support/test_analytics.h"
#include "support/config_map.h"
#include "support/english_texts.h"

#include <memory>

namespace vx::test {

class FakeTunnel : public TunnelStatus
{
public:
    bool tunneled() const override { return up; }
    QCoro::Task<TunnelSignature> tunnelSignature() override { co_return signature; }

    bool up = false;
    TunnelSignature signature;
};

class FakeCountries : public CountryChoice
{
public:
    QString manualCountry() override { return manual; }
    QString detectedCountry() override { return detected; }
    bool isAutoCountry() override { return automatic; }

    QString manual;
    QString detected;
    bool automatic = false;
};

// The collaborators of an API client under test: a device with a fixed
// identifier, a tunnel that is down, no country, preferences and a secure store of its own, no extra
// certificate authority, the English texts and the system clock (tests that move time
// replace it before making the client).
struct ClientRig
{
    // trusted: certificate authorities the clients trust besides the system's.
    explicit ClientRig(const QString &deviceId = {}, QList<QSslCertificate> trusted = {})
        : device(describedAs(deviceId))
        , extraCaCertificates(std::move(trusted))
    {
    }

    static DeviceDescription describedAs(const QString &deviceId)
    {
        DeviceDescription description;
        description.deviceId = deviceId;
        return description;
    }

    std::shared_ptr<ApiClient> makeClient()
    {
        return std::make_shared<ApiClient>(device, tunnel, countries, preferences, analyticsService(), sharedHosts,
                                           sharedConfig, sharedTexts, extraCaCertificates, clock, secure, sharedTelemetry,
                                           networkAccess);
    }

    // The backend's configuration, shared with the clients as a root shares its own.
    std::shared_ptr<ConfigMap> sharedConfig = std::make_shared<ConfigMap>();
    ConfigMap &config = *sharedConfig;
    // The texts of the client's failures.
    std::shared_ptr<EnglishTexts> sharedTexts = std::make_shared<EnglishTexts>();
    EnglishTexts &texts = *sharedTexts;
    DeviceIdentity device;
    FakeTunnel tunnel;
    FakeCountries countries;
    PreferenceStore preferences;
    // Trusted by the clients made from here on besides the system's.
    QList<QSslCertificate> extraCaCertificates;
    // Shared with the clients, as a root shares its own.
    std::shared_ptr<TestAnalytics> sharedAnalytics = std::make_shared<TestAnalytics>();
    TestAnalytics &analytics = *sharedAnalytics;
    std::shared_ptr<AnalyticsService> analyticsService() const { return {sharedAnalytics, &sharedAnalytics->service}; }
    // Shared with the clients like the analytics: their transport failures are its records.
    std::shared_ptr<Telemetry> sharedTelemetry = std::make_shared<Telemetry>();
    Telemetry &telemetry = *sharedTelemetry;
    std::shared_ptr<HostState> sharedHosts = std::make_shared<HostState>();
    HostState &hosts = *sharedHosts;
    ClockSource clock = &systemTime;
    // The store of the current app word, in the test's own home folder.
    SecureStore secure{&createPlatformSecureStorage};
    // The network access of the clients made from here on.
    NetworkAccessFactory networkAccess = &plainNetworkAccess;
};

} // namespace vx::test
