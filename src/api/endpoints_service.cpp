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
#include "app/service_registration.h"
#include "vpn/vpn_controller.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QRegularExpression>

namespace vx {

using namespace endpoint;

namespace {

QString lit(const char *text) { return QString::fromLatin1(text); }

bool appInForeground()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return app && app->applicationState() == Qt::ApplicationActive;
}

// A stored value, or undefined when the store cannot be read.
QCoro::Task<QJsonValue> storedJson(QString key)
{
    try {
        co_return co_await readSecureJson(key);
    } catch (...) {
        co_return QJsonValue(QJsonValue::Undefined);
    }
}

// The items of a feed answer; an answer that cannot be read gives none.
QList<QJsonObject> feedItems(const QJsonValue &payload, bool socketMode)
{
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
    const auto members = payload ? jsonObjectMembers(*payload) : body;
    if (!members)
        return std::nullopt;
    const std::optional<QByteArray> node = find(*members, QLatin1String("node"));
    return node ? OrderedJson::fromJson(*node) : std::nullopt;
}

QString registrationType(const std::optional<QString> &saved)
{
    if (!saved)
        return lit("new");
    const QString version = saved->section(QLatin1Char('+'), 0, 0);
    const QString build = saved->contains(QLatin1Char('+')) ? saved->section(QLatin1Char('+'), 1, 1) : QString();
    if (isVersionOlder(appVersion(), version))
        return lit("update");
    bool savedOk = false;
    bool currentOk = false;
    const qint64 savedBuild = build.toLongLong(&savedOk);
    const qint64 currentBuild = buildNumber().toLongLong(&currentOk);
    if (!build.isEmpty() && savedOk && currentOk && savedBuild < currentBuild)
        return lit("update");
    return {};
}

} // namespace

QCoro::Task<QJsonObject> ApiClient::fetchConfigurations(QString host, std::optional<bool> fallBackToCache,
                                                        QString state)
{
    const QString current = lit("/api/v3/configurations");
    const QString legacy = lit("/light/dispatch/v2?cmd=const");
    OrderedJson body{{lit("active"), appInForeground()}};
    if (!state.isEmpty())
        body.insert(lit("state"), state);

    DispatchOptions options;
    options.params = body;
    QString path;
    if (!host.isEmpty()) {
        const QString mode = hostKindOf(host);
        path = pickByHostKind(host + current, host + legacy, {}, mode);
        options.kind = mode;
        options.useGivenHost = true;
        options.host = host;
    } else {
        path = pickByHostKind(current, legacy);
    }

    const QVariantMap answer = co_await dispatchApiRequest(path, options);
    if (!hasError(answer)) {
        const QJsonObject payload = payloadMap(answer);
        if (!statusOk(payload))
            raiseRefusal(payload);
        co_return payload;
    }

    const bool useStored = fallBackToCache.value_or(!HostState::instance().hostChosen());
    if (useStored) {
        const QJsonValue stored = co_await storedJson(lit(kSecureServerConfig));
        if (stored.isObject())
            co_return stored.toObject();
    }
    setApiVersion(lit("3"));
    setApiMode(hostKindOf(HostState::instance().chosenHost()));
    raiseApiError(answer);
}

