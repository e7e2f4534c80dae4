#include "api/money.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace vx {

namespace {

// A decimal text as sign, significant digits and a power of ten: value = digits * 10^exponent.
struct Decimal
{
    bool negative = false;
    QString digits;      // no leading zeros; empty for zero
    qint64 exponent = 0;
};

// Beyond this exponent every non-zero amount overflows or vanishes; clamping keeps the arithmetic small.
constexpr qint64 exponentBound = 1000;

qint64 boundedExponent(QStringView text)
{
    qint64 value = 0;
    const bool negative = text.startsWith(u'-');
    for (const QChar c : text) {
        if (c.isDigit())
            value = std::min(value * 10 + c.digitValue(), exponentBound);
    }
    return negative ? -value : value;
}

std::optional<Decimal> readDecimal(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?(?:[eE]([+-]?\\d+))?$"));
    const QString trimmed = text.trimmed();
    const auto match = number.match(trimmed);
    if (!match.hasMatch() || (match.capturedLength(2) == 0 && match.capturedLength(3) == 0))
        return std::nullopt;
    Decimal decimal;
    decimal.negative = match.capturedView(1) == u"-";
    const QString fraction = match.captured(3);
    decimal.digits = match.captured(2) + fraction;
    decimal.exponent = boundedExponent(match.capturedView(4)) - fraction.size();
    qsizetype zeros = 0;
    while (zeros < decimal.digits.size() && decimal.digits.at(zeros) == u'0')
        ++zeros;
    decimal.digits.remove(0, zeros);
    return decimal;
}

// The value times 10^shift, cut toward zero; nullopt when it does not fit.
std::optional<qint64> scaledWhole(const Decimal &decimal, int shift)
{
    const qint64 exponent = decimal.exponent + shift;
    QString digits = decimal.digits;
    if (exponent < 0) {
        digits.chop(std::min<qint64>(-exponent, digits.size()));
    } else if (!digits.isEmpty()) {
        // With a leading non-zero digit, more than 19 digits never fit.
        if (digits.size() + exponent > std::numeric_limits<qint64>::digits10 + 1)
            return std::nullopt;
        digits += QString(exponent, u'0');
    }
    qint64 value = 0;
    for (const QChar c : digits) {
        const int d = c.digitValue();
        if (value > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return decimal.negative ? -value : value;
}

} // namespace

std::optional<qint64> centsFromUnitText(const QString &text)
{
    const auto decimal = readDecimal(text);
    return decimal ? scaledWhole(*decimal, 2) : std::nullopt;
}

std::optional<qint64> wholeNumberFromText(const QString &text)
{
    const auto decimal = readDecimal(text);
    return decimal ? scaledWhole(*decimal, 0) : std::nullopt;
}

QString currencyKey(const QString &currency)
{
    const QString key = currency.trimmed().toLower();
    return key == QLatin1String("cny") ? QStringLiteral("rmb") : key;
}

} // namespace vx
