/*
 * Fills a User from three JSON shapes (account data, guest data and the stored form) and writes
 * the stored form back. Each reader starts from a default User and assigns its fields one after
 * another inside a try block; a RecordFieldError ends the filling and the user is returned as it
 * stands. The order of the assignments therefore decides which fields survive a bad value, and
 * moving a line changes that. userToJson and userFromStoredJson must agree on keys and on the
 * meaning of null.
 */
#include "api/user.h"

#include "api/record_values.h"

namespace vx {

namespace {

// The fallback stands in for a missing text; an exception passes through to the calling reader's
// try block.
QString textOr(const QJsonValue &value, const QString &fallback)
{
    return valueText(value).value_or(fallback);
}

} // namespace

QString User::toString() const
{
    return QStringLiteral("User { data: ") + mapTextForm(data) + QLatin1Char('}');
}

User userFromApiData(const QJsonObject &d)
{
    User user;
    try {
        user.data = d;
        // The token text sits one level down, under "token" inside the "token" map.
        user.token = textOr(objectOrEmpty(d.value(QLatin1String("token"))).value(QLatin1String("token")), {});
        const QJsonValue userValue = d.value(QLatin1String("user"));
        // Taken from the raw value, because u alone does not tell a missing or null user from an
        // empty map.
        const bool hasUser = !userValue.isUndefined() && !userValue.isNull();
        const QJsonObject u = objectOrEmpty(userValue);
        user.app = valueText(u.value(QLatin1String("app")));
        user.uid = valueText(u.value(QLatin1String("uid")));
        user.oid = valueText(u.value(QLatin1String("oid")));
        user.name = valueText(u.value(QLatin1String("name")));
        if (hasUser) {
            // The backend's own reading: a user map without an address gives the text "null".
            user.email = textOr(u.value(QLatin1String("email")), QStringLiteral("null"));
            // The phone follows the same rule: an empty user map gives the text "null", while no
            // user map at all leaves both fields unset.
            user.phone = textOr(u.value(QLatin1String("phone")), QStringLiteral("null"));
        }
        user.type = textOr(objectOrEmpty(u.value(QLatin1String("access"))).value(QLatin1String("type")),
                           QStringLiteral("free"));
        const auto roles = valueText(u.value(QLatin1String("roles")));
        user.roles = roles ? splitRoles(*roles) : QStringList();
        const double score = decimalFromText(valueText(u.value(QLatin1String("score")))).value_or(0.0);
        // Ten units of score make one point: a score of 120 gives 12. A score that yields no
        // number counts as 0.
        user.point = truncatedToInteger(score / 10.0);
        user.endTime = readServerTime(valueText(u.value(QLatin1String("endtime"))));
        // Unlimited traffic needs the text "true" here. Without it, a missing "allflow" means 0.0,
        // not unlimited.
        if (valueText(u.value(QLatin1String("flow_infinite"))) == QLatin1String("true"))
            user.flow = std::nullopt;
        else
            user.flow = decimalFromText(valueText(u.value(QLatin1String("allflow")))).value_or(0.0);
        user.init = readServerTime(valueText(u.value(QLatin1String("initime"))));
        // Read last, so a token list that raises the error costs none of the fields above.
        user.tokens = listOfMaps(d.value(QLatin1String("tokens")));
    } catch (const RecordFieldError &) {
    }
    return user;
}

// The guest's fields are split between two maps: "token" gives the token, app, uid, creation time
// and roles, "access" the oid, type, end time and flow. Name, email, phone, point and tokens are
// not touched and keep their defaults.
User userFromGuestData(const QJsonObject &d)
{
    User user;
    try {
        user.data = d;
        const QJsonObject g = objectOrEmpty(d.value(QLatin1String("guest")));
        const QJsonObject token = objectOrEmpty(g.value(QLatin1String("token")));
        user.token = textOr(token.value(QLatin1String("token")), {});
        user.app = valueText(token.value(QLatin1String("app")));
        user.uid = valueText(token.value(QLatin1String("uid")));
        const QJsonObject access = objectOrEmpty(g.value(QLatin1String("access")));
        user.oid = valueText(access.value(QLatin1String("oid")));
        user.type = textOr(access.value(QLatin1String("type")), QStringLiteral("free"));
        user.endTime = readServerTime(valueText(access.value(QLatin1String("end"))));
        // No flag for unlimited traffic is read in this form, so a missing flow becomes 0.0.
        user.flow = decimalFromText(valueText(access.value(QLatin1String("flow")))).value_or(0.0);
        user.init = readServerTime(valueText(token.value(QLatin1String("created"))));
        const auto roles = valueText(token.value(QLatin1String("roles")));
        user.roles = roles ? splitRoles(*roles) : QStringList();
    } catch (const RecordFieldError &) {
    }
    return user;
}

User userFromStoredJson(const QJsonObject &stored)
{
    User user;
    // A working copy, because roles stored as one text are rewritten in it below.
    QJsonObject j = stored;
    try {
        user.data = objectOrEmpty(j.value(QLatin1String("data")));
        const QJsonValue token = j.value(QLatin1String("token"));
        // Stricter than the other readers: a token of another type, such as a number, is not
        // converted but stops the filling with just the data map set. A missing or null token
        // becomes empty text.
        if (!token.isUndefined() && !token.isNull() && !token.isString())
            throw RecordFieldError("token must be text");
        user.token = token.toString();
        user.app = valueText(j.value(QLatin1String("app")));
        user.uid = valueText(j.value(QLatin1String("uid")));
        user.oid = valueText(j.value(QLatin1String("oid")));
        user.name = valueText(j.value(QLatin1String("name")));
        user.email = valueText(j.value(QLatin1String("email")));
        user.phone = valueText(j.value(QLatin1String("phone")));
        user.type = textOr(j.value(QLatin1String("type")), QStringLiteral("free"));
        // The stored value is already in points, so it is not divided by ten again.
        user.point = integerFromText(valueText(j.value(QLatin1String("point")))).value_or(0);
        user.endTime = readStoredTime(j.value(QLatin1String("endTime")));
        user.init = readStoredTime(j.value(QLatin1String("init")));
        // A stored null stays unlimited.
        user.flow = decimalFromText(valueText(j.value(QLatin1String("flow"))));
        // Roles given as one text are split into a list first, so that the check and the loop
        // below deal with a single shape.
        if (j.value(QLatin1String("roles")).isString())
            j.insert(QLatin1String("roles"),
                     QJsonArray::fromStringList(splitRoles(j.value(QLatin1String("roles")).toString())));
        user.tokens = listOfMaps(j.value(QLatin1String("tokens")));
        const QJsonValue roles = j.value(QLatin1String("roles"));
        if (!roles.isUndefined() && !roles.isNull()) {
            if (!roles.isArray())
                throw RecordFieldError("roles must be a list");
            QStringList set;
            for (const auto &role : roles.toArray()) {
                // An entry without a text form is kept as the role "null" instead of being
                // dropped.
                const QString text = valueText(role).value_or(QStringLiteral("null"));
                // Keeps the first appearance: a, b, a becomes a, b.
                if (!set.contains(text))
                    set.append(text);
            }
            user.roles = set;
        }
    } catch (const RecordFieldError &) {
    }
    return user;
}

OrderedJson userToJson(const User &user)
{
    // An unset field is written as null, not left out, so the keys and their order are the same
    // for every user.
    const auto optionalText = [](const std::optional<QString> &text) {
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    };
    OrderedJson json;
    json.insert(QStringLiteral("data"), user.data);
    json.insert(QStringLiteral("token"), user.token);
    json.insert(QStringLiteral("tokens"), user.tokens);
    json.insert(QStringLiteral("app"), optionalText(user.app));
    json.insert(QStringLiteral("uid"), optionalText(user.uid));
    json.insert(QStringLiteral("oid"), optionalText(user.oid));
    json.insert(QStringLiteral("name"), optionalText(user.name));
    json.insert(QStringLiteral("email"), optionalText(user.email));
    json.insert(QStringLiteral("phone"), optionalText(user.phone));
    json.insert(QStringLiteral("type"), user.type);
    json.insert(QStringLiteral("roles"), QJsonArray::fromStringList(user.roles));
    json.insert(QStringLiteral("point"), user.point);
    json.insert(QStringLiteral("endTime"), storedTimeValue(user.endTime));
    // Null stands for unlimited and is read back as such; a flow of 0.0 takes the number branch,
    // so the two stay distinct.
    json.insert(QStringLiteral("flow"), user.flow ? numberValue(*user.flow) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("init"), storedTimeValue(user.init));
    return json;
}

} // namespace vx
