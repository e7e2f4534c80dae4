/*
 * Reads a plan map into a Plan, picks its display name on request and writes it as a record with
 * fixed keys. parsePlan fills the fields in one guarded block, so a price that cannot be read
 * leaves each field after it at its default. The name stays in its raw form until Plan::name is
 * called with a language, so one parsed plan serves them all. In store builds the product ids are
 * taken from desc, after the block has ended.
 */
#include "api/plan.h"

#include <QJsonArray>

#include "api/record_values.h"
#include "core/app_statics.h"
#include "core/remote_config.h"

namespace vx {

namespace {

// Hands isTruthy a text or, for null and missing values, an invalid QVariant. A JSON true and the
// text "true" therefore reach it alike.
QVariant flagValue(const QJsonValue &value)
{
    const auto text = valueText(value);
    return text ? QVariant(*text) : QVariant();
}

// Reads desc as a JSON map and tries its keys from the narrowest to the widest: channel with
// bundle id, bundle id, channel. The first key that holds a list wins, even an empty list; other
// kinds are passed over. A desc of plain text does not decode and gives no ids.
QStringList storeProductIds(const std::optional<QString> &desc)
{
    try {
        const QJsonObject map = decodeJsonMap(desc.value_or(QStringLiteral("{}")));
        const QStringList keys{channel() + QStringLiteral("::") + bundleId(), bundleId(), channel()};
        for (const QString &key : keys) {
            const QJsonValue value = map.value(key);
            if (!value.isArray())
                continue;
            QStringList ids;
            for (const auto &item : value.toArray())
                ids.append(valueText(item).value_or(QStringLiteral("null")));
            return ids;
        }
    } catch (const RecordFieldError &) {
    }
    return {};
}

} // namespace

Plan parsePlan(const QJsonObject &map)
{
    Plan plan;
    try {
        // Presence decides, not the value: {"id": null, "ID": 7} leaves the id at nullopt.
        plan.id = valueText(map.contains(QLatin1String("id")) ? map.value(QLatin1String("id"))
                                                              : map.value(QLatin1String("ID")));
        plan.pid = valueText(map.value(QLatin1String("pid")));
        plan.type = valueText(map.value(QLatin1String("type")));
        plan.method = valueText(map.value(QLatin1String("method")));
        // Takes a number or a numeric text: "2.5" gives 2.5, while "abc" or a missing weight gives
        // 100.
        plan.weight = decimalFromText(valueText(map.value(QLatin1String("weight")))).value_or(100.0);
        // The backend sends the price map as JSON text; any other kind stops the reading here.
        const QJsonValue priceValue = map.value(QLatin1String("price"));
        // This needs its own check, since valueText would write a map as JSON text and
        // decodeJsonMap would then accept it.
        if (priceValue.isObject() || priceValue.isArray())
            throw RecordFieldError("price must be JSON text");
        // A missing price counts as an empty map, so reading goes on with zero amounts; broken
        // JSON text throws.
        plan.price = decodeJsonMap(valueText(priceValue).value_or(QStringLiteral("{}")));
        const QJsonObject &price = *plan.price;
        plan.rmb = wholeNumberOrZero(rmbAmountEntry(price));
        plan.rmbDisplay = wholeNumberOrZero(price.value(QLatin1String("rmb_display")));
        plan.time = wholeNumberOrZero(map.value(QLatin1String("time")));
        // The displayed time sits in the price map, the real one in the plan map.
        plan.timeDisplay = wholeNumberOrZero(price.value(QLatin1String("time_display")));
        plan.showDiscountRate = isTruthy(flagValue(price.value(QLatin1String("show_discount_rate"))));
        plan.showUnitPrice = isTruthy(flagValue(price.value(QLatin1String("show_unit_price"))));
        plan.popular = isTruthy(flagValue(price.value(QLatin1String("popular"))));
        plan.recommended = isTruthy(flagValue(price.value(QLatin1String("recommended"))));
        // Needs both times read first. A time of 400 with 365 displayed gives 35; without
        // time_display the whole time counts as bonus.
        plan.bonusTime = clampedDifference(plan.time, plan.timeDisplay);
        plan.flow = wholeNumberOrZero(map.value(QLatin1String("flow")));
        plan.link = wholeNumberOrZero(map.value(QLatin1String("link")));
        plan.rawName = valueText(map.value(QLatin1String("name")));
        plan.desc = valueText(map.value(QLatin1String("desc")));
    } catch (const RecordFieldError &) {
    }
    // Runs even when the block above stopped early; desc is then still nullopt and the list comes
    // out empty.
    if (isStoreBuild())
        plan.productIds = storeProductIds(plan.desc);
    return plan;
}

// A raw name that starts with "{" but does not decode gives "", not the raw text.
QString Plan::name(const QString &lang) const
{
    if (rawName && (rawName->isEmpty() || !rawName->startsWith(QLatin1Char('{'))))
        return *rawName;
    try {
        return localizedEntry(decodeJsonMap(rawName.value_or(QStringLiteral("{}"))), lang);
    } catch (const RecordFieldError &) {
        return {};
    }
}

QString Plan::toString() const
{
    return QStringLiteral("Plan ") + planToJson(*this).toTextForm();
}

// The name is written raw, so all its languages are kept. The price goes out as a map, whereas
// parsePlan takes it just as JSON text. type, productIds and iapPrice are not part of the record.
OrderedJson planToJson(const Plan &plan)
{
    const auto optionalText = [](const std::optional<QString> &text) {
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    };
    OrderedJson json;
    json.insert(QStringLiteral("id"), optionalText(plan.id));
    json.insert(QStringLiteral("pid"), optionalText(plan.pid));
    json.insert(QStringLiteral("name"), optionalText(plan.rawName));
    json.insert(QStringLiteral("weight"), numberValue(plan.weight));
    json.insert(QStringLiteral("price"), plan.price ? QJsonValue(*plan.price) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("method"), optionalText(plan.method));
    json.insert(QStringLiteral("rmb"), plan.rmb);
    json.insert(QStringLiteral("rmb_display"), plan.rmbDisplay);
    json.insert(QStringLiteral("time_display"), plan.timeDisplay);
    json.insert(QStringLiteral("show_discount_rate"), plan.showDiscountRate);
    json.insert(QStringLiteral("show_unit_price"), plan.showUnitPrice);
    json.insert(QStringLiteral("popular"), plan.popular);
    json.insert(QStringLiteral("recommended"), plan.recommended);
    json.insert(QStringLiteral("time"), plan.time);
    json.insert(QStringLiteral("bonusTime"), plan.bonusTime);
    json.insert(QStringLiteral("flow"), plan.flow);
    json.insert(QStringLiteral("link"), plan.link);
    json.insert(QStringLiteral("desc"), optionalText(plan.desc));
    return json;
}

} // namespace vx
