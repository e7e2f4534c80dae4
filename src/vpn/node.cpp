/*
 * Turns backend JSON into Node values and back, and decides when two nodes count as the same
 * server. Reading takes each value as text through textOf and parses flags and numbers from that
 * text, so a malformed value costs one field rather than the whole record. Writing goes through
 * nodeToJsonEntries, which fixes the key order; the object, text and printable forms are derived
 * from it. The functions share no state.
 */
#include "vpn/node.h"

#include "api/record_values.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace vx {

namespace {

// Keys of the JSON form, in the order the writer emits them.
constexpr const char *keyType = "type";
// Read only: nodeFromJson prefers this key to "type", while the writer emits the result under
// "type".
constexpr const char *keyMode = "mode";
constexpr const char *keyId = "id";
constexpr const char *keyName = "name";
constexpr const char *keyHost = "host";
constexpr const char *keyIp = "ip";
constexpr const char *keyStatusIp = "status_ip";
constexpr const char *keyPort = "port";
constexpr const char *keyRegion = "region";
constexpr const char *keyProvider = "provider";
constexpr const char *keyMaxOnline = "max_online";
constexpr const char *keyTlsMode = "tls_mode";
constexpr const char *keyDnsProtocol = "dns_protocol";
constexpr const char *keyIpv6Enable = "ipv6_enable";
constexpr const char *keyDisable = "disable";
constexpr const char *keyMs = "ms";
constexpr const char *keyStatus = "status";

constexpr const char *textTrue = "true";
constexpr const char *statusOffline = "offline";

std::optional<QString> textOf(const QJsonObject &json, const char *key)
{
    return valueText(json.value(QLatin1String(key)));
}

// Stricter than truncatedDecimal: "12" gives 12, but "12.5", an empty text or a number beyond 64
// bits gives no value instead of a substitute.
std::optional<qint64> wholeNumber(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QJsonValue textValue(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

qint64 truncatedDecimal(const std::optional<QString> &text)
{
    if (!text)
        return 0;
    bool ok = false;
    const double value = text->toDouble(&ok);
    // Non-finite or out-of-range values count as unreadable rather than
    // ending the read of the record.
    if (!ok || !std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return 0;
    // The 9.2e18 limit lies just under 2^63 (about 9.223e18), so the cast can't overflow, which
    // C++ leaves undefined. "12.9" becomes 12 and "-3.7" becomes -3.
    return static_cast<qint64>(std::trunc(value));
}

Node nodeFromJson(const QJsonObject &json)
{
    Node node;
    // A null mode counts as absent, so {"mode": null, "type": "vip"} reads as "vip"; an empty mode
    // string is present and wins over type.
    const QJsonValue mode = json.value(QLatin1String(keyMode));
    node.type = valueText(mode.isNull() || mode.isUndefined() ? json.value(QLatin1String(keyType)) : mode);
    node.id = textOf(json, keyId);
    node.name = textOf(json, keyName);
    node.host = textOf(json, keyHost);
    node.ip = textOf(json, keyIp);
    node.status_ip = textOf(json, keyStatusIp);
    // With this fallback a node that has only ip can still be probed while the tunnel is up, and
    // NodeProbe sees equal addresses and no second path to try.
    if (!node.status_ip || node.status_ip->isEmpty())
        node.status_ip = node.ip;
    node.port = textOf(json, keyPort);
    node.region = textOf(json, keyRegion);
    node.provider = textOf(json, keyProvider);
    node.max_online = truncatedDecimal(textOf(json, keyMaxOnline));
    node.tls_mode = textOf(json, keyTlsMode);
    node.dns_protocol = textOf(json, keyDnsProtocol);
    // A missing key compares unequal to "true", so the flag is then false.
    node.ipv6_enable = textOf(json, keyIpv6Enable) == QLatin1String(textTrue);
    node.status = textOf(json, keyStatus);
    // Needs status to be read first: {"disable": "false", "status": "offline"} still gives a
    // disabled node.
    node.disable = textOf(json, keyDisable) == QLatin1String(textTrue)
                   || node.status == QLatin1String(statusOffline);
    node.ms = wholeNumber(textOf(json, keyMs));
    return node;
}

Node nodeFromJson(const QVariantMap &map)
{
    return nodeFromJson(QJsonObject::fromVariantMap(map));
}

OrderedJson nodeToJsonEntries(const Node &node)
{
    const QList<QPair<QString, QJsonValue>> entries{
        {QLatin1String(keyType), textValue(node.type)},
        {QLatin1String(keyId), textValue(node.id)},
        {QLatin1String(keyName), textValue(node.name)},
        {QLatin1String(keyHost), textValue(node.host)},
        {QLatin1String(keyIp), textValue(node.ip)},
        {QLatin1String(keyStatusIp), textValue(node.status_ip)},
        {QLatin1String(keyPort), textValue(node.port)},
        {QLatin1String(keyRegion), textValue(node.region)},
        {QLatin1String(keyProvider), textValue(node.provider)},
        {QLatin1String(keyMaxOnline), QJsonValue(node.max_online)},
        {QLatin1String(keyTlsMode), textValue(node.tls_mode)},
        {QLatin1String(keyDnsProtocol), textValue(node.dns_protocol)},
        {QLatin1String(keyIpv6Enable), QJsonValue(node.ipv6_enable)},
        {QLatin1String(keyDisable), QJsonValue(node.disable)},
        {QLatin1String(keyMs), node.ms ? QJsonValue(*node.ms) : QJsonValue(QJsonValue::Null)},
        {QLatin1String(keyStatus), textValue(node.status)},
    };
    OrderedJson json;
    for (const auto &[key, value] : entries)
        json.insert(key, value);
    return json;
}

QJsonObject nodeToJson(const Node &node)
{
    return nodeToJsonEntries(node).toJsonObject();
}

QByteArray nodeToJsonText(const Node &node)
{
    return nodeToJsonEntries(node).toJsonText().toUtf8();
}

QString nodeToString(const Node &node)
{
    return QStringLiteral("Node ") + QString::fromUtf8(nodeToJsonText(node));
}

// Ignores what a probe changes, such as ms and tls_mode, so a node still matches an earlier copy
// of itself after a probe; operator== would not.
bool nodeEquals(const Node &a, const Node &b)
{
    return a.id == b.id && a.host == b.host && a.ip == b.ip && a.port == b.port;
}

} // namespace vx
