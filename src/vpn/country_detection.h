#pragma once

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace vx {

inline constexpr auto kTelemetryIpGeoError = "get_ip_geo_error";

class DetectedCountryStore;
class Telemetry;
class TimerSource;
class VpnController;

// Finds the user's country and applies it to the country settings.
class CountryDetector
{
public:
    virtual ~CountryDetector() = default;
    virtual QCoro::Task<> detectCountryByIp() = 0;
};

// Finds the user's country from the machine's public address through public
// IP-information services (base addresses: build settings "ip_details_url",
// "ip_echo_url", "ip_country_url") and hands it to the country settings.
// Runs only while the tunnel is off.
class IpCountryDetector final : public CountryDetector
{
public:
    // The services set no limit of their own; a silent one must not hold the node refresh.
    static constexpr std::chrono::milliseconds kDefaultLookupTimeout{15000};

    // The telemetry gets the lookup failures and the IP details while the detector exists.
    IpCountryDetector(DetectedCountryStore &countries, const VpnController &tunnel, Telemetry &telemetry,
                      std::chrono::milliseconds lookupTimeout = kDefaultLookupTimeout);

    QCoro::Task<> detectCountryByIp() override;

    // The IP-details service; on any failure marks it failed for the run and falls back.
    QCoro::Task<QString> lookupIpInfo();
    // The echo service, then the IP-to-country service; "" on any failure.
    QCoro::Task<QString> lookupCountryByPublicIp();
    QCoro::Task<QString> fetchPublicIp();

private:
    DetectedCountryStore &m_countries;
    const VpnController &m_tunnel;
    Telemetry &m_telemetry;
    std::chrono::milliseconds m_lookupTimeout;
    // A lookup is started and left running; its answer may come after the detector is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Answer of one lookup request: data (the body) or an error with its reason.
struct IpServiceAnswer
{
    bool ok = false;
    QByteArray data;
    QString reason;
};

// GET of a full address: no common parameters, no signature, no proxy; a 503
// answer is retried up to `retries` times (500 ms x 1.5^n apart); a request
// gives up after `timeout` without data, and the series within the API's total
// and size bounds.
QCoro::Task<IpServiceAnswer> fetchIpService(QString url, std::chrono::milliseconds timeout, int retries = 3);
// The same, timed on the given timers, which outlive the task.
QCoro::Task<IpServiceAnswer> fetchIpService(TimerSource &timers, QString url, std::chrono::milliseconds timeout,
                                            int retries = 3);

} // namespace vx
