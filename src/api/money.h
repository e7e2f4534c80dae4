#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace vx {

// Money is kept as integer cents; these parse amounts exactly, digit by digit, so
// no amount passes through floating point on the way (exponent forms included).

// An amount in currency units given as decimal text ("19.90" or "1.99e1") in cents (1990);
// digits beyond the cents are cut toward zero. nullopt when the text is no number.
std::optional<qint64> centsFromUnitText(const QString &text);

// A decimal text cut toward zero to a whole number ("1999.9" -> 1999, "-1.5" -> -1);
// for values that are already in cents, minutes, bytes or counts. nullopt when no number.
std::optional<qint64> wholeNumberFromText(const QString &text);

// Sums and products of amounts and counts from the backend, none when the result does not fit:
// a price times a device count must never wrap around into a small or negative amount.
inline std::optional<qint64> checkedSum(qint64 a, qint64 b)
{
    qint64 result = 0;
    return __builtin_add_overflow(a, b, &result) ? std::nullopt : std::optional<qint64>(result);
}
inline std::optional<qint64> checkedDifference(qint64 a, qint64 b)
{
    qint64 result = 0;
    return __builtin_sub_overflow(a, b, &result) ? std::nullopt : std::optional<qint64>(result);
}
inline std::optional<qint64> checkedProduct(qint64 a, qint64 b)
{
    qint64 result = 0;
    return __builtin_mul_overflow(a, b, &result) ? std::nullopt : std::optional<qint64>(result);
}

// The key a currency is stored under: lower case, with "cny" read as "rmb".
QString currencyKey(const QString &currency);

} // namespace vx
