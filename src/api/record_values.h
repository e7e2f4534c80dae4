#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace vx {

// Raised inside a record reader's guarded block when a value has an unexpected
// shape; the reader stops filling there and keeps the remaining defaults.
class RecordFieldError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text of a value: texts as they are, numbers without a needless ".0",
// booleans as "true"/"false", maps and lists as compact JSON; nullopt for null or missing.
std::optional<QString> valueText(const QJsonValue &value);

// The value's text read as a whole number (cut toward zero); 0 when missing or no number.
qint64 wholeNumberOrZero(const QJsonValue &value);
// An amounts map's "rmb" entry; an entry under "cny" (any case) counts as "rmb". Undefined when
// neither is there.
QJsonValue rmbAmountEntry(const QJsonObject &amounts);

// The value as a map: an empty map when null or missing, RecordFieldError for any other kind.
QJsonObject objectOrEmpty(const QJsonValue &value);
// The value as a list of maps: empty when null or missing, RecordFieldError otherwise.
QJsonArray listOfMaps(const QJsonValue &value);
// A text decoded as a JSON map; RecordFieldError when it is no JSON or no map.
QJsonObject decodeJsonMap(const QString &text);

// A decimal number; nullopt when missing or unparsable.
std::optional<double> decimalFromText(const std::optional<QString> &text);
// An integer text (optional sign, digits only); nullopt otherwise.
std::optional<qint64> integerFromText(const std::optional<QString> &text);

// A server time text (ISO 8601, with a space or "T"); a text without a zone is UTC.
// Answers local time, nullopt when missing or unparsable.
std::optional<QDateTime> readServerTime(const std::optional<QString> &text);

// The date text of the stored records: "2024-05-01 08:00:00.000Z", written in UTC.
QString storedTimeText(const QDateTime &time);
QJsonValue storedTimeValue(const std::optional<QDateTime> &time);
// Reads a stored date text: a zone is honoured, a text without one is local time.
std::optional<QDateTime> readStoredTime(const QJsonValue &value);

// The value cut toward zero, clamped to the integer range (NaN gives 0): a number from
// outside that no integer can hold.
qint64 truncatedToInteger(double value);

// a - b, clamped to the integer range.
qint64 clampedDifference(qint64 a, qint64 b);

// A plain number for JSON: whole values as integers, so 12.0 is written 12.
QJsonValue numberValue(double value);

// Lower-cased roles split at ",", each trimmed, without repeats (an empty text gives one empty role).
QStringList splitRoles(const QString &text);

// The entry for the language, else "cn", else "".
QString localizedEntry(const QJsonObject &names, const QString &lang);

} // namespace vx
