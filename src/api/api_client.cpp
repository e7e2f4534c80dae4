#include "api/api_client.h"

#include "platform/device_identity.h"
#include "platform/preference_store.h"

#include "api/api_answers.h"
#include "api/api_environment.h"
#include "api/host_state.h"
#include "api/signing.h"
#include "api/socket_transport.h"
#include "core/launch_params.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "core/telemetry.h"
#include "platform/bounded_reply.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>

#include <cctype>
#include <cmath>
#include <coroutine>
#include <memory>
#include <variant>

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

RequestTarget cutHost(const HostState &hosts, QString pathPart, bool useGivenHost, const QString &host)
{
    RequestTarget target{useGivenHost ? QString() : hosts.chosenHost(), std::move(pathPart)};
    if (!host.isEmpty() && target.pathPart.size() >= host.size()) {
        target.pathPart = target.pathPart.mid(host.size());
        target.base = host;
    }
    return target;
}

// The request's parameters, then the common, clipboard and signature entries; none when
// nothing applies (a POST then goes without a body).
std::optional<OrderedJson> buildBody(const std::optional<OrderedJson> &params, bool commonParams, bool sign,
                                     const QString &deviceId, const QString &lang, const ClockSource &clock,
                                     const ConfigValues &config)
{
    bool any = params.has_value();
    OrderedJson body = params.value_or(OrderedJson());
    if (commonParams) {
        for (const auto &[key, value] : commonParameters(deviceId, lang))
            body.insert(key, value);
        any = true;
    }
    const QueryParams clipboard = clipboardDataParams(config);
    for (const auto &[key, value] : clipboard)
        body.insert(key, value);
    any = any || !clipboard.isEmpty();
    if (sign) {
        const QString signature = signRequest(body, clock);
        body.insert(QStringLiteral("sign"), signature);
        any = true;
    }
    if (!any)
        return std::nullopt;
    return body;
}

// Only the Debug build's request log uses it.
[[maybe_unused]] QString maskedJson(const OrderedJson &body)
{
    const QVariantMap masked = maskSecretsInMap(body.toJsonObject().toVariantMap());
    OrderedJson out;
    for (const QString &key : body.keys())
        out.insert(key, QJsonValue::fromVariant(masked.value(key)));
    return out.toJsonText();
}

// The time left until a deadline on the timers' clock, never below zero.
qint64 remainingMs(const TimerSource &timers, milliseconds deadline)
{
    return std::max<qint64>(0, (deadline - timers.elapsed()).count());
}

[[noreturn]] void throwTimeout()
{
    throw ClientFailureError({ClientFailure::Kind::Timeout,
                              QStringLiteral("TimeoutException: the request did not complete in time")});
}

// The body as text for readers of the raw answer; empty when its bytes do not decode.
QString bodyTextOf(const HttpAnswer &answer)
{
    try {
        return decodeBodyText(answer);
    } catch (const ClientFailureError &) {
        return {};
    }
}

struct HttpRequestPlan
{
    // The client's: it may end while the request is on its way, its reply with it.
    QPointer<QNetworkAccessManager> manager;
    QUrl url;
    bool post = false;
    std::optional<QByteArray> body;
    // Trusted instead of the default authorities (none: the default ones).
    QList<QSslCertificate> cas;
    // One more connection to the host is set up beside the request's.
    bool spareConnection = false;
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

// The authorities a client's requests trust: none listed when it trusts only the default ones.
// Read once per client: the system's are read from disk at each call.
QList<QSslCertificate> trustedCas(const QList<QSslCertificate> &extraCas)
{
    return extraCas.isEmpty() ? extraCas : QSslConfiguration::systemCaCertificates() + extraCas;
}

QSslConfiguration requestTls(const QList<QSslCertificate> &cas)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!cas.isEmpty())
        ssl.setCaCertificates(cas);
    return ssl;
}

