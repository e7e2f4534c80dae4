/*
 * Turns loosely typed JSON values into the plain types of the record structs, and writes times and
 * numbers in their stored form. Scalars mostly pass through valueText and are then parsed as text,
 * so 3000 and "3000" read the same. Failure has two forms: the scalar readers answer nullopt or 0,
 * while the map and list readers throw RecordFieldError, which callers catch around a group of
 * fields.
 */
#include "api/record_values.h"

#include "api/freshness_cache.h"
#include "api/money.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtNumeric>

#include <cmath>
#include <limits>

#include "api/ordered_json.h"

namespace vx {

qint64 wholeNumberOrZero(const QJsonValue &value)
{
    const auto text = valueText(value);
    return text ? wholeNumberFromText(*text).value_or(0) : 0;
}

QJsonValue rmbAmountEntry(const QJsonObject &amounts)
{
    // An exact "rmb" key wins over an alias, even when its value is null. Failing that, the first
    // match in sorted key order is taken.
    if (amounts.contains(QLatin1String("rmb")))
        return amounts.value(QLatin1String("rmb"));
    for (auto it = amounts.begin(); it != amounts.end(); ++it) {
        if (currencyKey(it.key()) == QLatin1String("rmb"))
            return it.value();
    }
    return QJsonValue(QJsonValue::Undefined);
}

std::optional<QString> valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        // Numbers, maps and lists end here. A map thus gives its JSON text and not nullopt, so a
        // reader that must refuse maps has to test the kind first.
        return jsonValueText(value);
    }
}

QJsonObject objectOrEmpty(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isObject())
        throw RecordFieldError("expected a map");
    return value.toObject();
}

// One item that is no map refuses the whole list, so callers can take each item as an object
// without a check.
QJsonArray listOfMaps(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isArray())
        throw RecordFieldError("expected a list");
    const QJsonArray list = value.toArray();
    for (const auto &item : list) {
        if (!item.isObject())
            throw RecordFieldError("expected a list of maps");
    }
    return list;
}

// An empty text throws as well; callers pass "{}" for a missing field to get an empty map.
QJsonObject decodeJsonMap(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw RecordFieldError("expected JSON text of a map");
    return document.object();
}

std::optional<double> decimalFromText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text->trimmed();
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // "1e999" fits the pattern but no finite double, so it gives nullopt.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> integerFromText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
    const QString trimmed = text->trimmed();
    if (!integer.match(trimmed).hasMatch())
        return std::nullopt;
    // Digits beyond the 64-bit range, such as 9223372036854775808, give nullopt and are not
    // clamped.
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

namespace {

// The ":" test matters for a bare date: "2024-05-01" ends in "-01", which the pattern alone would
// take for an offset.
bool hasZone(const QString &text)
{
    static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d{2}(:?\\d{2})?)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // The date part's own "-" signs are never at the end after a time, so a match needs a time.
    return text.contains(QLatin1Char(':')) && zone.match(text).hasMatch();
}

std::optional<QDateTime> parseIsoText(const QString &raw, bool zonelessIsUtc)
{
    QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.endsWith(QLatin1Char('z')))
        text[text.size() - 1] = QLatin1Char('Z');
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    // Keeps the clock reading and sets just the zone: a zoneless 08:00 becomes 08:00 UTC or 08:00
    // local, with no shift.
    if (!hasZone(text))
        time = QDateTime(time.date(), time.time(), zonelessIsUtc ? Qt::UTC : Qt::LocalTime);
    return time.toLocalTime();
}

} // namespace

std::optional<QDateTime> readServerTime(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return parseServerTime(*text);
}

// The "Z" is a fixed letter, so the time must be turned to UTC first: 16:00 at +08:00 is stored as
// 08:00:00.000Z.
QString storedTimeText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
}

QJsonValue storedTimeValue(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(storedTimeText(*time)) : QJsonValue(QJsonValue::Null);
}

std::optional<QDateTime> readStoredTime(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return parseIsoText(value.toString(), false);
}

QJsonValue numberValue(double value)
{
    // Below 9.0e15, which is under 2^53, a double holds each whole number exactly and the cast
    // cannot overflow. Infinity fails the size test and NaN the equality.
    if (std::trunc(value) == value && std::fabs(value) < 9.0e15)
        return QJsonValue(static_cast<qint64>(value));
    return QJsonValue(value);
}

qint64 truncatedToInteger(double value)
{
    // 2^63 is exact in a double; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    // NaN compares false with both limits, so without this test it would reach the cast, whose
    // result is then undefined.
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

qint64 clampedDifference(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (!qSubOverflow(a, b, &result))
        return result;
    // The sign of b tells which way it overflowed: the largest integer minus -1 goes over the top,
    // the smallest minus 1 under the bottom.
    return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

QStringList splitRoles(const QString &text)
{
    QStringList roles;
    // "Admin, user,admin" gives admin and user. Empty pieces are kept, once: "a,,b" gives a, ""
    // and b.
    for (const QString &part : text.toLower().split(QLatin1Char(','))) {
        const QString role = part.trimmed();
        if (!roles.contains(role))
            roles.append(role);
    }
    return roles;
}

QString localizedEntry(const QJsonObject &names, const QString &lang)
{
    // A null entry falls through to "cn", but an empty text counts as found and gives "".
    for (const QString &key : {lang, QStringLiteral("cn")}) {
        const auto text = valueText(names.value(key));
        if (text)
            return *text;
    }
    return {};
}

} // namespace vx
