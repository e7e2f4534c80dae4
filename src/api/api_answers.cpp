/*
 * Turns the outcome of an API request, an answer or a transport failure, into the map its callers
 * read, holding "data" for a success and "error" for a failure. decodeHttpResponse decodes the
 * body to text, parses it and hands the map to normalizeApiResponse, which picks the shape by the
 * HTTP status. A ClientFailureError thrown in those steps is caught there and goes to
 * mapClientError, which strips secrets, reports the failure and builds the error map. Answers also
 * carry server stamps, which update the freshness state reached through HostState.
 */
#include "api/api_answers.h"

#include "api/api_environment.h"

#include "core/telemetry.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "platform/analytics_service.h"
#include "core/logging.h"
#include "core/translation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>

namespace vx {

namespace {

// The path of the URL with "?cmd=..." when the legacy query names a command.
QString pathWithCommand(const QUrl &url)
{
    // Only "cmd" survives from the query, so the result can be reported without the other
    // parameters: "/api?cmd=user&token=x" gives "/api?cmd=user".
    QString out = url.path();
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("cmd")))
        out += QLatin1String("?cmd=") + query.queryItemValue(QStringLiteral("cmd"));
    return out;
}

bool isJsonMediaType(const QByteArray &contentType)
{
    // Parameters and case are dropped before the test: "Application/Problem+JSON; charset=x"
    // becomes "application/problem+json" and matches. An empty header still splits into one empty
    // part, so first() has an element to read.
    const QByteArray media = contentType.split(';').first().trimmed().toLower();
    return media == "application/json" || media.endsWith("+json");
}

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type, so the search starts at 1. The first charset wins, in lower case
    // and without quotes: `text/html; Charset="UTF-8"` gives "utf-8".
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray value = part.mid(8).trimmed().toLower();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// "^{.*}$" with "." not matching line breaks, anchored at the real end of the text.
bool looksLikeOneLineJsonObject(const QString &text)
{
    // JSON spread over several lines, or followed by a newline, fails this test, and
    // decodeHttpResponse then keeps it as plain text under "data".
    if (!text.startsWith(QLatin1Char('{')) || !text.endsWith(QLatin1Char('}')))
        return false;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
            return false;
    }
    return true;
}

} // namespace

