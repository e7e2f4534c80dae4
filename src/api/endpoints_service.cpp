/*
 * Sends the client's requests for configuration, translations, web feeds, regions, nodes, device
 * registration, guest accounts and token removal. A call typically fills DispatchOptions, picks
 * the path that fits the current API mode, awaits the dispatcher and turns the answer into JSON or
 * a User. When a request fails before a host is chosen, configurations, regions and nodes can come
 * from the secure store; once a host is chosen, the error is normally raised instead. The calls
 * share m_hosts, whose mode and version a failed configuration request may reset. Device
 * registration keeps its failures to itself.
 */
#include "api/api_client.h"

#include "api/endpoint_support.h"
#include "api/host_state.h"
#include "api/signing.h"
#include "core/app_statics.h"
#include "core/locale_model.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "api/country_settings.h"
#include "api/tunnel_status.h"
#include "platform/device_identity.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QRegularExpression>

namespace vx {

using namespace endpoint;

namespace {


// The cast gives null when there is no application object or it is not a GUI one, for example a
// plain QCoreApplication; both count as not in the foreground.
bool appInForeground()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return app && app->applicationState() == Qt::ApplicationActive;
}

// A stored value, or undefined when the store cannot be read.
QCoro::Task<QJsonValue> storedJson(SecureValues &secure, QString key)
{
    // The await has to stay inside the try, since a failed read throws where its task is awaited.
    // Callers test the result with isObject or isArray, so Undefined takes the same way as a value
    // that was never stored.
    try {
        co_return co_await secure.readJson(key);
    } catch (...) {
        co_return QJsonValue(QJsonValue::Undefined);
    }
}

// The items of a feed answer; an answer that cannot be read gives none.
QList<QJsonObject> feedItems(const QJsonValue &payload, bool socketMode)
{
    // A feed comes in two shapes: outside socket mode the payload may be a string holding a bare
    // JSON array, otherwise the items are in the "content" array of an object. A payload such as
    // "[{...},{...}]" takes the first branch, {"content":[{...}]} the second.
    QJsonArray items;
    static const QRegularExpression bareArray(QStringLiteral("^\\[.*\\]$"));
    if (!socketMode && payload.isString() && bareArray.match(payload.toString()).hasMatch()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(payload.toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            return {};
        items = doc.array();
    } else {
        const QJsonValue content = payload.toObject().value(QLatin1String("content"));
        if (!content.isArray())
            return {};
        items = content.toArray();
    }
    QList<QJsonObject> result;
    for (const QJsonValue &item : std::as_const(items)) {
        // One item that is not an object voids the whole feed, so callers get either a complete
        // list or an empty one.
        if (!item.isObject())
            return {};
        result.append(item.toObject());
    }
    return result;
}

// The payload's "node" map with the key order of the HTTP body it came in (the payload is
// the body's "data" when it has one, else the body).
std::optional<OrderedJson> nodeMapAsSent(const QString &bodyText)
{
    // Gives the raw bytes of the first member with that key, so that the value can be parsed again
    // with its key order intact.
    const auto find = [](const QList<QPair<QString, QByteArray>> &members, QLatin1String key) {
        for (const auto &member : members) {
            if (member.first == key)
                return std::optional<QByteArray>(member.second);
        }
        return std::optional<QByteArray>();
    };
    const auto body = jsonObjectMembers(bodyText.toUtf8());
    if (!body)
        return std::nullopt;
    std::optional<QByteArray> payload = find(*body, QLatin1String("data"));
    // Goes one level down when the body wraps its payload in "data"; without that member the
    // body's own members are searched. For {"data":{"node":{...}}} and for {"node":{...}} the same
    // node map is found.
    const auto members = payload ? jsonObjectMembers(*payload) : body;
    if (!members)
        return std::nullopt;
    const std::optional<QByteArray> node = find(*members, QLatin1String("node"));
    return node ? OrderedJson::fromJson(*node) : std::nullopt;
}

// Compares the saved "version+build" text with the running app. No saved text gives "new", a
// version step or a higher build gives "update", and anything else gives an empty string, for
// which registerDevice leaves the "type" field out.
QString registrationType(const std::optional<QString> &saved)
{
    if (!saved)
        return QStringLiteral("new");
    const QString version = saved->section(QLatin1Char('+'), 0, 0);
    // Text without a plus sign has no build part and skips the build comparison below. "2.4.0+118"
    // splits into version "2.4.0" and build "118"; if the version test does not answer and the
    // running build is 120, 118 < 120 gives "update".
    const QString build = saved->contains(QLatin1Char('+')) ? saved->section(QLatin1Char('+'), 1, 1) : QString();
    if (isVersionOlder(appVersion(), version))
        return QStringLiteral("update");
    bool savedOk = false;
    bool currentOk = false;
    const qint64 savedBuild = build.toLongLong(&savedOk);
    const qint64 currentBuild = buildNumber().toLongLong(&currentOk);
    // Both builds must parse as numbers. A failed parse yields 0, which would otherwise compare as
    // a very old build.
    if (!build.isEmpty() && savedOk && currentOk && savedBuild < currentBuild)
        return QStringLiteral("update");
    return {};
}

} // namespace

// Asks the given host, or the current one when host is empty, for its configuration. On an error
// it may answer the stored copy; failing that, it resets the API version and mode and raises the
// error.
QCoro::Task<QJsonObject> ApiClient::fetchConfigurations(QString host, std::optional<bool> fallBackToCache,
                                                        QString state)
{
    const QString current = QStringLiteral("/api/v3/configurations");
    const QString legacy = QStringLiteral("/light/dispatch/v2?cmd=const");
    OrderedJson body{{QStringLiteral("active"), appInForeground()}};
    if (!state.isEmpty())
        body.insert(QStringLiteral("state"), state);

    DispatchOptions options;
    options.params = body;
    QString path;
    if (!host.isEmpty()) {
        // A given host can speak another API than the current one, so path and request kind come
        // from that host and not from pathFor, which goes by the current mode. The path is a full
        // address here.
        const QString mode = m_hosts.hostKindOf(host);
        path = vx::pickByHostKind(host + current, host + legacy, {}, mode);
        options.kind = mode;
        options.useGivenHost = true;
        options.host = host;
    } else {
        path = pathFor(current, legacy);
    }

    const QVariantMap answer = co_await dispatchApiRequest(path, options);
    if (!hasError(answer))
        co_return okPayload(m_texts, answer);

    // Without an explicit wish from the caller, the stored copy serves only while no host is
    // chosen. Passing true allows it with a chosen host too, and false forbids it in both cases.
    const bool useStored = fallBackToCache.value_or(!m_hosts.hostChosen());
    if (useStored) {
        const QString key = QString::fromLatin1(kSecureServerConfig);
        const QJsonValue stored = co_await storedJson(m_secure, key);
        // Anything but an object, a failed read included, falls through to the error path.
        if (stored.isObject())
            co_return stored.toObject();
    }
    // Reached only when the request failed and no stored copy was used. The reset comes before the
    // raise, because nothing after raiseApiError runs; later calls then pick their paths by the
    // chosen host's own kind.
    m_hosts.setApiVersion(QString::fromLatin1(kDefaultApiVersion));
    m_hosts.setApiMode(m_hosts.hostKindOf(m_hosts.chosenHost()));
    raiseApiError(m_texts, answer);
}

// The refusal test looks at the raw payload before answerPayload is applied, so an object with
// status "fail" is never returned as a table of texts.
QCoro::Task<QVariantMap> ApiClient::fetchTranslations(QString language)
{
    DispatchOptions options;
    options.lang = language;
    const QVariantMap answer =
        co_await dispatchApiRequest(pathFor(QStringLiteral("/api/v3/translations"), QStringLiteral("/api/all/translation")), options);
    // A refusal is no table: it fails the load with its reason, as refusals of the account do,
    // so that one of a dead session ends it.
    if (const QJsonValue payload = payloadOf(answer);
        payload.isObject() && payload.toObject().value(QLatin1String("status")).toString() == QLatin1String("fail"))
        raiseRefusal(m_texts, payload.toObject());
    co_return answerPayload(m_texts, answer).toVariantMap();
}

// Fetches one kind of web content as a list of objects. The language and content type are part of
// the path in one form and travel as parameters for the fixed web-contents path, so both are put
// into the parameters in either case.
QCoro::Task<QList<QJsonObject>> ApiClient::fetchFeed(QString contentType, QString language, bool hyphenate)
{
    // replace changes a string in place, so it works on a copy; the untouched language is needed
    // for the second try below. "pt_BR" is asked for as "pt-BR" first.
    const QString form = hyphenate ? QString(language).replace(QLatin1Char('_'), QLatin1Char('-')) : language;
    const bool socketMode = m_hosts.apiMode() == QString::fromLatin1(socketApiMode);
    const QString path = pathFor(QStringLiteral("/proxy/web-content/") + form + QStringLiteral("/api/") + contentType + QStringLiteral("/feed"),
                                        {}, QStringLiteral("/api/v3/web-contents"));
    DispatchOptions options;
    options.params = OrderedJson{{QStringLiteral("content_type"), contentType}, {QStringLiteral("content_language"), form}};
    // Socket mode posts a signed request, the other modes send an unsigned get. feedItems receives
    // the same flag, as the bare array form is accepted only outside socket mode.
    options.kind = socketMode ? QStringLiteral("post") : QStringLiteral("get");
    options.sign = socketMode;
    const QVariantMap answer = co_await dispatchApiRequest(path, options);
    if (!hasError(answer))
        co_return feedItems(payloadOf(answer), socketMode);

    const QVariantMap error = answer.value(QStringLiteral("error")).toMap();
    // A 404 for the hyphen form leads to one more request with the underscore kept: "pt-BR" fails,
    // then "pt_BR" is asked for. That call passes false, so the retry cannot repeat. A language
    // without an underscore would give the same path again and is not retried.
    if (hyphenate && error.value(QStringLiteral("code")).toInt() == 404 && language.contains(QLatin1Char('_')))
        co_return co_await fetchFeed(contentType, language, false);
    raiseApiError(m_texts, answer);
}

// Returns the task of fetchFeed without being a coroutine itself, as the three feed methods below
// do too. Errors and the 404 retry therefore reach the caller just as fetchFeed gives them.
QCoro::Task<QList<QJsonObject>> ApiClient::fetchTourFeed(QString language, bool hyphenate)
{
    return fetchFeed(QStringLiteral("tour"), std::move(language), hyphenate);
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchAdsFeed(QString language, bool hyphenate)
{
    return fetchFeed(QStringLiteral("ads"), std::move(language), hyphenate);
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchFaqFeed(QString language, bool hyphenate)
{
    return fetchFeed(QStringLiteral("faq"), std::move(language), hyphenate);
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchTopSitesFeed(QString language, bool hyphenate)
{
    return fetchFeed(QStringLiteral("top-sites"), std::move(language), hyphenate);
}

// Region names depend on the language, which goes with the request and also selects the entry of
// the stored copy.
QCoro::Task<QJsonObject> ApiClient::fetchNodeRegions(QString language)
{
    DispatchOptions options;
    options.lang = language;
    const QVariantMap answer =
        co_await dispatchApiRequest(pathFor(QStringLiteral("/api/v3/node/region"), QStringLiteral("/api/all/node_region")), options);
    if (!hasError(answer))
        co_return payloadMap(m_texts, answer);
    // With a chosen host the failure is reported. Before that the caller gets stored data or an
    // empty object, but no error.
    if (m_hosts.hostChosen())
        raiseApiError(m_texts, answer);
    const QJsonValue stored = co_await storedJson(m_secure, QStringLiteral("remoteRegions"));
    // toObject of an unreadable value is an empty object, so a missing store and a missing
    // language both end in an empty result. If only "en" is stored, asking for "de" gives {}.
    const QJsonValue entry = stored.toObject().value(language);
    co_return entry.isObject() ? entry.toObject() : QJsonObject();
}

// Follows the same fallback rule as fetchNodeRegions, but the stored "regionData" object is used
// whole, as it is not keyed by language.
QCoro::Task<QJsonObject> ApiClient::fetchRegionExtras()
{
    const QVariantMap answer = co_await dispatchApiRequest(
        pathFor(QStringLiteral("/api/v3/node/region/miscellaneous"), QStringLiteral("/api/all/node_region/miscellaneous")));
    if (!hasError(answer))
        co_return payloadMap(m_texts, answer);
    if (m_hosts.hostChosen())
        raiseApiError(m_texts, answer);
    const QJsonValue stored = co_await storedJson(m_secure, QStringLiteral("regionData"));
    co_return stored.isObject() ? stored.toObject() : QJsonObject();
}

// Gives one flat list of nodes whatever the answer's shape. The raw body text is requested along
// with the parsed answer, because in API mode "1" the order of the node map's keys counts.
QCoro::Task<QJsonArray> ApiClient::fetchNodes(QString token, QString userType)
{
    DispatchOptions options;
    options.params = OrderedJson{{QStringLiteral("token"), token},
                                 {QStringLiteral("utype"), userType},
                                 {QStringLiteral("node_type"), QStringLiteral("dnode")},
                                 {QStringLiteral("country_code"), m_countries.manualCountry()}};
    const ApiReply reply = co_await dispatchApiRequestWithText(
        pathFor(QStringLiteral("/api/v3/node/get"), QStringLiteral("/light/dispatch/v2?cmd=nodev2")), options);
    // Refers into reply, which lives in the coroutine's frame until the end, so the reference
    // stays valid across the awaits below.
    const QVariantMap &answer = reply.answer;
    if (hasError(answer)) {
        if (!m_hosts.hostChosen()) {
            const QJsonValue stored = co_await storedJson(m_secure, QStringLiteral("nodes"));
            // Unlike the region calls, a missing stored list is no empty result here: the error is
            // raised, so an empty array can only come from an answer or a store that holds one.
            if (stored.isArray())
                co_return stored.toArray();
        }
        raiseApiError(m_texts, answer);
    }
    const QJsonObject payload = okPayload(m_texts, answer);
    // Modes other than "1" send a ready array in "node_list"; a missing one reads as an empty
    // array.
    if (m_hosts.apiMode() != QLatin1String("1"))
        co_return payload.value(QLatin1String("node_list")).toArray();
    // The lists follow in the order the server wrote the keys, which the answer map has lost.
    QJsonArray nodes;
    const std::optional<OrderedJson> byType = nodeMapAsSent(reply.bodyText);
    if (byType) {
        for (const auto &[key, value] : byType->entries())
            collectListResult(nodes, key, value);
    } else {
        // Used when the text gives no node map. QJsonObject sorts its keys, so a body with "b"
        // before "a" is collected as b, a in the branch above but as a, b here.
        const QJsonObject sorted = payload.value(QLatin1String("node")).toObject();
        for (auto it = sorted.begin(); it != sorted.end(); ++it)
            collectListResult(nodes, it.key(), it.value());
    }
    co_return nodes;
}

// Tells the backend about this installation and then saves the running version. The request goes
// out on each call; only its "type" field depends on the saved version.
QCoro::Task<> ApiClient::registerDevice(PreferenceStore &preferences)
{
    try {
        const std::optional<QString> saved = preferences.getPrefString(QStringLiteral("version"));
        OrderedJson body{{QStringLiteral("bundleId"), bundleId()}, {QStringLiteral("uuid"), md5Hex(m_device.systemGuid())}};
        const QString type = registrationType(saved);
        if (!type.isEmpty())
            body.insert(QStringLiteral("type"), type);
        DispatchOptions options;
        options.params = body;
        options.kind = QStringLiteral("post");
        const QVariantMap answer = co_await dispatchApiRequest(
            pathFor(QStringLiteral("/api/v3/device/register"), QStringLiteral("/api/v2/device/register")), options);
        // The saved version stays as it was after an error, so the next registration works out the
        // same "new" or "update" type again.
        if (hasError(answer))
            co_return;
        // This text must keep the "version+build" form, since registrationType splits it at the
        // plus sign.
        const QString current = appVersion() + QLatin1Char('+') + buildNumber();
        // An empty optional differs from any string, so the first successful registration writes
        // the version too.
        if (saved != current)
            co_await preferences.setPrefString(QStringLiteral("version"), current);
    } catch (...) {
        // A registration is retried at the next start; nothing depends on it.
    }
}

// Awaits the tunnel's signature first, as two fields of the body come from it. The path is fixed
// and does not depend on the API mode.
QCoro::Task<User> ApiClient::fetchGuestUser()
{
    const TunnelSignature signature = co_await m_tunnel.tunnelSignature();
    DispatchOptions options;
    options.params = OrderedJson{{QStringLiteral("security_version"), signature.securityVersion},
                                  {QStringLiteral("device_name"), m_device.deviceName().toLower()},
                                  {QStringLiteral("device_brand"), m_device.deviceBrand()},
                                  {QStringLiteral("device_model"), m_device.deviceModelId().toLower()},
                                  {QStringLiteral("device_os_version"), osVersion().toLower()},
                                  {QStringLiteral("sign"), signature.sign}};
    options.kind = QStringLiteral("post");
    // The body already holds the tunnel's own "sign" value, and the dispatcher's signing stays off
    // for this call.
    options.sign = false;
    const QVariantMap answer = co_await dispatchApiRequest(QStringLiteral("/api/v3/guest/get"), options);
    co_return userFromGuestData(okPayload(m_texts, answer));
}

// Sends the session token with the id to delete and builds the User from the payload that comes
// back.
QCoro::Task<User> ApiClient::deleteToken(QString token, QString tid)
{
    DispatchOptions options;
    options.params = OrderedJson{{QStringLiteral("token"), token}, {QStringLiteral("tid"), tid}};
    const QVariantMap answer = co_await dispatchApiRequest(
        pathFor(QStringLiteral("/api/v3/user/token/delete"), QStringLiteral("/api/app/user/token/delete")), options);
    co_return userFromApiData(answerPayload(m_texts, answer));
}

} // namespace vx
