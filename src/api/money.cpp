#include "api/money.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace vx {

namespace {

struct DecimalParts
{
    bool negative = false;
    QString whole;
    QString fraction;
    bool exponentForm = false;
};

std::optional<DecimalParts> splitDecimal(const QString &text)
{
    static const QRegularExpression plain(
        QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    static const QRegularExpression exponent(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)[eE][+-]?\\d+$"));
    const QString trimmed = text.trimmed();
    const auto match = plain.match(trimmed);
    if (match.hasMatch() && (!match.captured(2).isEmpty() || !match.captured(3).isEmpty())) {
        DecimalParts parts;
        parts.negative = match.captured(1) == QLatin1String("-");
        parts.whole = match.captured(2);
        parts.fraction = match.captured(3);
        return parts;
    }
    if (exponent.match(trimmed).hasMatch()) {
        DecimalParts parts;
        parts.exponentForm = true;
        parts.whole = trimmed;
        return parts;
    }
    return std::nullopt;
}

// Digits to an integer; nullopt on overflow.
std::optional<qint64> digitsValue(const QString &digits)
{
    qint64 value = 0;
    for (const QChar c : digits) {
        const int d = c.digitValue();
        if (value > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

std::optional<qint64> fromDouble(const QString &text, double scale)
{
    bool ok = false;
    const double value = text.toDouble(&ok) * scale;
    if (!ok || !std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

std::optional<qint64> centsFromUnitText(const QString &text)
{
    const auto parts = splitDecimal(text);
    if (!parts)
        return std::nullopt;
    if (parts->exponentForm)
        return fromDouble(parts->whole, 100.0);
    const QString cents = (parts->fraction + QStringLiteral("00")).left(2);
    const auto value = digitsValue(parts->whole + cents);
    if (!value)
        return std::nullopt;
    return parts->negative ? -*value : *value;
}

std::optional<qint64> wholeNumberFromText(const QString &text)
{
    const auto parts = splitDecimal(text);
    if (!parts)
        return std::nullopt;
    if (parts->exponentForm)
        return fromDouble(parts->whole, 1.0);
    const auto value = digitsValue(parts->whole);
    if (!value)
        return std::nullopt;
    return parts->negative ? -*value : *value;
}

QString currencyKey(const QString &currency)
{
    const QString key = currency.trimmed().toLower();
    return key == QLatin1String("cny") ? QStringLiteral("rmb") : key;
}

} // namespace vx
