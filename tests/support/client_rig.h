#pragma once

#include "api/api_client.h"
#include "api/country_settings.h"
#include "api/host_state.h"
#include "api/tunnel_status.h"
#include "core/build_settings.h"
#include "core/clock.h"
#include "core/telemetry.h"
#include "platform/device_identity.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "support/test_analytics.h"
#include "support/config_map.h"
#include "support/english_texts.h"
#include "support/stepped_timers.h"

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
// certificate authority, the English texts, the system clock and the event loop's timers (tests
// that move time replace them before making the client).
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

    std::shared_ptr<ApiClient> makeClient() { return makeClientOn(timers); }
    // The same, with its requests timed on the given timers.
    std::shared_ptr<ApiClient> makeClientOn(std::shared_ptr<TimerSource> requestTimers)
    {
        return std::make_shared<ApiClient>(device, tunnel, countries, preferences, analyticsService(), sharedHosts,
                                           sharedConfig, sharedTexts, extraCaCertificates, clock, std::move(requestTimers),
                                           secure, sharedTelemetry, networkAccess);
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
    std::shared_ptr<TimerSource> timers = std::make_shared<SystemTimers>();
    // The store of the current app word, in the test's own home folder.
    SecureStore secure{&createPlatformSecureStorage};
    // The network access of the clients made from here on.
    NetworkAccessFactory networkAccess = &plainNetworkAccess;
};

// The build's bounds on answers for one test, put back at its end: the given idle bound, and a
// request bound far beyond how long the test steps, so that only the idle and the size bounds
// can end a call.
class IdleAnswerBounds
{
public:
    explicit IdleAnswerBounds(std::chrono::milliseconds idle) : m_idle(idle)
    {
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), qint64(600000));
        BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::answerIdleTimeoutKey), qint64(idle.count()));
    }
    ~IdleAnswerBounds()
    {
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), QJsonValue());
        BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::answerIdleTimeoutKey), QJsonValue());
    }
    IdleAnswerBounds(const IdleAnswerBounds &) = delete;
    IdleAnswerBounds &operator=(const IdleAnswerBounds &) = delete;

    // Steps a call whose answer began and then went quiet up to the idle bound, which runs beside
    // the request's: the call is still out a moment before it. False where it was not.
    template<class T>
    bool stepThroughIdle(SteppedTimers &timers, const std::shared_ptr<std::optional<T>> &call) const
    {
        return QTest::qWaitFor([&timers] { return timers.pending().size() == 2; }) && timers.pending().first() == m_idle
            && timers.advanceNoSooner(m_idle, [&call] { return call->has_value(); });
    }

private:
    std::chrono::milliseconds m_idle;
};

} // namespace vx::test
