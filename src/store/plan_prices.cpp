/*
 * Works out what a plan costs and how that reads on screen, from the plan's price map or the
 * in-app price text. Amounts start in priceInCurrency, which planPriceCents and originalPriceCents
 * build on; the discount, per-day and device totals are integer arithmetic on those two. Texts end
 * in formatMoney, unless an in-app text is asked for and present, which is then shown untouched.
 * The functions keep no state between calls and report missing or unusable figures as none, 0 or
 * an empty text.
 */
#include "store/plan_prices.h"

#include "api/money.h"
#include "api/record_values.h"

#include <QHash>

#include <algorithm>

namespace vx {

namespace {

QString currencySymbol(const QString &code)
{
    // Keys are upper case, so formatMoney upper-cases the code before it looks here. CNY and JPY
    // share one sign.
    static const QHash<QString, QString> symbols{
        {QStringLiteral("CNY"), QStringLiteral("\u00A5")}, {QStringLiteral("JPY"), QStringLiteral("\u00A5")},
        {QStringLiteral("USD"), QStringLiteral("$")},      {QStringLiteral("EUR"), QStringLiteral("\u20AC")},
        {QStringLiteral("GBP"), QStringLiteral("\u00A3")}, {QStringLiteral("KRW"), QStringLiteral("\u20A9")},
        {QStringLiteral("INR"), QStringLiteral("\u20B9")}};
    return symbols.value(code, code);
}

QString groupedDigits(qint64 whole)
{
    QString digits = QString::number(whole);
    // Works from the right, so an insertion never shifts the positions still to come: 1234567
    // becomes 1234,567 and then 1,234,567. Expects no minus sign, which would be counted as a
    // digit; formatMoney passes the magnitude.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

QString currencyOrDefault(const QString &currency)
{
    return currency.isEmpty() ? QString::fromLatin1(kDefaultCurrency) : currency;
}

} // namespace

std::optional<qint64> priceInCurrency(const std::optional<QJsonObject> &price, const QString &currency)
{
    if (!price)
        return std::nullopt;
    const QString key = currencyKey(currencyOrDefault(currency));
    // The default currency is read through rmbAmountEntry, every other one directly under its key.
    const QJsonValue value = key == QLatin1String(kDefaultCurrency) ? rmbAmountEntry(*price) : price->value(key);
    const std::optional<QString> text = valueText(value);
    return text ? wholeNumberFromText(*text) : std::nullopt;
}

qint64 planPriceCents(const Plan &plan, const QString &currency)
{
    // A missing price and a price of zero look the same from here on; originalPriceCents asks
    // priceInCurrency itself because it must tell them apart.
    return priceInCurrency(plan.price, currency).value_or(0);
}

QString formatMoney(qint64 cents, const QString &currency)
{
    QString code = currencyOrDefault(currency).toUpper();
    // The symbol table knows this currency only as CNY.
    if (code == QLatin1String("RMB"))
        code = QStringLiteral("CNY");
    const bool negative = cents < 0;
    // Kept as unsigned: the most negative amount has no positive counterpart.
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    // After the division by 100 even the largest magnitude fits a qint64.
    QString text = groupedDigits(qint64(magnitude / 100));
    const int fraction = int(magnitude % 100);
    // 1905 gives ".05", 1990 gives ".9" and 2000 gives no fraction at all.
    if (fraction % 10 != 0)
        text += QStringLiteral(".%1").arg(fraction, 2, 10, QLatin1Char('0'));
    else if (fraction != 0)
        text += QStringLiteral(".%1").arg(fraction / 10);
    // The sign goes before the symbol: -1990 in USD reads -$19.9.
    return (negative ? QStringLiteral("-") : QString()) + currencySymbol(code) + text;
}

QString formatPlanPrice(const Plan &plan, bool inApp, std::optional<qint64> amountCents, const QString &currency)
{
    // The in-app text wins over amountCents and currency as well; both are ignored then.
    if (inApp && plan.iapPrice && !plan.iapPrice->priceText.isEmpty())
        return plan.iapPrice->priceText;
    const QString chosen = currencyOrDefault(currency);
    const qint64 cents = amountCents.value_or(planPriceCents(plan, chosen));
    return cents < 0 ? QString() : formatMoney(cents, chosen);
}

std::optional<qint64> originalPriceCents(const Plan &plan)
{
    // Also guards the dereference of plan.price below, since an absent map yields no price.
    if (!priceInCurrency(plan.price))
        return std::nullopt;
    const std::optional<QString> text = valueText(plan.price->value(QLatin1String("rmb_display")));
    const std::optional<qint64> list = text ? wholeNumberFromText(*text) : std::nullopt;
    // A list price of nothing is none: it would show every plan as discounted.
    return list && *list > 0 ? list : std::nullopt;
}

QString formatListPrice(const Plan &plan, bool inApp)
{
    if (inApp && plan.iapPrice && !plan.iapPrice->priceText.isEmpty())
        return plan.iapPrice->priceText;
    return formatPlanPrice(plan, false, originalPriceCents(plan).value_or(planPriceCents(plan)));
}

bool hasDiscount(const Plan &plan, bool inApp)
{
    // Compared as texts, because an in-app text carries no cents. When the plan has one, both
    // calls return it and no discount shows.
    if (inApp)
        return formatPlanPrice(plan, true) != formatListPrice(plan, true);
    const std::optional<qint64> list = originalPriceCents(plan);
    return list && planPriceCents(plan) >= 0 && *list != planPriceCents(plan);
}

int percentOff(const Plan &plan)
{
    const qint64 list = originalPriceCents(plan).value_or(0);
    const qint64 price = planPriceCents(plan);
    // A zero list price must not reach the division below.
    if (list <= 0 || price < 0)
        return 0;
    // With both figures at or above zero the difference always fits.
    const qint64 off = std::clamp<qint64>(list - price, 0, list);
    // Rounded half up on exact integers: (off * 100 + list / 2) / list, with off <= list.
    const std::optional<qint64> scaled = checkedProduct(off, 100);
    // List 200 and price 175 give off 25: (2500 + 100) / 200 = 13, so 12.5 rounds up.
    const std::optional<qint64> rounded = scaled ? checkedSum(*scaled, list / 2) : std::nullopt;
    return rounded ? int(*rounded / list) : 0;
}

QString formatDiscountRate(int off)
{
    const int remaining = 100 - std::clamp(off, 0, 100);
    return remaining % 10 == 0 ? QString::number(remaining / 10)
                               : QStringLiteral("%1.%2").arg(remaining / 10).arg(remaining % 10);
}

qint64 planDays(const Plan &plan, bool inApp)
{
    if (inApp && plan.iapPrice && plan.iapPrice->isSubscription && plan.iapPrice->periodCount)
        return *plan.iapPrice->periodCount;
    // The remainder is dropped: 43200 gives 30, while 1439 gives 0, which formatUnitPrice then
    // raises to 1.
    return plan.time / 1440;
}

QString formatUnitPrice(const Plan &plan, qint64 days)
{
    // Fractions of a cent are cut: 1990 over 30 days is 66 cents, shown as 0.66 after the symbol.
    return formatPlanPrice(plan, false, planPriceCents(plan) / std::max<qint64>(days, 1));
}

bool isPlanRecommended(const Plan &plan)
{
    return plan.recommended;
}

std::optional<qint64> totalPriceCents(const Plan &plan, qint64 devices)
{
    const qint64 price = planPriceCents(plan);
    if (price < 0)
        return std::nullopt;
    const qint64 link = std::max<qint64>(plan.link, 1);
    const std::optional<qint64> product = checkedProduct(price, std::max<qint64>(devices, 0));
    // Multiplied first, divided last, so no cents are lost on the way: price 1000, link 3 and 3
    // devices give 1000, where dividing first would give 999.
    return product ? std::optional<qint64>(*product / link) : std::nullopt;
}

qint64 includedDevices(qint64 planLink)
{
    return std::max<qint64>(planLink, 1);
}

std::optional<qint64> maxDeviceCount(const Plan &plan, qint64 extraDevices)
{
    return checkedSum(includedDevices(plan.link), extraDevices);
}

} // namespace vx