// Has Qt set up one more connection to the URL's host for the requests (its TLS handshake
// included) beside the one of a request just sent, without sending anything. A set-up takes a
// connection of the host's that is not busy, connects it and ends there; but Qt pairs each one
// with a request still waiting for its connection, which the request just sent is: the first of
// two goes with that request's connection, the second sets up the spare.
void openSpareConnection(QNetworkAccessManager *manager, const QUrl &url, const QSslConfiguration &ssl)
{
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QUrl target;
    target.setScheme(tls ? QStringLiteral("preconnect-https") : QStringLiteral("preconnect-http"));
    target.setHost(url.host());
    target.setPort(url.port(tls ? 443 : 80));
    QNetworkRequest request(target);
    // As the requests go, so that they find it among their own.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (tls)
        request.setSslConfiguration(ssl);
    for (int i = 0; i < 2; ++i) {
        // The manager's child: it ends with its set-up, or with the manager when the client ends first.
        QNetworkReply *reply = manager->get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
}

// Only 503 is retried, after 500 ms x 1.5^n; the time-out (the caller's, else the default)
// covers every try and wait, both timed on the timers. Throws ClientFailureError.
QCoro::Task<HttpAnswer> retryingClient(std::shared_ptr<TimerSource> timerSource, HttpRequestPlan plan, int retries,
                                       std::optional<milliseconds> timeout)
{
    TimerSource &timers = *timerSource;
    const milliseconds deadline = timers.elapsed() + timeout.value_or(defaultRequestTimeout());
    const QPointer<QNetworkAccessManager> manager = plan.manager;
    const auto throwIfEnded = [](bool ended) {
        if (ended)
            throw ClientFailureError({ClientFailure::Kind::HttpClient, QStringLiteral("ClientException: the client ended")});
    };

    const QSslConfiguration ssl = requestTls(plan.cas);

    for (int attempt = 0;; ++attempt) {
        QNetworkRequest request(plan.url);
        // HTTP/2 drops reason phrases, which the answer stage reports.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setSslConfiguration(ssl);
        // A redirect would carry the signed body and the token to a host nobody chose.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The manager outlives the request: no cookie of one answer goes out with the next request.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        throwIfEnded(manager.isNull());
        // The reply is the manager's child: it ends with the manager when the client ends first.
        QPointer<QNetworkReply> reply;
        const ScopeExit dropReply([&reply] { delete reply.data(); });
        if (plan.body) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json; charset=utf-8"));
            reply = manager->post(request, *plan.body);
        } else if (plan.post) {
            reply = manager->sendCustomRequest(request, "POST");
        } else {
            reply = manager->get(request);
        }
        // Behind the request, so that the request has the first connection to itself.
        if (attempt == 0 && plan.spareConnection)
            openSpareConnection(manager.data(), plan.url, ssl);

        QByteArray body;
        const ReplyEnd end = co_await readBoundedReply(
            timers, reply.data(), ReplyBounds::forAnswers(milliseconds(remainingMs(timers, deadline))), &body);
        throwIfEnded(reply.isNull());
        switch (end) {
        case ReplyEnd::Finished:
            break;
        case ReplyEnd::TimedOut:
            throwTimeout();
        case ReplyEnd::Idle:
            throw ClientFailureError({ClientFailure::Kind::Timeout,
                                      QStringLiteral("TimeoutException: the answer stalled")});
        case ReplyEnd::TooLarge:
            throw ClientFailureError({ClientFailure::Kind::Format,
                                      QStringLiteral("FormatException: the answer exceeds %1 bytes")
                                          .arg(BuildSettings::answerMaxBytes())});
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
        answer.body = std::move(body);
        if (answer.status >= 300 && answer.status < 400)
            throw ClientFailureError({ClientFailure::Kind::HttpClient,
                                      QStringLiteral("ClientException: redirect refused (HTTP %1)").arg(answer.status)});

        if (answer.status == 503 && attempt < retries) {
            const auto wait = static_cast<qint64>(500.0 * std::pow(1.5, attempt));
            // A retry never comes sooner than its stated wait.
            const qint64 left = remainingMs(timers, deadline);
            if (left < wait) {
                co_await timers.sleep(milliseconds(left));
                throwTimeout();
            }
            co_await timers.sleep(milliseconds(wait));
            continue;
        }
        co_return answer;
    }
}

} // namespace

