/*
 * Turns a Plan into a map of finished texts for one card, so the view needs no formatting or
 * translating of its own. planCardMap works out the day count and discount first, then fills each
 * entry, sending wording through translated and money through moneyOrUnavailable. An entry that
 * does not apply is still inserted, as an empty text, so the keys are the same for every plan.
 * Nothing is kept between calls: after a change of language or plan the map has to be built again.
 */
#include "screens/shared/plan_cards.h"

#include "core/byte_size.h"
#include "store/plan_prices.h"

namespace vx {

namespace {

constexpr qint64 kMinutesPerDay = 1440;

} // namespace

QString translated(const Translator &texts, const char *key, const QVariantMap &params)
{
    TrOptions options;
    options.params = params;
    return texts.translate(QString::fromLatin1(key), options);
}

QString moneyOrUnavailable(const Translator &texts, const QString &money)
{
    return money.isEmpty() ? texts.translate(QStringLiteral("not_applicable")) : money;
}

// The optional is tested, not the amount, so 0 cents is still formatted as money and only an
// absent amount ends up as "not_applicable".
QString moneyOrUnavailable(const Translator &texts, std::optional<qint64> cents)
{
    return moneyOrUnavailable(texts, cents ? formatMoney(*cents) : QString());
}

// Only exactly 1 takes the singular key; 0 reads as a plural.
QString planDevicesText(const Translator &texts, qint64 link)
{
    return translated(texts, link == 1 ? trKey("plan_device") : trKey("plan_device_plural"),
                      {{QStringLiteral("count"), link}});
}

QVariantMap planCardMap(const Plan &plan, const Translator &texts, bool vip, bool selected)
{
    // The unit price and the duration line both use this one count, so they cannot disagree on the
    // card.
    const qint64 days = planDays(plan, false);
    const int off = percentOff(plan);
    const QString dayUnit = texts.translate(QStringLiteral("day_unit"));
    QVariantMap card{{QStringLiteral("id"), plan.id.value_or(QString())},
                     {QStringLiteral("vip"), vip},
                     {QStringLiteral("selected"), selected},
                     {QStringLiteral("title"), plan.name(texts.language())},
                     {QStringLiteral("priceText"), moneyOrUnavailable(texts, formatPlanPrice(plan))}};
    card.insert(QStringLiteral("listPriceText"), hasDiscount(plan, false) ? formatListPrice(plan, false) : QString());
    // The flag alone is not enough: a percentage of 0 leaves the text empty, so a card never
    // announces "0% off".
    card.insert(QStringLiteral("discountText"),
                plan.showDiscountRate && off >= 1
                    ? translated(texts, trKey("plan_discount_rate"),
                                 {{QStringLiteral("percentage_off"), off},
                                  {QStringLiteral("remaining_price"), formatDiscountRate(off)}})
                    : QString());
    card.insert(QStringLiteral("unitPriceText"),
                plan.showUnitPrice
                    ? translated(texts, trKey("plan_unit_price"),
                                 {{QStringLiteral("plan_unit_price"), moneyOrUnavailable(texts, formatUnitPrice(plan, days))},
                                  {QStringLiteral("plan_unit"),
                                   texts.translateFirstOf({QStringLiteral("plan_day_unit"), QStringLiteral("day_unit")})}})
                    : QString());
    card.insert(QStringLiteral("durationText"),
                translated(texts, trKey("days_display"),
                           {{QStringLiteral("days"), days}, {QStringLiteral("day_unit"), dayUnit}}));
    // Plan times are in minutes and the division drops part days: 44640 gives 31 days, and 1500
    // gives 1.
    const qint64 displayDays = plan.timeDisplay / kMinutesPerDay;
    const qint64 bonusDays = plan.bonusTime / kMinutesPerDay;
    // Without a display time the whole time is the plan's own, nothing of it a bonus.
    const bool bonus = plan.timeDisplay > 0 && plan.bonusTime > 0;
    card.insert(QStringLiteral("displayDaysText"),
                bonus ? translated(texts, trKey("days_display"),
                                   {{QStringLiteral("days"), displayDays}, {QStringLiteral("day_unit"), dayUnit}})
                      : QString());
    // The wording follows the whole bonus days, so a bonus of 1440 to 2879 minutes takes the
    // singular key.
    card.insert(QStringLiteral("bonusText"),
                bonus ? translated(texts, bonusDays == 1 ? trKey("plan_time_bonus_one") : trKey("plan_time_bonus"),
                                   {{QStringLiteral("days"), displayDays}, {QStringLiteral("days_bonus"), bonusDays}})
                      : QString());
    card.insert(QStringLiteral("devicesText"), planDevicesText(texts, plan.link));
    // A negative flow stands for no limit; 0 is formatted as a real size.
    card.insert(QStringLiteral("dataText"),
                translated(texts, trKey("plan_data"),
                           {{QStringLiteral("data"), plan.flow < 0 ? texts.translate(QStringLiteral("unlimited"))
                                                                   : formatByteSize(double(plan.flow))}}));
    // A plan that is both popular and recommended gets the recommended ribbon, as there is room
    // for one text.
    card.insert(QStringLiteral("badgeText"),
                plan.popular || plan.recommended
                    ? texts.translate(QString::fromLatin1(plan.recommended ? trKey("plan_recommended")
                                                                           : trKey("plan_special")))
                    : QString());
    return card;
}

} // namespace vx
