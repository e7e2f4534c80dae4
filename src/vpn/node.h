#pragma once

#include "api/ordered_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

namespace vx {

// One server of the backend's node list. Nodes are shared (NodePtr): the node
// lists, the selection and a running status probe hold the same object, so a
// probe's update is seen by every holder.
struct Node
{
    std::optional<QString> type; // "free", "free_signup", "regular" or "vip"
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> host; // TLS server name and echo value of the status probe
    std::optional<QString> ip;
    std::optional<QString> status_ip; // probe address while the tunnel is up
    std::optional<QString> port; // held as text, parsed where used
    std::optional<QString> region;
    std::optional<QString> provider;
    qint64 max_online = 0;
    std::optional<QString> tls_mode;
    std::optional<QString> dns_protocol;
    bool ipv6_enable = false;
    bool disable = false;
    std::optional<QString> status;
    std::optional<qint64> ms; // also the stamp of the latest status probe

    friend bool operator==(const Node &, const Node &) = default;
};

using NodePtr = std::shared_ptr<Node>;

// Node types.
inline constexpr const char *nodeTypeFree = "free";
inline constexpr const char *nodeTypeFreeSignup = "free_signup";
inline constexpr const char *nodeTypeRegular = "regular";
inline constexpr const char *nodeTypeVip = "vip";

// Readers never fail: every value is taken by its text form, missing or bad
// values keep their defaults.
Node nodeFromJson(const QJsonObject &json);
Node nodeFromJson(const QVariantMap &map);

// The 16 keys in their fixed order, values as held.
OrderedJson nodeToJsonEntries(const Node &node);
// The same keys as an object (QJsonObject sorts its keys).
QJsonObject nodeToJson(const Node &node);
// Compact JSON text of nodeToJsonEntries, keys in their fixed order.
QByteArray nodeToJsonText(const Node &node);
// "Node " followed by nodeToJsonText.
QString nodeToString(const Node &node);

// The same server: equal id, host, ip and port (missing equals only missing).
bool nodeEquals(const Node &a, const Node &b);

// A text read as a decimal number with its fraction dropped; 0 when it is
// missing or no finite number.
qint64 truncatedDecimal(const std::optional<QString> &text);

} // namespace vx