ApiClient::ApiClient(const DeviceIdentity &device, TunnelStatus &tunnel, CountryChoice &countries,
                     const PreferenceStore &preferences, std::shared_ptr<AnalyticsService> analytics,
                     std::shared_ptr<HostState> hosts, std::shared_ptr<const ConfigValues> config,
                     std::shared_ptr<const Translator> texts, QList<QSslCertificate> extraCaCertificates, ClockSource clock,
                     std::shared_ptr<TimerSource> timers, SecureValues &secure, std::shared_ptr<TelemetryRecorder> telemetry,
                     NetworkAccessFactory networkAccess,
                     QObject *parent)
    : QObject(parent)
    , m_device(device)
    , m_tunnel(tunnel)
    , m_countries(countries)
    , m_preferences(preferences)
    , m_analytics(std::move(analytics))
    , m_sharedHosts(std::move(hosts))
    , m_hosts(*m_sharedHosts)
    , m_config(std::move(config))
    , m_sharedTexts(std::move(texts))
    , m_texts(*m_sharedTexts)
    , m_trustedCas(trustedCas(extraCaCertificates))
    , m_clock(std::move(clock))
    , m_timers(std::move(timers))
    , m_secure(secure)
    , m_telemetry(std::move(telemetry))
    , m_networkAccess(std::move(networkAccess))
{
}

ApiClient::~ApiClient()
{
    endNetworks();
}

void ApiClient::stopRequests()
{
    m_alive.reset();
    endNetworks();
}

void ApiClient::endNetworks()
{
    std::vector<NetworkSlot> ending;
    {
        const std::lock_guard lock(m_networkLock);
        ending.swap(m_networks);
    }
    for (const NetworkSlot &slot : ending) {
        QNetworkAccessManager *manager = slot.manager;
        if (manager->thread() != QThread::currentThread() && !manager->thread()->isFinished()) {
            manager->deleteLater();
            continue;
        }
        // Aborted first, so each request ends as a transport that ended; then nothing of the
        // manager's is left to deliver an event once its owner is gone.
        for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>())
            reply->abort();
        delete manager;
    }
}

QPointer<QNetworkAccessManager> ApiClient::networkFor(const std::optional<QNetworkProxy> &proxy, bool probes)
{
    // A manager may be used on its own thread only.
    QThread *const thread = QThread::currentThread();
    const std::lock_guard lock(m_networkLock);
    for (const NetworkSlot &slot : m_networks) {
        if (slot.thread == thread && slot.proxy == proxy && slot.probes == probes)
            return slot.manager;
    }
    QNetworkAccessManager *manager = m_networkAccess().release();
    manager->setAutoDeleteReplies(false);
    if (proxy)
        manager->setProxy(*proxy);
    m_networks.push_back({thread, proxy, probes, manager});
    return manager;
}

QString ApiClient::preferredHost() const
{
    return m_preferences.value(pref::host);
}

QString ApiClient::pathFor(const QString &currentPath, const QString &legacyPath, const QString &socketPath) const
{
    return pickByHostKind(currentPath, legacyPath, socketPath, m_hosts.apiMode());
}

QCoro::Task<QVariantMap> ApiClient::dispatchApiRequest(QString path, DispatchOptions options)
{
    co_return (co_await dispatchApiRequestWithText(std::move(path), std::move(options))).answer;
}

