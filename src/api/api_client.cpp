#include "api/api_client.h"

#include "platform/device_identity.h"

#include "api/api_answers.h"
#include "api/api_environment.h"
#include "api/host_state.h"
#include "api/signing.h"
#include "api/socket_transport.h"
#include "core/launch_params.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "core/service_locator.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <memory>

namespace vx {

namespace {

using std::chrono::milliseconds;


QString withLeadingSlash(const QString &path, bool useGivenHost)
{
    if (!useGivenHost && !path.isEmpty() && !path.startsWith(QLatin1Char('/')))
        return QLatin1Char('/') + path;
    return path;
}

// Base URL and path part after the host cut: callers that give a host pass host + path.
struct RequestTarget
{
    QString base;
    QString pathPart;
};

RequestTarget cutHost(QString pathPart, bool useGivenHost, const QString &host)
{
    RequestTarget target{useGivenHost ? QString() : HostState::instance().chosenHost(), std::move(pathPart)};
    if (!host.isEmpty() && target.pathPart.size() >= host.size()) {
        target.pathPart = target.pathPart.mid(host.size());
        target.base = host;
    }
    return target;
}

// The request's parameters plus the common, clipboard and signature entries; none when
// nothing applies (a POST then goes without a body).
std::optional<QJsonObject> buildBody(const std::optional<QJsonObject> &params, bool commonParams, bool sign,
                                     const QString &deviceId, const QString &lang)
{
    bool any = params.has_value();
    QJsonObject body = params.value_or(QJsonObject());
    if (commonParams) {
        for (const auto &[key, value] : commonParameters(deviceId, lang))
            body.insert(key, value);
        any = true;
    }
    const QueryParams clipboard = clipboardDataParams();
    for (const auto &[key, value] : clipboard)
        body.insert(key, value);
    any = any || !clipboard.isEmpty();
    if (sign) {
        const QString signature = signRequest(body);
        body.insert(QStringLiteral("sign"), signature);
        any = true;
    }
    if (!any)
        return std::nullopt;
    return body;
}

QString maskedJson(const QJsonObject &body)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(maskSecretsInMap(body.toVariantMap()))).toJson(QJsonDocument::Compact));
}

QString unsafeValueReason(const QString &name)
{
    return QStringLiteral("FormatException: the value of \"%1\" holds \"&\", \"=\", \"#\" or \"+\" and cannot "
                          "travel intact in a query; the request was not sent")
        .arg(name);
}

std::optional<qint64> remainingMs(const std::optional<QDeadlineTimer> &deadline)
{
    if (!deadline)
        return std::nullopt;
    return std::max<qint64>(0, deadline->remainingTime());
}

[[noreturn]] void throwTimeout()
{
    throw ClientFailureError({ClientFailure::Kind::Timeout,
                              QStringLiteral("TimeoutException: the request did not complete in time")});
}

// Waits for the reply or the deadline; false when the deadline came first.
QCoro::Task<bool> waitFinished(QNetworkReply *reply, std::optional<qint64> remaining)
{
    if (reply->isFinished())
        co_return true;
    Latch settled;
    QTimer timer;
    timer.setSingleShot(true);
    const auto finishedConnection =
        QObject::connect(reply, &QNetworkReply::finished, reply, [&settled] { settled.open(); });
    if (remaining) {
        QObject::connect(&timer, &QTimer::timeout, &timer, [&settled] { settled.open(); });
        timer.start(*remaining);
    }
    co_await settled.wait();
    QObject::disconnect(finishedConnection);
    co_return reply->isFinished();
}

struct HttpRequestPlan
{
    QUrl url;
    bool post = false;
    std::optional<QByteArray> body;
    ProxySelector proxySelector;
};