QByteArray HttpAnswer::header(const QByteArray &name) const
{
    // The first match wins. An empty result can mean an absent header as well as an empty one.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QVariantMap HttpAnswer::toVariantMap() const
{
    QVariantMap headerMap;
    // Names are lower-cased as map keys, so a repeated header keeps its last value here, while
    // header() returns the first.
    for (const auto &h : headers)
        headerMap.insert(QString::fromLatin1(h.first).toLower(), QString::fromLatin1(h.second));
    return {{QStringLiteral("status"), status},
            {QStringLiteral("reason"), reason},
            {QStringLiteral("headers"), headerMap},
            {QStringLiteral("body"), body}};
}

QString ClientFailure::typeName() const
{
    switch (kind) {
    case Kind::HttpClient: return QStringLiteral("ClientException");
    case Kind::Timeout: return QStringLiteral("TimeoutException");
    case Kind::Tls: return QStringLiteral("HandshakeException");
    case Kind::Format: return QStringLiteral("FormatException");
    case Kind::Socket: return QStringLiteral("SocketException");
    case Kind::Other: break;
    }
    return QStringLiteral("Exception");
}

QString ClientFailure::errorCode() const
{
    switch (kind) {
    case Kind::HttpClient:
        // A client error whose text mentions a time-out gets its own code, distinct from the
        // deadline code of Kind::Timeout. mapClientError also uses the code as the translation key
        // of the message.
        return text.toLower().contains(QLatin1String("timed out")) ? QString::fromLatin1(errorHttpClientTimedOut)
                                                                   : QString::fromLatin1(errorHttpClient);
    case Kind::Timeout: return QString::fromLatin1(errorDeadline);
    case Kind::Tls: return QString::fromLatin1(errorTls);
    case Kind::Format:
    case Kind::Socket:
    case Kind::Other: break;
    }
    return QString::fromLatin1(errorOther);
}

// m_what reads the member, as the parameter has been moved from by then. This needs m_failure
// declared before m_what in the class.
ClientFailureError::ClientFailureError(ClientFailure failure)
    : m_failure(std::move(failure))
    , m_what(m_failure.text.toUtf8())
{
}

QString decodeBodyText(const HttpAnswer &answer)
{
    const QByteArray contentType = answer.header("Content-Type");
    QByteArray charset = charsetOf(contentType);
    // Without a declared charset, JSON is read as UTF-8 and everything else, a missing
    // Content-Type included, as Latin-1.
    if (charset.isEmpty())
        charset = isJsonMediaType(contentType) ? "utf-8" : "iso-8859-1";

    if (charset == "utf-8" || charset == "utf8") {
        // Stateless makes a sequence cut off at the end of the body an error instead of a
        // remainder kept for a next chunk.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion runs when the result is assigned to a QString, so hasError() has to be
        // asked after this line.
        QString text = decoder.decode(answer.body);
        if (decoder.hasError())
            throw ClientFailureError({ClientFailure::Kind::Other, QStringLiteral("FormatException: Invalid UTF-8 byte")});
        // A U+FEFF left in front would fail the "{" test in decodeHttpResponse, and a JSON body
        // would be taken for plain text.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    if (charset == "us-ascii" || charset == "ascii") {
        for (const char c : answer.body) {
            // The cast matters where char is signed: byte 0xE9 would be negative there and pass as
            // ASCII. Valid ASCII then falls through to the Latin-1 decoding, which gives the same
            // characters.
            if (static_cast<unsigned char>(c) > 0x7F)
                throw ClientFailureError({ClientFailure::Kind::Other, QStringLiteral("FormatException: Invalid ASCII byte")});
        }
    }
    // Latin-1, and any charset this client does not know.
    return QString::fromLatin1(answer.body);
}

// A plain HTTP error status is no exception here: it is shaped by normalizeApiResponse and is not
// reported by mapClientError. Only ClientFailureError is caught; any other exception reaches the
// caller.
QVariantMap decodeHttpResponse(const Translator &texts, const HostState &hosts, AnalyticsService &analytics,
                               TelemetryRecorder &telemetry, const QString &preferredHost, const QDateTime &now,
                               const HttpAnswer &answer, const QString &baseUrl, bool useGivenHost,
                               bool quiet, const QUrl &url, const QString &method, bool *configOutdated)
{
    if constexpr (isDebugBuild())
        logDebug(QStringLiteral("[api] ") + method + QLatin1String(": ")
                 + maskSecretsInQuery(url.toString(QUrl::FullyEncoded)));
    try {
        // Stays unset for an empty body, which normalizeApiResponse tells apart from an empty
        // object. With status 204 the answer becomes {"data": {}}.
        std::optional<QVariantMap> map;
        const QString text = decodeBodyText(answer);
        if (!text.isEmpty()) {
            if (looksLikeOneLineJsonObject(text)) {
                QJsonParseError error{};
                const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
                if (error.error != QJsonParseError::NoError || !doc.isObject())
                    throw ClientFailureError({ClientFailure::Kind::Format,
                                              QStringLiteral("FormatException: ") + error.errorString()});
                map = doc.object().toVariantMap();
            } else {
                // A body of OK becomes {"data": "OK"}, so a text answer has the same shape as a
                // JSON one.
                map = QVariantMap{{QStringLiteral("data"), text}};
            }
        }
        return normalizeApiResponse(texts, hosts, preferredHost, now, map, baseUrl, useGivenHost, answer, configOutdated);
    } catch (const ClientFailureError &e) {
        return mapClientError(texts, e.failure(), url, quiet, analytics, telemetry);
    }
}

QVariantMap normalizeApiResponse(const Translator &texts, const HostState &hosts, const QString &preferredHost,
                                 const QDateTime &now, const std::optional<QVariantMap> &map, const QString &baseUrl,
                                 bool useGivenHost, const std::optional<HttpAnswer> &response,
                                 bool *configOutdated)
{
    // Refuses an answer from a host that is no longer a candidate nor the preferred one, unless
    // the caller chose the host itself. It comes before the stamps, so such an answer leaves the
    // freshness state untouched.
    if (!useGivenHost && !baseUrl.isEmpty()
        && !hosts.candidateHosts().contains(baseUrl) && baseUrl != preferredHost)
        throw ClientFailureError({ClientFailure::Kind::Other, QStringLiteral("Exception: Host changed")});

    if (map) {
        try {
            const QVariant stamps = map->value(QStringLiteral("last_modified"));
            if (stamps.isValid()) {
                const QJsonValue stampValue = QJsonValue::fromVariant(stamps);
                hosts.freshness().applyServerStamps(stampValue);
                // The configuration is fetched in the language of the texts.
                const QString lang = requestLanguage(texts);
                // The configuration is looked at only when this answer stamps it and it was
                // already fetched in this language.
                if (stampValue.isObject() && stampValue.toObject().contains(QStringLiteral("config"))
                    && hosts.freshness().wasFetched(QStringLiteral("config"), lang)) {
                    RefetchOptions stamped;
                    stamped.lang = lang;
                    if (hosts.freshness().needsRefetch(QStringLiteral("config"), now, stamped)) {
                        // Only ever set to true, so the caller must initialise the flag; a null
                        // pointer means nobody asks.
                        if (configOutdated)
                            *configOutdated = true;
                    } else {
                        RefetchOptions options;
                        options.lang = lang;
                        // Asks a second time with skipWithoutStamp off. Only if that also needs no
                        // refetch is the configuration marked as fetched at `now`, though nothing
                        // was downloaded.
                        options.skipWithoutStamp = false;
                        if (!hosts.freshness().needsRefetch(QStringLiteral("config"), now, options)) {
                            MarkFetchedOptions mark;
                            mark.lang = lang;
                            hosts.freshness().markFetched(hosts, QStringLiteral("config"), now, mark);
                        }
                    }
                }
            }
        } catch (const std::exception &) {
            // Stamps are advisory.
        }
    }

    // With an HTTP answer the status alone decides, so a 304 counts as success. Without one,
    // having a map is the success.
    const bool success = response ? response->status < 400 : map.has_value();
    if (success) {
        const QVariantMap m = map.value_or(QVariantMap{});
        // {"user": 1} becomes {"data": {"user": 1}}, while a map that already has "data" is
        // returned whole, with its other keys such as "last_modified".
        if (!m.contains(QStringLiteral("data")))
            return {{QStringLiteral("data"), m}};
        return m;
    }

    // The server's own error is passed on with its value unchanged, whatever its type.
    // "rawResponse" is an invalid QVariant when there was no HTTP answer.
    if (map && map->contains(QStringLiteral("error"))) {
        return {{QStringLiteral("error"), map->value(QStringLiteral("error"))},
                {QStringLiteral("rawResponse"), response ? response->toVariantMap() : QVariant()}};
    }
    QVariantMap error;
    {
        // No answer, or status 0, counts as 500.
        const int status = response && response->status ? response->status : 500;
        const QString phrase = response ? response->reason : QString();
        error.insert(QStringLiteral("code"), status);
        error.insert(QStringLiteral("reason"), phrase.isEmpty() ? QStringLiteral("Unknown error") : phrase);
        TrOptions options;
        options.params = {{QStringLiteral("code"), QString::number(status)}, {QStringLiteral("phrase"), phrase}};
        error.insert(QStringLiteral("message"),
                     texts.translateFirstOf({QStringLiteral("error_503_with_code"), QStringLiteral("error_503")}, options));
        if (map) {
            // Inserted last, so fields of the body replace the defaults above: a 502 with
            // {"message": "Busy"} keeps code 502 but shows "Busy".
            for (auto it = map->begin(); it != map->end(); ++it)
                error.insert(it.key(), it.value());
        }
    }
    return {{QStringLiteral("error"), error},
            {QStringLiteral("rawResponse"), response ? response->toVariantMap() : QVariant()}};
}

QVariantMap mapClientError(const Translator &texts, const ClientFailure &failure, const QUrl &url, bool quiet,
                           AnalyticsService &analytics, TelemetryRecorder &telemetry)
{
    const QString code = failure.errorCode();
    const QString host = url.host();
    const QString hostText = url.scheme() + QLatin1String("://") + host + portSuffix(url);

    // The URL of a GET may carry a password or token in its query: it never leaves here.
    QString reasonText = failure.text;
    // The failure text may quote the URL encoded or readable, so both forms are replaced. An empty
    // form is skipped because replacing an empty string would insert the placeholder at every
    // position.
    for (const QString &form : {url.toString(QUrl::FullyEncoded), url.toString()}) {
        if (!form.isEmpty())
            reasonText.replace(form, QStringLiteral("[URL]"));
    }
    reasonText = maskSecretsInQuery(reasonText);

    // Two texts from here on: `masked`, for analytics, also loses the host name, while reasonText
    // keeps it for telemetry and the caller. The ", uri=" removal relies on the [URL] placeholder
    // put in above.
    QString masked = reasonText;
    masked.remove(QStringLiteral(", uri=[URL]"));
    if (!host.isEmpty())
        masked.replace(host, QStringLiteral("HOST"));

    QString type = failure.typeName();
    // Text before the first ": " is cut off as a prefix. "ClientException: Refused" leaves
    // "Refused" and the type as it is. "ClientException with SocketException: Refused" still
    // contains an "exception" once the first is removed, so the type becomes "ClientException:
    // ClientException with SocketException".
    const qsizetype colon = masked.indexOf(QLatin1String(": "), 1);
    if (colon > 0) {
        const QString prefix = masked.left(colon);
        masked = masked.mid(colon + 2);
        QString lower = prefix.toLower();
        const qsizetype first = lower.indexOf(QLatin1String("exception"));
        if (first >= 0) {
            lower.remove(first, 9);
            if (lower.contains(QLatin1String("exception")))
                type += QLatin1String(": ") + prefix;
        }
    }

    const QString commandPath = pathWithCommand(url);
    // A failure on this path is logged as an invalid domain, without its path; other failures are
    // logged as API errors with path and command. `quiet` does not hold back either event.
    if (url.path() == QLatin1String("/light/link")) {
        analytics.logEvent(QString::fromLatin1(kEventInvalidDomain),
                           {{QStringLiteral("host"), hostText}, {QStringLiteral("reason"), masked},
                            {QStringLiteral("type"), type}, {QStringLiteral("code"), code}});
    } else {
        analytics.logEvent(QString::fromLatin1(kEventApiError),
                           {{QStringLiteral("url"), commandPath}, {QStringLiteral("host"), hostText},
                            {QStringLiteral("reason"), masked}, {QStringLiteral("type"), type},
                            {QStringLiteral("code"), code}});
    }

    // `quiet` silences telemetry only, and the event must also be switched on there.
    if (!quiet && telemetry.isLogEventOn(QString::fromLatin1(kTelemetryApiError))) {
        telemetry.record({{QStringLiteral("reason"), reasonText},
                          {QStringLiteral("url"), commandPath},
                          {QStringLiteral("message"), QLatin1String("Error: API failed with url: ")
                                                          + hostText + commandPath}});
    }

    // Holds the plain type name, not the one extended for analytics. Unlike the errors of
    // normalizeApiResponse, this map has no "rawResponse".
    const QVariantMap raw{{QStringLiteral("type"), failure.typeName()}, {QStringLiteral("text"), reasonText}};
    return {{QStringLiteral("error"),
             QVariantMap{{QStringLiteral("raw"), raw},
                         {QStringLiteral("reason"), reasonText},
                         {QStringLiteral("message"), texts.translate(code)},
                         {QStringLiteral("error_code"), code}}}};
}

QVariantMap formatErrorAnswer(const Translator &texts, const QString &reason)
{
    // Builds the same error shape as mapClientError for a format failure, but logs nothing. The
    // reason is masked first because it is stored twice, in "raw" and in "reason".
    const QString masked = maskSecretsInQuery(reason);
    return {{QStringLiteral("error"),
             QVariantMap{{QStringLiteral("raw"), QVariantMap{{QStringLiteral("type"), QStringLiteral("FormatException")},
                                                             {QStringLiteral("text"), masked}}},
                         {QStringLiteral("reason"), masked},
                         {QStringLiteral("message"), texts.translate(QString::fromLatin1(errorOther))},
                         {QStringLiteral("error_code"), QString::fromLatin1(errorOther)}}}};
}

QString portSuffix(const QUrl &url)
{
    // QUrl gives -1 when the URL names no port. 80 and 443 are left out whatever the scheme, while
    // 8443 gives ":8443".
    const int port = url.port();
    if (port <= 0 || port == 443 || port == 80)
        return {};
    return QLatin1Char(':') + QString::number(port);
}

} // namespace vx
