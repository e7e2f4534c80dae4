#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/async.h"

namespace vx {

class ConfigValues;
class ApiClient;
class VpnController;

// Configuration key of the internet check's settings.
inline constexpr const char *kConfigInternetTest = "internet_test_status";
// The local proxy the tunnel serves in split mode.
inline constexpr const char *kLocalProxyAddress = "127.0.0.1:9876";

// One GET of a test address: completes when the address answered (any HTTP status), throws
// on every failure (no connection, time-out, certificate refused).
class TestAddressFetch
{
public:
    virtual ~TestAddressFetch() = default;
    virtual QCoro::Task<> fetchTestAddress(QString url, bool throughLocalProxy) = 0;
    // The longest one fetch may take.
    virtual std::chrono::milliseconds fetchTimeout() const = 0;
};

// The test address fetched through the API client's GET transport: unsigned, no common
// parameters, no retries, certificates checked as for every request.
class ApiTestAddressFetch final : public TestAddressFetch
{
public:
    explicit ApiTestAddressFetch(ApiClient &client, QString proxyAddress = QString::fromLatin1(kLocalProxyAddress),
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));
    QCoro::Task<> fetchTestAddress(QString url, bool throughLocalProxy) override;
    std::chrono::milliseconds fetchTimeout() const override { return m_timeout; }

private:
    ApiClient &m_client;
    QString m_proxyAddress;
    std::chrono::milliseconds m_timeout;
};

// Checks, after the tunnel reports itself on, that traffic flows: fetches the configured test
// addresses through the tunnel and sets the controller's internet state. Remembers per server
// which address answered fastest and tries it first next time.
class InternetVerifier
{
public:
    struct Timings
    {
        // Between two addresses of the sweep (and after the last).
        std::chrono::milliseconds sweepGap{1000};
        // Added to the fastest address's last duration before the sweep starts anyway.
        std::chrono::milliseconds fastPathMargin{1000};
        // The fast path's wait when the last duration is not a whole number.
        std::chrono::milliseconds fastPathDefault{2000};
        // Added to the longest a check can take, for the connect procedure's verdict wait.
        std::chrono::milliseconds verdictMargin{5000};
    };

    InternetVerifier(VpnController &controller, TestAddressFetch &fetch);
    // sleep: how the sweep's gaps and the fast path's race wait out their time.
    InternetVerifier(VpnController &controller, TestAddressFetch &fetch, Timings timings, Sleep sleep = &sleepFor);
    ~InternetVerifier();
    InternetVerifier(const InternetVerifier &) = delete;
    InternetVerifier &operator=(const InternetVerifier &) = delete;

    // Reads "internet_test_status" from the applied configuration.
    void applyInternetTestConfig(const ConfigValues &config);
    // The same from the value's text; a value that is not a JSON object with text domains
    // leaves the settings as they were.
    void applyInternetTestConfig(const QString &value);

    // One check; completes when it is finished.
    QCoro::Task<> verifyInternet(bool force = false);

    // Split mode sends the probe through the local proxy.
    bool probeNeedsLocalProxy() const;
    // One timed fetch: {"host", "duration"} when it answered, else an empty map.
    QCoro::Task<QVariantMap> probeTestHost(QString url, std::function<void()> onSuccess = {});
    // Keeps, for the current server, the fastest of the stored record and these.
    void keepFastestProbe(const QVariantList &records);

    // The longest a check started now can take, plus a margin: the bound of the connect
    // procedure's wait for a verdict.
    std::chrono::milliseconds verdictWaitBound() const;

private:
    QVariantMap recordProbeResult(const QString &url, const std::function<void()> &onSuccess, qint64 startedMs);

    VpnController &m_controller;
    TestAddressFetch &m_fetch;
    Timings m_timings;
    Sleep m_sleep;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The controller's calls for a check.
    QMetaObject::Connection m_checksDue;
};

} // namespace vx