QNetworkProxy proxyFor(const ProxySelector &selector, const QUrl &url)
{
    const QString rule = selector(url).trimmed();
    if (rule.startsWith(QLatin1String("PROXY "), Qt::CaseInsensitive)) {
        const QString address = rule.mid(6).trimmed();
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        if (colon > 0)
            return QNetworkProxy(QNetworkProxy::HttpProxy, address.left(colon), address.mid(colon + 1).toUShort());
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// One fresh client per request. Only 503 is retried, after 500 ms x 1.5^n; the caller's
// time-out covers every try and wait. Throws ClientFailureError.
QCoro::Task<HttpAnswer> retryingClient(HttpRequestPlan plan, int retries, std::optional<milliseconds> timeout)
{
    std::optional<QDeadlineTimer> deadline;
    if (timeout)
        deadline = QDeadlineTimer(timeout->count());

    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    if (plan.proxySelector)
        manager.setProxy(proxyFor(plan.proxySelector, plan.url));

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> extraCas = extraCaCertificates();
    if (!extraCas.isEmpty())
        ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraCas);

    for (int attempt = 0;; ++attempt) {
        QNetworkRequest request(plan.url);
        // HTTP/2 drops reason phrases, which the answer stage reports.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setSslConfiguration(ssl);
        std::unique_ptr<QNetworkReply> reply;
        if (plan.body) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json; charset=utf-8"));
            reply.reset(manager.post(request, *plan.body));
        } else if (plan.post) {
            reply.reset(manager.sendCustomRequest(request, "POST"));
        } else {
            reply.reset(manager.get(request));
        }

        const bool finished = co_await waitFinished(reply.get(), remainingMs(deadline));
        if (!finished) {
            reply->abort();
            throwTimeout();
        }

        // Qt flags 4xx and 5xx as errors too; a status means an answer arrived.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            const auto kind = reply->error() == QNetworkReply::SslHandshakeFailedError
                ? ClientFailure::Kind::Tls
                : ClientFailure::Kind::HttpClient;
            throw ClientFailureError({kind, reply->errorString()});
        }

        HttpAnswer answer;
        answer.status = status.toInt();
        answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        answer.headers = reply->rawHeaderPairs();
        answer.body = reply->readAll();

        if (answer.status == 503 && attempt < retries) {
            const auto wait = static_cast<qint64>(500.0 * std::pow(1.5, attempt));
            const auto left = remainingMs(deadline);
            if (left && *left < wait) {
                co_await QCoro::sleepFor(milliseconds(*left));
                throwTimeout();
            }
            co_await QCoro::sleepFor(milliseconds(wait));
            continue;
        }
        co_return answer;
    }
}

} // namespace

ApiClient::ApiClient(const DeviceIdentity &device, TunnelStatus &tunnel, CountryChoice &countries, QObject *parent)
    : QObject(parent)
    , m_device(device)
    , m_tunnel(tunnel)
    , m_countries(countries)
{
}

QCoro::Task<QVariantMap> ApiClient::dispatchApiRequest(QString path, DispatchOptions options)
{
    const QString socketMode = QString::fromLatin1(socketApiMode);
    const bool givenHost = options.useGivenHost && !options.host.isEmpty();
    QString kind = options.kind;
    if (!givenHost && apiMode() == socketMode)
        kind = socketMode;
    if (givenHost && kind.isEmpty())
        kind = hostKindOf(options.host);
    if (kind.isEmpty())
        kind = apiMode();
    kind = kind.toLower();

    if (kind == socketMode)
        co_return co_await sendSocketRequest(path, options.commonParams, options.sign, options.useGivenHost,
                                             options.host, options.params, options.lang, options.timeout);

    if (kind == QLatin1String("get") || kind == QLatin1String("1")) {
        if (options.params) {
            QueryParams params;
            for (auto it = options.params->begin(); it != options.params->end(); ++it)
                params.append({it.key(), queryValueText(it.value())});
            if (const auto unsafe = firstUnsafeQueryParam(params))
                co_return formatErrorAnswer(unsafeValueReason(*unsafe));
            path += querySeparator(path) + joinQueryParams(params);
        }
        GetQueryOptions getOptions;
        getOptions.lang = options.lang;
        getOptions.host = options.host;
        getOptions.timeout = options.timeout;
        co_return co_await getQuery(path, options.commonParams, options.sign, options.useGivenHost, getOptions);
    }

    co_return co_await postJson(path, options.commonParams, options.sign, options.useGivenHost, options.host,
                                options.params, options.lang, options.timeout);
}