QCoro::Task<QVariantMap> ApiClient::fetchTranslations(QString language)
{
    DispatchOptions options;
    options.lang = language;
    const QVariantMap answer =
        co_await dispatchApiRequest(pickByHostKind(lit("/api/v3/translations"), lit("/api/all/translation")), options);
    if (hasError(answer))
        raiseApiError(answer);
    co_return payloadMap(answer).toVariantMap();
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchFeed(QString contentType, QString language, bool hyphenate)
{
    const QString form = hyphenate ? QString(language).replace(QLatin1Char('_'), QLatin1Char('-')) : language;
    const bool socketMode = apiMode() == lit(socketApiMode);
    const QString path = pickByHostKind(lit("/proxy/web-content/") + form + lit("/api/") + contentType + lit("/feed"),
                                        {}, lit("/api/v3/web-contents"));
    DispatchOptions options;
    options.params = OrderedJson{{lit("content_type"), contentType}, {lit("content_language"), form}};
    options.kind = socketMode ? lit("post") : lit("get");
    options.sign = socketMode;
    const QVariantMap answer = co_await dispatchApiRequest(path, options);
    if (!hasError(answer))
        co_return feedItems(payloadOf(answer), socketMode);

    const QVariantMap error = answer.value(lit("error")).toMap();
    if (hyphenate && error.value(lit("code")).toInt() == 404 && language.contains(QLatin1Char('_')))
        co_return co_await fetchFeed(contentType, language, false);
    raiseApiError(answer);
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchTourFeed(QString language, bool hyphenate)
{
    return fetchFeed(lit("tour"), std::move(language), hyphenate);
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchAdsFeed(QString language, bool hyphenate)
{
    return fetchFeed(lit("ads"), std::move(language), hyphenate);
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchFaqFeed(QString language, bool hyphenate)
{
    return fetchFeed(lit("faq"), std::move(language), hyphenate);
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchTopSitesFeed(QString language, bool hyphenate)
{
    return fetchFeed(lit("top-sites"), std::move(language), hyphenate);
}

QCoro::Task<QJsonObject> ApiClient::fetchNodeRegions(QString language)
{
    DispatchOptions options;
    options.lang = language;
    const QVariantMap answer =
        co_await dispatchApiRequest(pickByHostKind(lit("/api/v3/node/region"), lit("/api/all/node_region")), options);
    if (!hasError(answer))
        co_return payloadMap(answer);
    if (HostState::instance().hostChosen())
        raiseApiError(answer);
    const QJsonValue entry = (co_await storedJson(lit("remoteRegions"))).toObject().value(language);
    co_return entry.isObject() ? entry.toObject() : QJsonObject();
}

QCoro::Task<QJsonObject> ApiClient::fetchRegionExtras()
{
    const QVariantMap answer = co_await dispatchApiRequest(
        pickByHostKind(lit("/api/v3/node/region/miscellaneous"), lit("/api/all/node_region/miscellaneous")));
    if (!hasError(answer))
        co_return payloadMap(answer);
    if (HostState::instance().hostChosen())
        raiseApiError(answer);
    const QJsonValue stored = co_await storedJson(lit("regionData"));
    co_return stored.isObject() ? stored.toObject() : QJsonObject();
}

QCoro::Task<QJsonArray> ApiClient::fetchNodes(QString token, QString userType)
{
    DispatchOptions options;
    options.params = OrderedJson{{lit("token"), token},
                                 {lit("utype"), userType},
                                 {lit("node_type"), lit("dnode")},
                                 {lit("country_code"), translationServiceOf().manualCountry()}};
    const ApiReply reply = co_await dispatchApiRequestWithText(
        pickByHostKind(lit("/api/v3/node/get"), lit("/light/dispatch/v2?cmd=nodev2")), options);
    const QVariantMap &answer = reply.answer;
    if (hasError(answer)) {
        if (!HostState::instance().hostChosen()) {
            const QJsonValue stored = co_await storedJson(lit("nodes"));
            if (stored.isArray())
                co_return stored.toArray();
        }
        raiseApiError(answer);
    }
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload);
    if (apiMode() != QLatin1String("1"))
        co_return payload.value(QLatin1String("node_list")).toArray();
    // The lists follow in the order the server wrote the keys, which the answer map has lost.
    QJsonArray nodes;
    const std::optional<OrderedJson> byType = nodeMapAsSent(reply.bodyText);
    if (byType) {
        for (const auto &[key, value] : byType->entries())
            collectListResult(nodes, key, value);
    } else {
        const QJsonObject sorted = payload.value(QLatin1String("node")).toObject();
        for (auto it = sorted.begin(); it != sorted.end(); ++it)
            collectListResult(nodes, it.key(), it.value());
    }
    co_return nodes;
}

QCoro::Task<> ApiClient::registerDevice()
{
    try {
        const std::optional<QString> saved = preferences().getPrefString(lit("version"));
        OrderedJson body{{lit("bundleId"), bundleId()}, {lit("uuid"), md5Hex(systemGuid())}};
        const QString type = registrationType(saved);
        if (!type.isEmpty())
            body.insert(lit("type"), type);
        DispatchOptions options;
        options.params = body;
        options.kind = lit("post");
        const QVariantMap answer = co_await dispatchApiRequest(
            pickByHostKind(lit("/api/v3/device/register"), lit("/api/v2/device/register")), options);
        if (hasError(answer))
            co_return;
        const QString current = appVersion() + QLatin1Char('+') + buildNumber();
        if (saved != current)
            co_await preferences().setPrefString(lit("version"), current);
    } catch (...) {
        // A registration is retried at the next start; nothing depends on it.
    }
}

QCoro::Task<User> ApiClient::fetchGuestUser()
{
    QString securityVersion;
    QString sign;
    if (auto vpn = ServiceLocator::instance().tryGet<VpnController>()) {
        if (vpn->securityVersionProperty().isEmpty() || vpn->signProperty().isEmpty())
            co_await vpn->fetchTunnelProperties();
        securityVersion = vpn->securityVersionProperty();
        sign = vpn->signProperty();
    }
    DispatchOptions options;
    options.params = OrderedJson{{lit("security_version"), securityVersion},
                                 {lit("device_name"), deviceName().toLower()},
                                 {lit("device_brand"), deviceBrand()},
                                 {lit("device_model"), deviceModelId().toLower()},
                                 {lit("device_os_version"), osVersion().toLower()},
                                 {lit("sign"), sign}};
    options.kind = lit("post");
    options.sign = false;
    const QVariantMap answer = co_await dispatchApiRequest(lit("/api/v3/guest/get"), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload);
    co_return userFromGuestData(payload);
}

QCoro::Task<User> ApiClient::deleteToken(QString token, QString tid)
{
    DispatchOptions options;
    options.params = OrderedJson{{lit("token"), token}, {lit("tid"), tid}};
    const QVariantMap answer = co_await dispatchApiRequest(
        pickByHostKind(lit("/api/v3/user/token/delete"), lit("/api/app/user/token/delete")), options);
    if (hasError(answer))
        raiseApiError(answer);
    co_return userFromApiData(payloadMap(answer));
}

} // namespace vx
