#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "api/ordered_json.h"

namespace vx {

// The signed-in or guest user. Readers never fail: a value of an unexpected
// shape stops the filling and leaves that field and the later ones at their defaults.
struct User
{
    QJsonObject data{{QStringLiteral("status"), QStringLiteral("fail")},
                     {QStringLiteral("reason"), QStringLiteral("no data")},
                     {QStringLiteral("timestamp"), 0}};
    QString token;
    QJsonArray tokens;                 // the account's device tokens (maps)
    std::optional<QString> app;
    std::optional<QString> uid;
    std::optional<QString> oid;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phone;
    QString type = QStringLiteral("free");
    QStringList roles;                 // a set: no repeats, order of first appearance
    qint64 point = 0;
    std::optional<QDateTime> endTime;
    std::optional<double> flow = 0.0;  // nullopt: unlimited traffic
    std::optional<QDateTime> init;

    bool hasRole(const QString &role) const { return roles.contains(role); }
    // "User { data: " + the text form of the data map + "}"
    QString toString() const;
};

// From the data of the account endpoints ({"token": {...}, "user": {...}, "tokens": [...]}).
User userFromApiData(const QJsonObject &data);
// From the data of the guest sign-in ({"guest": {"token": {...}, "access": {...}}}).
User userFromGuestData(const QJsonObject &data);
// From the JSON form that userToJson writes.
User userFromStoredJson(const QJsonObject &json);

// The JSON form, keys in the fixed order data, token, tokens, app, uid, oid, name,
// email, phone, type, roles, point, endTime, flow, init.
OrderedJson userToJson(const User &user);

} // namespace vx