QCoro::Task<QVariantMap> ApiClient::postJson(QString path, bool commonParams, bool sign, bool useGivenHost,
                                             QString host, std::optional<QJsonObject> params, QString lang,
                                             std::optional<milliseconds> timeout)
{
    const RequestTarget target = cutHost(withLeadingSlash(path, useGivenHost), useGivenHost, host);
    const QString urlText = target.base + encodeUrlPath(target.pathPart);
    const QUrl url = QUrl::fromEncoded(urlText.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        co_return formatErrorAnswer(QStringLiteral("FormatException: Invalid URL"));

    const std::optional<QJsonObject> body = buildBody(params, commonParams, sign, m_device.deviceId(), lang);
    if constexpr (isDebugBuild())
        logDebug(QStringLiteral("[api] POST: ") + maskSecretsInQuery(urlText) + QLatin1String(" ---- ")
                 + (body ? maskedJson(*body) : QString()));

    HttpRequestPlan plan;
    plan.url = url;
    plan.post = true;
    if (body)
        plan.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    try {
        const HttpAnswer answer = co_await retryingClient(plan, 3, timeout);
        bool outdated = false;
        const QVariantMap decoded =
            decodeHttpResponse(answer, target.base, useGivenHost, false, url, QStringLiteral("POST"), &outdated);
        if (outdated)
            Q_EMIT configurationOutdated();
        co_return decoded;
    } catch (const ClientFailureError &e) {
        co_return mapClientError(e.failure(), url, false);
    }
}

QCoro::Task<QVariantMap> ApiClient::getQuery(QString path, bool commonParams, bool sign, bool useGivenHost,
                                             GetQueryOptions options)
{
    QString pathPart = withLeadingSlash(path, useGivenHost);
    QueryParams appended;
    if (commonParams) {
        const QueryParams common = commonParameters(m_device.deviceId(), options.lang);
        pathPart += querySeparator(pathPart) + joinQueryParams(common);
        appended += common;
    }
    const QueryParams clipboard = clipboardDataParams();
    pathPart += appendQueryParams(clipboard, querySeparator(pathPart));
    appended += clipboard;
    if (const auto unsafe = firstUnsafeQueryParam(appended))
        co_return formatErrorAnswer(unsafeValueReason(*unsafe));

    const RequestTarget target = cutHost(pathPart, useGivenHost, options.host);
    const QString encoded = encodeUrlPath(target.pathPart);
    const QString urlText = target.base + encoded + (sign ? signRequest(encoded) : QString());
    const QUrl url = QUrl::fromEncoded(urlText.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        co_return formatErrorAnswer(QStringLiteral("FormatException: Invalid URL"));

    HttpRequestPlan plan;
    plan.url = url;
    plan.proxySelector = options.proxySelector;
    try {
        const HttpAnswer answer = co_await retryingClient(plan, options.retries, options.timeout);
        bool outdated = false;
        const QVariantMap decoded = decodeHttpResponse(answer, target.base, useGivenHost, options.quiet, url,
                                                       QStringLiteral("GET"), &outdated);
        if (outdated)
            Q_EMIT configurationOutdated();
        co_return decoded;
    } catch (const ClientFailureError &e) {
        co_return mapClientError(e.failure(), url, options.quiet);
    }
}

QCoro::Task<QVariantMap> ApiClient::sendSocketRequest(QString path, bool commonParams, bool sign, bool useGivenHost,
                                                      QString host, std::optional<QJsonObject> params, QString lang,
                                                      std::optional<milliseconds> timeout)
{
    const RequestTarget target = cutHost(withLeadingSlash(path, useGivenHost), useGivenHost, host);
    QString urlText = target.base + encodeUrlPath(target.pathPart);
    // Socket hosts come both as "scheme://host:port" and as a bare "host:port".
    if (!urlText.contains(QLatin1String("://")))
        urlText.prepend(QLatin1String("tcp://"));
    const QUrl url = QUrl::fromEncoded(urlText.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
        co_return formatErrorAnswer(QStringLiteral("FormatException: Invalid socket address"));

    const QJsonObject data = buildBody(params, commonParams, sign, m_device.deviceId(), lang).value_or(QJsonObject());
    if constexpr (isDebugBuild()) {
        logDebug(QStringLiteral("[api] tcp: ") + url.host() + QLatin1Char(':') + QString::number(url.port()));
        logDebug(QStringLiteral("[api] VUQMessage: ") + maskSecretsInQuery(urlText) + QLatin1String(" ---- ")
                 + maskedJson(data));
    }

    const QByteArray record = encodeRequestRecord(url.path(), url.host(), data, apiNowMs());
    const SocketReply reply = co_await exchangeSocketMessage(url.host(), static_cast<quint16>(url.port()),
                                                             maskRequestBytes(record), timeout);
    // Every failure comes back as a top-level "error" with its code, so callers never take
    // a dead connection for a successful answer.
    switch (reply.outcome) {
    case SocketReply::Outcome::TimedOut:
        co_return mapClientError({ClientFailure::Kind::Timeout, reply.errorText}, url, false);
    case SocketReply::Outcome::ConnectError:
    case SocketReply::Outcome::StreamError:
        // An undecodable reply is no connection failure.
        co_return mapClientError({reply.errorText.startsWith(QLatin1String("FormatException"))
                                      ? ClientFailure::Kind::Other
                                      : ClientFailure::Kind::Socket,
                                  reply.errorText},
                                 url, false);
    case SocketReply::Outcome::Reply:
        break;
    }

    QVariantMap answer{{QStringLiteral("data"), reply.map}};
    if (reply.map.value(QStringLiteral("status")).toString() == QLatin1String("fail"))
        answer.insert(QStringLiteral("error"),
                      QVariantMap{{QStringLiteral("message"), reply.map.value(QStringLiteral("reason"))}});
    try {
        bool outdated = false;
        const QVariantMap normalized = normalizeApiResponse(answer, target.base, useGivenHost, std::nullopt, &outdated);
        if (outdated)
            Q_EMIT configurationOutdated();
        co_return normalized;
    } catch (const ClientFailureError &e) {
        co_return mapClientError(e.failure(), url, false);
    }
}

ApiClient *apiClient() { return ServiceLocator::instance().tryGet<ApiClient>().get(); }

QString pickByHostKind(const QString &currentPath, const QString &legacyPath, const QString &socketPath,
                       const QString &mode)
{
    const QString m = mode.isEmpty() ? apiMode() : mode;
    auto firstOf = [](std::initializer_list<const QString *> paths) {
        for (const QString *p : paths) {
            if (!p->isEmpty())
                return *p;
        }
        return QString();
    };
    if (m == QString::fromLatin1(socketApiMode))
        return firstOf({&socketPath, &currentPath, &legacyPath});
    if (m == QLatin1String("1"))
        return firstOf({&legacyPath, &currentPath});
    return firstOf({&currentPath, &legacyPath});
}

QueryParams commonParameters(const QString &deviceId, const QString &lang)
{
    return {{QStringLiteral("app"), appWord()},
            {QStringLiteral("version"), appVersion()},
            {QStringLiteral("lang"), lang.isEmpty() ? apiCurrentLanguage() : lang},
            {QStringLiteral("platform"), QStringLiteral("macos")},
            {QStringLiteral("device"), deviceId},
            {QStringLiteral("channel"), channel()}};
}

QueryParams clipboardDataParams()
{
    QueryParams out;
    const QMap<QString, QString> &launch = launchParams();
    const QStringList names = configValue(QStringLiteral("req_append_clipboard_data")).split(QLatin1Char('|'));
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        const auto it = launch.constFind(name);
        if (it == launch.cend())
            continue;
        out.append({name, *it});
    }
    return out;
}

QString querySeparator(const QString &url)
{
    return url.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
}

QString joinQueryParams(const QueryParams &params)
{
    QString out;
    bool first = true;
    for (const auto &[key, value] : params) {
        if (!first)
            out += QLatin1Char('&');
        first = false;
        out += key + QLatin1Char('=') + value;
    }
    return out;
}

QString joinQueryParams(const QJsonObject &params)
{
    QueryParams list;
    for (auto it = params.begin(); it != params.end(); ++it)
        list.append({it.key(), queryValueText(it.value())});
    return joinQueryParams(list);
}

QString appendQueryParams(const QueryParams &params, const QString &separator)
{
    const QString joined = joinQueryParams(params);
    if (joined.isEmpty())
        return {};
    return separator + joined;
}

QString queryValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        const qint64 i = value.toInteger();
        return double(i) == d ? QString::number(i) : QString::number(d);
    }
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined: break;
    }
    return {};
}

std::optional<QString> firstUnsafeQueryParam(const QueryParams &params)
{
    for (const auto &[key, value] : params) {
        for (const QChar c : value) {
            if (c == QLatin1Char('&') || c == QLatin1Char('=') || c == QLatin1Char('#') || c == QLatin1Char('+'))
                return key;
        }
    }
    return std::nullopt;
}

ProxySelector localProxySelector()
{
    return [](const QUrl &) { return QStringLiteral("PROXY 127.0.0.1:9876"); };
}

void collectListResult(QJsonArray &result, const QString &, const QJsonValue &value)
{
    if (!value.isArray())
        return;
    for (const QJsonValue &element : value.toArray())
        result.append(element);
}

QString decodeUnicodeEscapes(const QRegularExpressionMatch &match)
{
    const QString hex = match.captured(1);
    if (hex.isEmpty())
        return {};
    bool ok = false;
    const uint code = hex.toUInt(&ok, 16);
    if (!ok || code > 0xFFFF)
        return {};
    return QString(QChar(static_cast<char16_t>(code)));
}

QString encodeUrlPath(const QString &pathPart)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(pathPart, QByteArrayLiteral("!#$&'()*+,/:;=?@")));
}

} // namespace vx
