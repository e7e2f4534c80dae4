#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "core/log_masking.h"
#include "core/translation.h"

#include <exception>
#include <optional>

namespace vx {

inline constexpr auto kEventInvalidDomain = "invalid_domain";
inline constexpr auto kEventApiError = "error_app_api";
// The error-reporting agent's switch of failed API calls.
inline constexpr auto kTelemetryApiError = "api_error";

class AnalyticsService;
class HostState;
class TelemetryRecorder;

// Client error codes (each is also a translation key).
inline constexpr const char *errorHttpClient = "error_7400";
inline constexpr const char *errorHttpClientTimedOut = "error_7408";
inline constexpr const char *errorDeadline = "error_9408";
inline constexpr const char *errorTls = "error_9502";
inline constexpr const char *errorOther = "error_9500";

// An HTTP answer as read off the wire.
struct HttpAnswer
{
    int status = 0;                                    // 0: none
    QString reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    // {"status", "reason", "headers", "body"}: the "rawResponse" of an error answer.
    QVariantMap toVariantMap() const;
};

// A transport failure: what went wrong, and the platform's text for it.
struct ClientFailure
{
    // Socket: a failure of the socket transport's own connection.
    enum class Kind { HttpClient, Timeout, Tls, Format, Socket, Other };
    Kind kind = Kind::Other;
    QString text;

    QString typeName() const;
    QString errorCode() const;
};

class ClientFailureError : public std::exception
{
public:
    explicit ClientFailureError(ClientFailure failure);
    const ClientFailure &failure() const { return m_failure; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    ClientFailure m_failure;
    QByteArray m_what;
};

// Body text by the Content-Type charset (UTF-8, Latin-1, ASCII; JSON without a charset is
// UTF-8, anything else Latin-1); throws ClientFailureError on invalid bytes.
QString decodeBodyText(const HttpAnswer &answer);

// Turns an HTTP answer into {"data": ...} or {"error": ..., "rawResponse": ...}; never throws.
// *configOutdated is set when the answer's stamps show a newer configuration than the one fetched;
// preferredHost: the one saved through the diagnostics panel, or ""; now: when the answer arrived.
QVariantMap decodeHttpResponse(const Translator &texts, const HostState &hosts, AnalyticsService &analytics,
                               TelemetryRecorder &telemetry, const QString &preferredHost, const QDateTime &now,
                               const HttpAnswer &answer, const QString &baseUrl, bool useGivenHost,
                               bool quiet, const QUrl &url, const QString &method = QStringLiteral("GET"),
                               bool *configOutdated = nullptr);

// The answer stage shared by every transport. Throws ClientFailureError("Host changed") when
// the answer came from a host no longer in use (neither a candidate nor the preferred one).
QVariantMap normalizeApiResponse(const Translator &texts, const HostState &hosts, const QString &preferredHost,
                                 const QDateTime &now, const std::optional<QVariantMap> &map, const QString &baseUrl,
                                 bool useGivenHost, const std::optional<HttpAnswer> &response = std::nullopt,
                                 bool *configOutdated = nullptr);

// {"error": {"raw", "reason", "message", "error_code"}} for a transport failure; reports it
// to analytics and (unless quiet) to telemetry with the URL masked.
QVariantMap mapClientError(const Translator &texts, const ClientFailure &failure, const QUrl &url, bool quiet,
                           AnalyticsService &analytics, TelemetryRecorder &telemetry);

// The "error_9500" answer for a request that could not be built.
QVariantMap formatErrorAnswer(const Translator &texts, const QString &reason);

// ":" + port, or "" for 443, 80 and no port.
QString portSuffix(const QUrl &url);

} // namespace vx
