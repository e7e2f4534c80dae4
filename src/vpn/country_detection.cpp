/*
 * Finds the user's country from the public IP address and stores it, unless the tunnel is up. The
 * details service is asked first; when it gives no country, that failure is remembered and a
 * second path is taken, which fetches the address from an echo service and then looks up its
 * country. Requests go through fetchIpService, which bounds time and size and retries only on
 * status 503. Lookup failures come back as an empty string, and each lookup checks after a wait
 * that the detector still exists before touching its members.
 */
#include "vpn/country_detection.h"

#include "core/latin1.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/telemetry.h"
#include "api/api_answers.h"
#include "api/api_client.h"
#include "api/country_settings.h"
#include "platform/bounded_reply.h"
#include "vpn/tunnel_values.h"
#include "vpn/vpn_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <cmath>
#include <memory>

namespace vx {

namespace {

const QString kIpMetadata = latin1("ip_metadata");

// Strips every trailing slash, since callers append their own path: "host//" becomes "host", and a
// setting of slashes alone becomes empty.
QString serviceUrl(const char *key)
{
    QString url = BuildSettings::string(QString::fromLatin1(key));
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

void reportFailure(TelemetryRecorder &telemetry, const QString &message, const QString &reason)
{
    // The switches as the agent reads them: "api_error" present and off, "get_ip_geo_error" on or absent.
    if (telemetry.isLogEventOn(latin1(kTelemetryApiError)) || !telemetry.isLogEventOn(latin1(kTelemetryIpGeoError)))
        return;
    telemetry.record({{latin1("message"), message},
                                {latin1("reason"), reason.isEmpty() ? latin1("Unknown reason") : reason}});
}

} // namespace

QCoro::Task<IpServiceAnswer> fetchIpService(QString url, std::chrono::milliseconds timeout, int retries)
{
    // The timers live in this coroutine's frame, so the inner task must be awaited here; returning
    // it directly would leave it with a dangling reference.
    SystemTimers timers;
    co_return co_await fetchIpService(timers, std::move(url), timeout, retries);
}

QCoro::Task<IpServiceAnswer> fetchIpService(TimerSource &timers, QString url, std::chrono::milliseconds timeout,
                                            int retries)
{
    // The API's bounds on the whole series and on the size; the given time-out on each silence,
    // the wait for the answer to begin included.
    const std::chrono::milliseconds deadline = timers.elapsed() + defaultRequestTimeout();
    for (int attempt = 0;; ++attempt) {
        // Ended here, not later: a deferred deletion never comes once the event loop has stopped,
        // and the manager's transport would outlive the process's end.
        const auto client = std::make_unique<QNetworkAccessManager>();
        client->setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request{QUrl(url)};
        // Declared after the client and so destroyed before it. In the other order the manager
        // would delete its child reply first and this pointer would delete it again.
        const std::unique_ptr<QNetworkReply> reply(client->get(request));
        // All attempts share one deadline: if 30 s were allowed and 12 s have passed, this attempt
        // gets 18 s. Once the deadline is over the bound is zero, not negative.
        ReplyBounds bounds = ReplyBounds::forAnswers(std::max(std::chrono::milliseconds(0), deadline - timers.elapsed()));
        bounds.idle = timeout;
        bounds.firstByte = timeout;
        QByteArray body;
        const ReplyEnd end = co_await readBoundedReply(timers, reply.get(), bounds, &body);
        IpServiceAnswer answer;
        switch (end) {
        case ReplyEnd::Finished:
            break;
        case ReplyEnd::TimedOut:
        case ReplyEnd::Idle:
            // A time-out ends the series at once, even with retries left.
            answer.reason = latin1("the answer timed out");
            co_return answer;
        case ReplyEnd::TooLarge:
            answer.reason = latin1("the answer exceeds %1 bytes").arg(bounds.maxBytes);
            co_return answer;
        }
        // Without an HTTP answer the attribute is invalid and the status is 0, so such failures
        // fall through to the reply's error text below.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 503 && attempt < retries) {
            // The pause grows by half each time: 500 ms, 750 ms, then 1125 ms. It uses up the
            // shared deadline too.
            co_await timers.sleep(std::chrono::milliseconds(int(500 * std::pow(1.5, attempt))));
            continue;
        }
        // Checked before the reply's own error, which Qt also sets for these statuses, so the
        // reason names the status.
        if (status >= 400) {
            answer.reason = latin1("HTTP status %1").arg(status);
        } else if (reply->error() != QNetworkReply::NoError) {
            answer.reason = reply->errorString();
        } else {
            answer.ok = true;
            answer.data = std::move(body);
        }
        co_return answer;
    }
}

IpCountryDetector::IpCountryDetector(DetectedCountryStore &countries, const VpnController &tunnel,
                                     Telemetry &telemetry, std::chrono::milliseconds lookupTimeout)
    : m_countries(countries), m_tunnel(tunnel), m_telemetry(telemetry), m_lookupTimeout(lookupTimeout)
{
}

QCoro::Task<QString> IpCountryDetector::fetchPublicIp()
{
    // Does not keep the detector alive; it only tells, after a wait, whether the detector is gone
    // and its members with it.
    const std::weak_ptr<int> alive = m_alive;
    const QString url = serviceUrl("ip_echo_url");
    try {
        const IpServiceAnswer answer = co_await fetchIpService(url + QLatin1Char('/'), m_lookupTimeout);
        // The telemetry goes with the detector's owner.
        if (alive.expired())
            co_return QString();
        if (!answer.ok) {
            reportFailure(m_telemetry, latin1("Error fetching IP: ") + url, answer.reason);
            co_return QString();
        }
        const QString ip = QString::fromUtf8(answer.data).trimmed();
        m_telemetry.setAttributes({{kIpMetadata, QVariantMap{{latin1("ip"), ip}}}});
        co_return ip;
    } catch (...) {
        co_return QString();
    }
}

QCoro::Task<QString> IpCountryDetector::lookupCountryByPublicIp()
{
    const std::weak_ptr<int> alive = m_alive;
    try {
        const QString ip = co_await fetchPublicIp();
        // The echo is outside input and becomes part of the next address: only an address passes.
        if (alive.expired() || !isIpAddress(ip))
            co_return QString();
        const QString url = serviceUrl("ip_country_url") + latin1("/v1/ip/country/") + ip;
        const IpServiceAnswer answer = co_await fetchIpService(url, m_lookupTimeout);
        if (alive.expired())
            co_return QString();
        if (!answer.ok) {
            reportFailure(m_telemetry, latin1("Error fetching geo location: ") + url, answer.reason);
            co_return QString();
        }
        const QString country = QString::fromUtf8(answer.data).trimmed();
        // Sets the same attribute as fetchPublicIp did, now with the address and its country
        // together.
        m_telemetry.setAttributes(
            {{kIpMetadata, QVariantMap{{latin1("ip"), ip}, {latin1("country"), country}}}});
        co_return country;
    } catch (...) {
        co_return QString();
    }
}

QCoro::Task<QString> IpCountryDetector::lookupIpInfo()
{
    const std::weak_ptr<int> alive = m_alive;
    const QString url = serviceUrl("ip_details_url");
    // Starts as failed and is cleared only when the answer holds a country string, so a request
    // error, broken JSON and a missing country all lead to the fallback.
    bool failed = true;
    QString country;
    try {
        const IpServiceAnswer answer = co_await fetchIpService(url + latin1("/json"), m_lookupTimeout);
        if (alive.expired())
            co_return QString();
        if (!answer.ok) {
            reportFailure(m_telemetry, latin1("Error fetching ip: ") + url, answer.reason);
        } else {
            // Text that is no JSON object yields empty details: no metadata is set and no country
            // is found.
            const QJsonDocument document = QJsonDocument::fromJson(answer.data);
            const QJsonObject details = document.object();
            QVariantMap metadata;
            for (const char *key : {"ip", "hostname", "city", "region", "country", "org"}) {
                const QJsonValue value = details.value(QLatin1String(key));
                // Absent and null fields are left out of the metadata rather than stored as empty
                // values.
                if (!value.isUndefined() && !value.isNull())
                    metadata.insert(QString::fromLatin1(key), value.toVariant());
            }
            if (document.isObject())
                m_telemetry.setAttributes({{kIpMetadata, metadata}});
            const QJsonValue value = details.value(latin1("country"));
            // An empty string counts as an answer: there is no fallback, and detectCountryByIp
            // then stores nothing.
            if (value.isString()) {
                country = value.toString();
                failed = false;
            }
        }
    } catch (...) {
        // Only noted here, because C++ forbids co_await inside a handler; the fallback runs after
        // the block.
        failed = true;
    }
    if (!failed || alive.expired())
        co_return country;
    // With this set, detectCountryByIp skips the details service and goes straight to the lookup
    // by address.
    m_countries.setIpDetailsLookupFailed(true);
    co_return co_await lookupCountryByPublicIp();
}

QCoro::Task<> IpCountryDetector::detectCountryByIp()
{
    // Through the tunnel the services would see the tunnel's address, not the user's own.
    if (m_tunnel.tunneled())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    QString country;
    if (m_countries.ipDetailsLookupFailed())
        country = co_await lookupCountryByPublicIp();
    else
        country = co_await lookupIpInfo();
    // An empty result leaves the stored country as it was. The store is reached through the
    // detector, hence the second check.
    if (!country.isEmpty() && !alive.expired())
        m_countries.applyDetectedCountry(country);
}

} // namespace vx
