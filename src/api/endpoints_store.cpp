#include "api/api_client.h"

#include "api/api_exception.h"
#include "api/endpoint_support.h"
#include "core/remote_config.h"
#include "core/translation.h"

namespace vx {

using namespace endpoint;

namespace {

QString lit(const char *text) { return QString::fromLatin1(text); }

// The payment refusals both payment operations know.
const QList<ReasonRow> &paymentRows()
{
    static const QList<ReasonRow> rows{
        {{lit("not found payment"), lit("invalid bill"), lit("invalid input"), lit("not connect redis")},
         {trKey("payment_gateway_error")}},
        {{lit("invalid amount")}, {trKey("payment_invalid_amount")}},
        {{lit("system busy")}, {trKey("payment_gateway_busy")}},
        {{lit("not found pid")}, {trKey("plan_not_found")}}};
    return rows;
}

const QList<ReasonRow> &couponRows()
{
    static const QList<ReasonRow> rows{{{lit("not found coupon")}, {trKey("coupon_not_found")}},
                                       {{lit("found duplicate coupon")}, {trKey("duplicate_coupon")}},
                                       {{lit("invalid coupon")}, {trKey("invalid_coupon_code")}}};
    return rows;
}

// A status-tested call whose refusal reason is raised unchanged: the payload on "ok".
QCoro::Task<QJsonObject> statusTested(ApiClient *client, QString path, OrderedJson body)
{
    DispatchOptions options;
    options.params = body;
    const QVariantMap answer = co_await client->dispatchApiRequest(path, options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload);
    co_return payload;
}

// The request's own fields, then the caller's map.
OrderedJson withFields(OrderedJson body, const QJsonObject &fields)
{
    for (auto it = fields.begin(); it != fields.end(); ++it)
        body.insert(it.key(), it.value());
    return body;
}

QString fieldText(const QJsonObject &order, const char *key, const QString &fallback)
{
    const QJsonValue value = order.value(QLatin1String(key));
    return value.isUndefined() || value.isNull() ? fallback : valueText(value);
}

} // namespace

QCoro::Task<QJsonObject> ApiClient::fetchUserAccesses(QString token)
{
    return statusTested(this, pickByHostKind(lit("/api/v3/user/access/get"), lit("/light/dispatch/v2?cmd=accesses")),
                        OrderedJson{{lit("token"), token}});
}

QCoro::Task<QJsonObject> ApiClient::fetchPlans(QString planKind, QString token)
{
    return statusTested(this, pickByHostKind(lit("/api/v3/plan/get"), lit("/light/dispatch/v2?cmd=price")),
                        OrderedJson{{lit("method"), planKind}, {lit("token"), token}});
}

QCoro::Task<QJsonObject> ApiClient::createPayment(QString token, QString method, QJsonObject order)
{
    if (apiMode() != QLatin1String("1"))
        co_return co_await createPaymentV3(token, method, order);

    QString coupons;
    const QJsonValue couponValue = order.value(QLatin1String("coupons"));
    if (couponValue.isArray()) {
        QStringList codes;
        for (const QJsonValue &code : couponValue.toArray())
            codes.append(valueText(code));
        coupons = codes.join(QLatin1Char(','));
    } else if (!couponValue.isUndefined() && !couponValue.isNull()) {
        coupons = valueText(couponValue);
    }
    OrderedJson body{{lit("pid"), fieldText(order, "pid", {})},
                     {lit("currency"), fieldText(order, "currency", {})},
                     {lit("method"), method},
                     {lit("link"), fieldText(order, "link", lit("0"))},
                     {lit("token"), token},
                     {lit("coupons"), coupons}};
    if (order.contains(QLatin1String("upgrading_from_oid")))
        body.insert(lit("upgrading_from_oid"), fieldText(order, "upgrading_from_oid", {}));

    DispatchOptions options;
    options.params = body;
    const QVariantMap answer = co_await dispatchApiRequest(lit("/light/spy/pay/v2"), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload, paymentRows());
    co_return payload;
}

QCoro::Task<QJsonObject> ApiClient::createPaymentV3(QString token, QString method, QJsonObject order)
{
    DispatchOptions options;
    options.params = withFields(OrderedJson{{lit("token"), token}, {lit("method"), method}}, order);
    options.kind = lit("post");
    const QVariantMap answer = co_await dispatchApiRequest(pickByHostKind(lit("/api/v3/pay")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload, paymentRows() + couponRows(), QString::fromLatin1(trKey("error_500")));
    co_return payload;
}

QCoro::Task<QJsonObject> ApiClient::payInApp(QString token, QString method, QJsonObject receipt)
{
    DispatchOptions options;
    options.params = withFields(OrderedJson{{lit("token"), token}, {lit("method"), method}}, receipt);
    options.kind = lit("post");
    const QVariantMap answer =
        co_await dispatchApiRequest(pickByHostKind(lit("/api/v3/pay/iap"), lit("/api/app/pay")), options);
    if (!hasError(answer))
        co_return payloadMap(answer);
    QVariantMap error = answer.value(lit("error")).toMap();
    const QVariant message = error.value(lit("message"));
    if (message.isValid() && !message.isNull()) {
        if (const auto text = mappedReason(message.toString(), paymentRows()))
            error.insert(lit("message"), *text);
    }
    throw ApiException(error);
}

QCoro::Task<QJsonObject> ApiClient::requestUpgradeDiscount(QString upgradingFromOid, qint64 link,
                                                           std::optional<QString> pid, QString token)
{
    OrderedJson body{{lit("upgrading_from_oid"), upgradingFromOid}, {lit("token"), token}};
    if (pid)
        body.insert(lit("pid"), *pid);
    if (link > 0)
        body.insert(lit("link"), QString::number(link));
    return statusTested(this, pickByHostKind(lit("/api/v3/pay/discount"), lit("/api/app/upgrade/discount")), body);
}

QCoro::Task<bool> ApiClient::cancelUpgrade(QString upgradingFromOid, QString token)
{
    const QString path = pickByHostKind(lit("/api/v3/pay/cancel"), lit("/api/app/upgrade/cancel"));
    const OrderedJson body{{lit("upgrading_from_oid"), upgradingFromOid}, {lit("token"), token}};
    const QJsonObject payload = co_await statusTested(this, path, body);
    Q_UNUSED(payload);
    co_return true;
}

QCoro::Task<QJsonObject> ApiClient::requestCouponValidation(QString token, QJsonObject coupon)
{
    DispatchOptions options;
    options.params = withFields(OrderedJson{{lit("token"), token}}, coupon);
    options.kind = lit("post");
    const QVariantMap answer = co_await dispatchApiRequest(
        pickByHostKind(lit("/api/v3/coupons/validate"), lit("/api/v2/coupons/validate")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload, couponRows() + QList<ReasonRow>{{{lit("not found pid")}, {trKey("plan_not_found")}}},
                     QString::fromLatin1(trKey("error_500")));
    co_return payload;
}

QCoro::Task<QJsonObject> ApiClient::requestPointsRedeem(QString pid, QString token)
{
    return statusTested(this, pickByHostKind(lit("/api/v3/points/redeem"), lit("/light/dispatch/v2?cmd=exchange")),
                        OrderedJson{{lit("pid"), pid}, {lit("token"), token}});
}

QCoro::Task<QJsonObject> ApiClient::fetchPointsHistory(QString token)
{
    DispatchOptions options;
    options.params = OrderedJson{{lit("token"), token}};
    const QVariantMap answer = co_await dispatchApiRequest(
        pickByHostKind(lit("/api/v3/user/points_history"), lit("/api/app/user/points_history")), options);
    if (hasError(answer))
        raiseApiError(answer);
    co_return payloadMap(answer);
}

QCoro::Task<QJsonObject> ApiClient::requestCheckIn(QString token)
{
    return statusTested(this, pickByHostKind(lit("/api/v3/user/checkin"), lit("/light/dispatch/v2?cmd=checkin")),
                        OrderedJson{{lit("token"), token}});
}

QCoro::Task<User> ApiClient::requestPlanSwitch(QString token, QString oid)
{
    // Only an explicit "ok" switches the plan; a refusal must not read as the new plan.
    const QString path = pickByHostKind(lit("/api/v3/user/plan/switch"), lit("/api/app/user_plan/switch"));
    const OrderedJson body{{lit("token"), token}, {lit("oid"), oid}};
    const QJsonObject payload = co_await statusTested(this, path, body);
    co_return userFromApiData(payload);
}

QCoro::Task<QJsonObject> ApiClient::requestStoreCreditRedeem(QString token, QString cardNumber)
{
    if (cardNumber.isEmpty())
        rejectInput({trKey("redemption_code_required")});
    DispatchOptions options;
    options.params = OrderedJson{{lit("cardno"), cardNumber}, {lit("token"), token}};
    const QVariantMap answer = co_await dispatchApiRequest(
        pickByHostKind(lit("/api/v3/store_credit/redeem"), lit("/light/dispatch/v2?cmd=card")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload, {{{lit("not found")}, {trKey("redemption_code_invalid")}}});
    co_return payload;
}

QCoro::Task<QJsonObject> ApiClient::fetchAccess(QString oid, bool includeUpgrade, QString token)
{
    OrderedJson body{{lit("oid"), oid}, {lit("token"), token}};
    if (includeUpgrade)
        body.insert(lit("include_upgrade_access"), lit("true"));
    return statusTested(this, pickByHostKind(lit("/api/v3/access/get"), lit("/api/app/access")), body);
}

} // namespace vx