namespace {

// Awaited where a request starts and where it resumes after its answer. A client ends or stops
// only with the root that made it, and every service that awaits it goes with that root: a
// request of such a client stops there for good instead of resuming into any of them. Its frames
// are not reclaimed. It points at the token: a temporary inside co_await must own nothing (see
// core/async.h).
struct StopIfClientGone
{
    const std::weak_ptr<int> *alive;
    bool await_ready() const noexcept { return !alive->expired(); }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

// The answer, or the transport failure that stands for it.
using AnswerOrFailure = std::variant<HttpAnswer, ClientFailure>;

QCoro::Task<AnswerOrFailure> answerOrFailure(std::shared_ptr<TimerSource> timers, HttpRequestPlan plan, int retries,
                                             std::optional<milliseconds> timeout)
{
    try {
        co_return co_await retryingClient(std::move(timers), std::move(plan), retries, timeout);
    } catch (const ClientFailureError &e) {
        co_return e.failure();
    }
}

} // namespace

QCoro::Task<ApiReply> ApiClient::dispatchApiRequestWithText(QString path, DispatchOptions options)
{
    const QString socketMode = QString::fromLatin1(socketApiMode);
    const bool givenHost = options.useGivenHost && !options.host.isEmpty();
    QString kind = options.kind;
    if (!givenHost && m_hosts.apiMode() == socketMode)
        kind = socketMode;
    if (givenHost && kind.isEmpty())
        kind = m_hosts.hostKindOf(options.host);
    if (kind.isEmpty())
        kind = m_hosts.apiMode();
    kind = kind.toLower();

    if (kind == socketMode)
        co_return co_await socketReply(path, options.commonParams, options.sign, options.useGivenHost, options.host,
                                       options.params, options.lang, options.timeout);

    if (kind == QLatin1String("get") || kind == QLatin1String("1")) {
        if (options.params)
            path += querySeparator(path) + joinQueryParams(*options.params);
        GetQueryOptions getOptions;
        getOptions.lang = options.lang;
        getOptions.host = options.host;
        getOptions.timeout = options.timeout;
        getOptions.spareConnection = options.spareConnection;
        co_return co_await getQueryReply(path, options.commonParams, options.sign, options.useGivenHost, getOptions);
    }

    co_return co_await postJsonReply(path, options.commonParams, options.sign, options.useGivenHost, options.host,
                                     options.params, options.lang, options.timeout, options.spareConnection);
}

QCoro::Task<QVariantMap> ApiClient::getQuery(QString path, bool commonParams, bool sign, bool useGivenHost,
                                             GetQueryOptions options)
{
    co_return (co_await getQueryReply(std::move(path), commonParams, sign, useGivenHost, std::move(options))).answer;
}

QCoro::Task<ApiReply> ApiClient::postJsonReply(QString path, bool commonParams, bool sign, bool useGivenHost,
                                               QString host, std::optional<OrderedJson> params, QString lang,
                                               std::optional<milliseconds> timeout, bool spareConnection)
{
    const std::weak_ptr<int> alive = m_alive;
    // Requests carry the device identifier: none is built before it is known.
    co_await m_device.waitIdentified();
    co_await StopIfClientGone{&alive};
    const RequestTarget target = cutHost(m_hosts, withLeadingSlash(path, useGivenHost), useGivenHost, host);
    const QString urlText = target.base + encodeUrlPath(target.pathPart);
    const QUrl url = QUrl::fromEncoded(urlText.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        co_return ApiReply{formatErrorAnswer(m_texts, QStringLiteral("FormatException: Invalid URL")), {}};

    const std::optional<OrderedJson> body = buildBody(params, commonParams, sign, m_device.deviceId(), lang.isEmpty() ? language() : lang, m_clock, *m_config);
    if constexpr (isDebugBuild())
        logDebug(QStringLiteral("[api] POST: ") + maskSecretsInQuery(urlText) + QLatin1String(" ---- ")
                 + (body ? maskedJson(*body) : QString()));

    HttpRequestPlan plan;
    plan.manager = networkFor(std::nullopt, false);
    plan.url = url;
    plan.post = true;
    plan.cas = m_trustedCas;
    plan.spareConnection = spareConnection;
    if (body)
        plan.body = body->toJsonText().toUtf8();
    const AnswerOrFailure outcome = co_await answerOrFailure(m_timers, std::move(plan), 3, timeout);
    co_await StopIfClientGone{&alive};
    if (const auto *failure = std::get_if<ClientFailure>(&outcome))
        co_return ApiReply{mapClientError(m_texts, *failure, url, false, *m_analytics, *m_telemetry), {}};
    const HttpAnswer &answer = std::get<HttpAnswer>(outcome);
    bool outdated = false;
    const QVariantMap decoded =
        decodeHttpResponse(m_texts, m_hosts, *m_analytics, *m_telemetry, preferredHost(), m_clock(), answer, target.base, useGivenHost, false, url, QStringLiteral("POST"), &outdated);
    if (outdated)
        Q_EMIT configurationOutdated();
    co_return ApiReply{decoded, bodyTextOf(answer)};
}

QCoro::Task<ApiReply> ApiClient::getQueryReply(QString path, bool commonParams, bool sign, bool useGivenHost,
                                               GetQueryOptions options)
{
    const std::weak_ptr<int> alive = m_alive;
    // Requests carry the device identifier: none is built before it is known.
    co_await m_device.waitIdentified();
    co_await StopIfClientGone{&alive};
    QString pathPart = withLeadingSlash(path, useGivenHost);
    if (commonParams)
        pathPart += querySeparator(pathPart) + joinQueryParams(commonParameters(m_device.deviceId(), options.lang.isEmpty() ? language() : options.lang));
    pathPart += appendQueryParams(clipboardDataParams(*m_config), querySeparator(pathPart));

    const RequestTarget target = cutHost(m_hosts, pathPart, useGivenHost, options.host);
    const QString encoded = encodeUrlPath(target.pathPart);
    const QString urlText = target.base + encoded + (sign ? signRequest(encoded, m_clock) : QString());
    const QUrl url = QUrl::fromEncoded(urlText.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        co_return ApiReply{formatErrorAnswer(m_texts, QStringLiteral("FormatException: Invalid URL")), {}};

    HttpRequestPlan plan;
    plan.manager = networkFor(options.proxySelector ? std::optional(proxyFor(options.proxySelector, url)) : std::nullopt,
                              options.probe);
    plan.url = url;
    plan.cas = m_trustedCas;
    plan.spareConnection = options.spareConnection;
    const AnswerOrFailure outcome = co_await answerOrFailure(m_timers, std::move(plan), options.retries, options.timeout);
    co_await StopIfClientGone{&alive};
    if (const auto *failure = std::get_if<ClientFailure>(&outcome))
        co_return ApiReply{mapClientError(m_texts, *failure, url, options.quiet, *m_analytics, *m_telemetry), {}};
    const HttpAnswer &answer = std::get<HttpAnswer>(outcome);
    bool outdated = false;
    const QVariantMap decoded = decodeHttpResponse(m_texts, m_hosts, *m_analytics, *m_telemetry, preferredHost(), m_clock(), answer, target.base, useGivenHost, options.quiet, url,
                                                   QStringLiteral("GET"), &outdated);
    if (outdated)
        Q_EMIT configurationOutdated();
    co_return ApiReply{decoded, bodyTextOf(answer)};
}

QCoro::Task<ApiReply> ApiClient::socketReply(QString path, bool commonParams, bool sign, bool useGivenHost,
                                             QString host, std::optional<OrderedJson> params, QString lang,
                                             std::optional<milliseconds> timeout)
{
    const std::weak_ptr<int> alive = m_alive;
    // Requests carry the device identifier: none is built before it is known.
    co_await m_device.waitIdentified();
    co_await StopIfClientGone{&alive};
    const RequestTarget target = cutHost(m_hosts, withLeadingSlash(path, useGivenHost), useGivenHost, host);
    QString urlText = target.base + encodeUrlPath(target.pathPart);
    // Socket hosts come both as "scheme://host:port" and as a bare "host:port".
    if (!urlText.contains(QLatin1String("://")))
        urlText.prepend(QLatin1String("tcp://"));
    const QUrl url = QUrl::fromEncoded(urlText.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
        co_return ApiReply{formatErrorAnswer(m_texts, QStringLiteral("FormatException: Invalid socket address")), {}};

    const OrderedJson data = buildBody(params, commonParams, sign, m_device.deviceId(), lang.isEmpty() ? language() : lang, m_clock, *m_config).value_or(OrderedJson());
    if constexpr (isDebugBuild()) {
        logDebug(QStringLiteral("[api] tcp: ") + url.host() + QLatin1Char(':') + QString::number(url.port()));
        logDebug(QStringLiteral("[api] VUQMessage: ") + maskSecretsInQuery(urlText) + QLatin1String(" ---- ")
                 + maskedJson(data));
    }

    const QByteArray record = encodeRequestRecord(url.path(), url.host(), data, m_clock().toMSecsSinceEpoch());
    const SocketReply reply = co_await exchangeSocketMessage(*m_timers, url.host(), static_cast<quint16>(url.port()),
                                                             maskRequestBytes(record),
                                                             timeout.value_or(defaultRequestTimeout()));
    co_await StopIfClientGone{&alive};
    // Every failure comes back as a top-level "error" with its code, so callers never take
    // a dead connection for a successful answer.
    switch (reply.outcome) {
    case SocketReply::Outcome::TimedOut:
        co_return ApiReply{mapClientError(m_texts, {ClientFailure::Kind::Timeout, reply.errorText}, url, false, *m_analytics, *m_telemetry), {}};
    case SocketReply::Outcome::ConnectError:
    case SocketReply::Outcome::StreamError:
        // An undecodable reply is no connection failure.
        co_return ApiReply{mapClientError(m_texts, {reply.errorText.startsWith(QLatin1String("FormatException"))
                                               ? ClientFailure::Kind::Other
                                               : ClientFailure::Kind::Socket,
                                           reply.errorText},
                                          url, false, *m_analytics, *m_telemetry),
                           {}};
    case SocketReply::Outcome::Reply:
        break;
    }

    QVariantMap answer{{QStringLiteral("data"), reply.map}};
    if (reply.map.value(QStringLiteral("status")).toString() == QLatin1String("fail"))
        answer.insert(QStringLiteral("error"),
                      QVariantMap{{QStringLiteral("message"), reply.map.value(QStringLiteral("reason"))}});
    try {
        bool outdated = false;
        const QVariantMap normalized = normalizeApiResponse(m_texts, m_hosts, preferredHost(), m_clock(), answer, target.base, useGivenHost, std::nullopt, &outdated);
        if (outdated)
            Q_EMIT configurationOutdated();
        co_return ApiReply{normalized, reply.text};
    } catch (const ClientFailureError &e) {
        co_return ApiReply{mapClientError(m_texts, e.failure(), url, false, *m_analytics, *m_telemetry), {}};
    }
}

std::chrono::milliseconds defaultRequestTimeout()
{
    const qint64 ms = BuildSettings::integer(QString::fromLatin1(kSettingRequestTimeout), kDefaultRequestTimeout.count());
    return milliseconds(ms > 0 ? ms : kDefaultRequestTimeout.count());
}

std::unique_ptr<QNetworkAccessManager> plainNetworkAccess()
{
    return std::make_unique<QNetworkAccessManager>();
}

QString pickByHostKind(const QString &currentPath, const QString &legacyPath, const QString &socketPath,
                       const QString &mode)
{
    const QString &m = mode;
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
            {QStringLiteral("lang"), lang},
            {QStringLiteral("platform"), QStringLiteral("macos")},
            {QStringLiteral("device"), deviceId},
            {QStringLiteral("channel"), channel()}};
}

QueryParams clipboardDataParams(const ConfigValues &config)
{
    QueryParams out;
    const QMap<QString, QString> &launch = launchParams();
    const QStringList names = config.value(QString::fromLatin1(kConfigClipboardDataNames)).split(QLatin1Char('|'));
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
        out += encodeQueryComponent(key) + QLatin1Char('=') + encodeQueryComponent(value);
    }
    return out;
}

QString joinQueryParams(const OrderedJson &params)
{
    QueryParams list;
    for (const auto &[key, value] : params.entries())
        list.append({key, queryValueText(value)});
    return joinQueryParams(list);
}

QString encodeQueryComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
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
    static const QByteArray kept = QByteArrayLiteral("!#$&'()*+,/:;=?@");
    const QByteArray bytes = pathPart.toUtf8();
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    QByteArray out;
    out.reserve(bytes.size());
    qsizetype plainStart = 0;
    for (qsizetype i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i] != '%' || !isHex(bytes[i + 1]) || !isHex(bytes[i + 2]))
            continue;
        out += bytes.mid(plainStart, i - plainStart).toPercentEncoding(kept);
        out += bytes.mid(i, 3);
        plainStart = i + 3;
        i += 2;
    }
    out += bytes.mid(plainStart).toPercentEncoding(kept);
    return QString::fromLatin1(out);
}

} // namespace vx
