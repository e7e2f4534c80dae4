/*
 * Turns an order map into an Order and writes an Order out again under a fixed key order.
 * parseOrder reads in two guarded blocks: a RecordFieldError ends just the block it was thrown in,
 * and whatever was assigned before it stays. toString builds on orderToJson, so the text form and
 * the JSON list the same keys in the same order.
 */
#include "api/order.h"

#include "api/record_values.h"

namespace vx {

Order parseOrder(const QJsonObject &map, const QString &lang, const QDateTime &now)
{
    Order order;
    try {
        order.app = valueText(map.value(QLatin1String("app")));
        order.oid = valueText(map.value(QLatin1String("oid")));
        order.pid = valueText(map.value(QLatin1String("pid")));
        order.type = valueText(map.value(QLatin1String("type")));
        const auto state = valueText(map.value(QLatin1String("state")));
        order.state = state ? std::optional<QString>(state->toLower()) : std::nullopt;
        order.payNum = valueText(map.value(QLatin1String("payno")));
        order.payTime = readServerTime(valueText(map.value(QLatin1String("paytime"))));
        order.time = wholeNumberOrZero(map.value(QLatin1String("time")));
        order.end = readServerTime(valueText(map.value(QLatin1String("end"))));
        if (order.end) {
            // An end 90500 ms after now gives 90 seconds; an end that has passed gives 0.
            const qint64 ms = now.msecsTo(*order.end);
            order.secondsLeft = ms > 0 ? ms / 1000 : 0;
        }
        order.flow = wholeNumberOrZero(map.value(QLatin1String("flow")));
        order.link = wholeNumberOrZero(map.value(QLatin1String("link")));
        const auto name = valueText(map.value(QLatin1String("name")));
        // A missing name is read as an empty map and gives "", while an empty text counts as a
        // plain name. Keep the name last in this block: broken JSON here throws, and fields read
        // after it would be lost.
        if (!name || name->startsWith(QLatin1Char('{')))
            order.name = localizedEntry(decodeJsonMap(name.value_or(QStringLiteral("{}"))), lang);
        else
            order.name = *name;
    } catch (const RecordFieldError &) {
    }
    // A block of its own, so a name that cannot be decoded does not cost the amounts.
    try {
        const QJsonValue amount = map.value(QLatin1String("payamount"));
        // valueText would turn a nested map into JSON text that decodeJsonMap accepts, so maps and
        // lists have to be refused before that.
        if (amount.isObject() || amount.isArray())
            throw RecordFieldError("payamount must be JSON text");
        order.payAmount = decodeJsonMap(valueText(amount).value_or(QStringLiteral("{}")));
        order.rmb = wholeNumberOrZero(rmbAmountEntry(*order.payAmount));
    } catch (const RecordFieldError &) {
    }
    return order;
}

QString Order::toString() const
{
    return QStringLiteral("Order ") + orderToJson(*this).toTextForm();
}

// secondsLeft is not written, as it holds just for the moment of reading. The keys payNum, payTime
// and payAmount differ from the payno, paytime and payamount that parseOrder reads.
OrderedJson orderToJson(const Order &order)
{
    const auto optionalText = [](const std::optional<QString> &text) {
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    };
    OrderedJson json;
    json.insert(QStringLiteral("app"), optionalText(order.app));
    json.insert(QStringLiteral("oid"), optionalText(order.oid));
    json.insert(QStringLiteral("pid"), optionalText(order.pid));
    json.insert(QStringLiteral("name"), order.name);
    json.insert(QStringLiteral("type"), optionalText(order.type));
    json.insert(QStringLiteral("state"), optionalText(order.state));
    json.insert(QStringLiteral("payNum"), optionalText(order.payNum));
    json.insert(QStringLiteral("payTime"), storedTimeValue(order.payTime));
    json.insert(QStringLiteral("payAmount"),
                order.payAmount ? QJsonValue(*order.payAmount) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("rmb"), order.rmb);
    json.insert(QStringLiteral("time"), order.time);
    json.insert(QStringLiteral("end"), storedTimeValue(order.end));
    json.insert(QStringLiteral("flow"), order.flow);
    json.insert(QStringLiteral("link"), order.link);
    return json;
}

} // namespace vx
