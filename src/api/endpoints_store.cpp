/*
 * Carries the shop side of the API: accesses, plans, payments, upgrades, coupons, points and store
 * credit. Simple calls hand a path and body to statusTested, which answers the payload on "ok" and
 * raises the refusal as it came. Calls whose refusals need wording for the user pass rows of
 * reasons and translation keys, shared between the payment and coupon operations. createPayment is
 * the entry for paying and branches by API mode: mode "1" is handled in place, the others go on to
 * createPaymentV3.
 */
#include "api/api_client.h"

#include "api/api_exception.h"
#include "api/endpoint_support.h"
#include "api/host_state.h"
#include "core/remote_config.h"

namespace vx {

using namespace endpoint;

namespace {


// The payment refusals both payment operations know.
const QList<ReasonRow> &paymentRows()
{
    // Built once at first use and then shared. A row maps several backend reasons to one
    // translation key: "invalid bill" and "invalid input" both lead to payment_gateway_error.
    static const QList<ReasonRow> rows{
        {{QStringLiteral("not found payment"), QStringLiteral("invalid bill"), QStringLiteral("invalid input"), QStringLiteral("not connect redis")},
         {trKey("payment_gateway_error")}},
        {{QStringLiteral("invalid amount")}, {trKey("payment_invalid_amount")}},
        {{QStringLiteral("system busy")}, {trKey("payment_gateway_busy")}},
        {{QStringLiteral("not found pid")}, {trKey("plan_not_found")}}};
    return rows;
}

// Kept apart from the payment rows because coupon validation needs these without them, while
// createPaymentV3 joins both lists.
const QList<ReasonRow> &couponRows()
{
    static const QList<ReasonRow> rows{{{QStringLiteral("not found coupon")}, {trKey("coupon_not_found")}},
                                       {{QStringLiteral("found duplicate coupon")}, {trKey("duplicate_coupon")}},
                                       {{QStringLiteral("invalid coupon")}, {trKey("invalid_coupon_code")}}};
    return rows;
}

// A status-tested call whose refusal reason is raised unchanged: the payload on "ok".
QCoro::Task<QJsonObject> statusTested(ApiClient *client, QString path, OrderedJson body)
{
    // Path and body are taken by value since this coroutine can still be running after the method
    // that called it has returned. The client is only pointed to and must outlive the task.
    DispatchOptions options;
    options.params = body;
    const QVariantMap answer = co_await client->dispatchApiRequest(path, options);
    co_return okPayload(client->texts(), answer);
}

// The request's own fields, then the caller's map.
OrderedJson withFields(OrderedJson body, const QJsonObject &fields)
{
    // QJsonObject keeps its members sorted, so the caller's fields are inserted in key order and
    // not in the order they were set.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        body.insert(it.key(), it.value());
    return body;
}

// Text of one order field. A missing field and a JSON null both give the fallback, but an empty
// string counts as present and is passed on: with fallback "0", a missing link is sent as "0".
QString fieldText(const QJsonObject &order, const char *key, const QString &fallback)
{
    const QJsonValue value = order.value(QLatin1String(key));
    return value.isUndefined() || value.isNull() ? fallback : valueText(value);
}

} // namespace

// Not a coroutine: the path is picked when the method is called, and the task of statusTested goes
// straight to the caller. A refusal surfaces when that task is awaited.
QCoro::Task<QJsonObject> ApiClient::fetchUserAccesses(QString token)
{
    return statusTested(this, pathFor(QStringLiteral("/api/v3/user/access/get"), QStringLiteral("/light/dispatch/v2?cmd=accesses")),
                        OrderedJson{{QStringLiteral("token"), token}});
}

// The kind of plan travels under the name "method", which in the payment calls holds the payment
// method instead.
QCoro::Task<QJsonObject> ApiClient::fetchPlans(QString planKind, QString token)
{
    return statusTested(this, pathFor(QStringLiteral("/api/v3/plan/get"), QStringLiteral("/light/dispatch/v2?cmd=price")),
                        OrderedJson{{QStringLiteral("method"), planKind}, {QStringLiteral("token"), token}});
}

// Starts a payment for an order. Mode "1" wants named text fields, which are picked out of the
// order here; in the other modes the order's fields are sent on as they are.
QCoro::Task<QJsonObject> ApiClient::createPayment(QString token, QString method, QJsonObject order)
{
    if (m_hosts.apiMode() != QLatin1String("1"))
        co_return co_await createPaymentV3(token, method, order);

    QString coupons;
    const QJsonValue couponValue = order.value(QLatin1String("coupons"));
    // Coupons may come as an array, a single value or not at all. ["A1","B2"] becomes "A1,B2", a
    // single "A1" stays "A1", and a missing or null value is sent as an empty text.
    if (couponValue.isArray()) {
        QStringList codes;
        for (const QJsonValue &code : couponValue.toArray())
            codes.append(valueText(code));
        coupons = codes.join(QLatin1Char(','));
    } else if (!couponValue.isUndefined() && !couponValue.isNull()) {
        coupons = valueText(couponValue);
    }
    OrderedJson body{{QStringLiteral("pid"), fieldText(order, "pid", {})},
                      {QStringLiteral("currency"), fieldText(order, "currency", {})},
                      {QStringLiteral("method"), method},
                      {QStringLiteral("link"), fieldText(order, "link", QStringLiteral("0"))},
                      {QStringLiteral("token"), token},
                      {QStringLiteral("coupons"), coupons}};
    // Goes by the key's presence and not its value, so an order that is no upgrade sends no such
    // field at all.
    if (order.contains(QLatin1String("upgrading_from_oid")))
        body.insert(QStringLiteral("upgrading_from_oid"), fieldText(order, "upgrading_from_oid", {}));

    DispatchOptions options;
    options.params = body;
    // The path can be fixed because this point is reached in mode "1" only.
    const QVariantMap answer = co_await dispatchApiRequest(QStringLiteral("/light/spy/pay/v2"), options);
    co_return okPayload(m_texts, answer, paymentRows());
}

// Posts token and method together with the fields of the order, so new order fields need no change
// here.
QCoro::Task<QJsonObject> ApiClient::createPaymentV3(QString token, QString method, QJsonObject order)
{
    DispatchOptions options;
    options.params = withFields(OrderedJson{{QStringLiteral("token"), token}, {QStringLiteral("method"), method}}, order);
    options.kind = QStringLiteral("post");
    const QVariantMap answer = co_await dispatchApiRequest(pathFor(QStringLiteral("/api/v3/pay")), options);
    // Joining the lists makes a new one and leaves the shared static rows unchanged. Coupon
    // reasons belong here because coupons are checked as part of the payment.
    co_return okPayload(m_texts, answer, paymentRows() + couponRows(), QString::fromLatin1(trKey("error_500")));
}

// Success is judged by the absence of an error and not by an "ok" status, so this call does not go
// through okPayload. It therefore has to translate the payment reasons itself.
QCoro::Task<QJsonObject> ApiClient::payInApp(QString token, QString method, QJsonObject receipt)
{
    DispatchOptions options;
    options.params = withFields(OrderedJson{{QStringLiteral("token"), token}, {QStringLiteral("method"), method}}, receipt);
    options.kind = QStringLiteral("post");
    const QVariantMap answer =
        co_await dispatchApiRequest(pathFor(QStringLiteral("/api/v3/pay/iap"), QStringLiteral("/api/app/pay")), options);
    if (!hasError(answer))
        co_return payloadMap(m_texts, answer);
    QVariantMap error = answer.value(QStringLiteral("error")).toMap();
    const QVariant message = error.value(QStringLiteral("message"));
    // The message is replaced only when a row knows it: "system busy" turns into the text of
    // payment_gateway_busy, while an unknown message stays. The other entries of the error map are
    // kept for the exception.
    if (message.isValid() && !message.isNull()) {
        if (const auto text = mappedReason(m_texts, message.toString(), paymentRows()))
            error.insert(QStringLiteral("message"), *text);
    }
    throw ApiException(m_texts, error);
}

// Asks what an upgrade from the given order would save.
QCoro::Task<QJsonObject> ApiClient::requestUpgradeDiscount(QString upgradingFromOid, qint64 link,
                                                           std::optional<QString> pid, QString token)
{
    OrderedJson body{{QStringLiteral("upgrading_from_oid"), upgradingFromOid}, {QStringLiteral("token"), token}};
    // A pid that is set but empty is still sent; only an unset one is left out.
    if (pid)
        body.insert(QStringLiteral("pid"), *pid);
    // Zero and negative links are left out, and a positive one is sent as text: 3 becomes "3".
    if (link > 0)
        body.insert(QStringLiteral("link"), QString::number(link));
    return statusTested(this, pathFor(QStringLiteral("/api/v3/pay/discount"), QStringLiteral("/api/app/upgrade/discount")), body);
}

// The result is true or an exception. A refusal is raised inside statusTested, so a caller must
// catch and not wait for false.
QCoro::Task<bool> ApiClient::cancelUpgrade(QString upgradingFromOid, QString token)
{
    const QString path = pathFor(QStringLiteral("/api/v3/pay/cancel"), QStringLiteral("/api/app/upgrade/cancel"));
    const OrderedJson body{{QStringLiteral("upgrading_from_oid"), upgradingFromOid}, {QStringLiteral("token"), token}};
    // The payload is of no use, but the await is what brings out a refusal.
    const QJsonObject payload = co_await statusTested(this, path, body);
    Q_UNUSED(payload);
    co_return true;
}

// Checks a coupon without paying. The coupon's fields are added to the token, so the caller
// decides what describes it.
QCoro::Task<QJsonObject> ApiClient::requestCouponValidation(QString token, QJsonObject coupon)
{
    DispatchOptions options;
    options.params = withFields(OrderedJson{{QStringLiteral("token"), token}}, coupon);
    options.kind = QStringLiteral("post");
    const QVariantMap answer = co_await dispatchApiRequest(
        pathFor(QStringLiteral("/api/v3/coupons/validate"), QStringLiteral("/api/v2/coupons/validate")), options);
    // A coupon can be refused because of its plan as well, hence the additional row for "not found
    // pid", which the payment rows also hold.
    co_return okPayload(m_texts, answer,
                        couponRows() + QList<ReasonRow>{{{QStringLiteral("not found pid")}, {trKey("plan_not_found")}}},
                        QString::fromLatin1(trKey("error_500")));
}

// Exchanges points for the plan named by pid; a refusal keeps the backend's own reason.
QCoro::Task<QJsonObject> ApiClient::requestPointsRedeem(QString pid, QString token)
{
    return statusTested(this, pathFor(QStringLiteral("/api/v3/points/redeem"), QStringLiteral("/light/dispatch/v2?cmd=exchange")),
                        OrderedJson{{QStringLiteral("pid"), pid}, {QStringLiteral("token"), token}});
}

// Reads the answer with answerPayload instead of the "ok" test that the neighbouring points and
// check-in calls use.
QCoro::Task<QJsonObject> ApiClient::fetchPointsHistory(QString token)
{
    DispatchOptions options;
    options.params = OrderedJson{{QStringLiteral("token"), token}};
    const QVariantMap answer = co_await dispatchApiRequest(
        pathFor(QStringLiteral("/api/v3/user/points_history"), QStringLiteral("/api/app/user/points_history")), options);
    co_return answerPayload(m_texts, answer);
}

QCoro::Task<QJsonObject> ApiClient::requestCheckIn(QString token)
{
    return statusTested(this, pathFor(QStringLiteral("/api/v3/user/checkin"), QStringLiteral("/light/dispatch/v2?cmd=checkin")),
                        OrderedJson{{QStringLiteral("token"), token}});
}

// Gives the account as it stands after the switch, built from the payload of the same answer.
QCoro::Task<User> ApiClient::requestPlanSwitch(QString token, QString oid)
{
    // Only an explicit "ok" switches the plan; a refusal must not read as the new plan.
    const QString path = pathFor(QStringLiteral("/api/v3/user/plan/switch"), QStringLiteral("/api/app/user_plan/switch"));
    const OrderedJson body{{QStringLiteral("token"), token}, {QStringLiteral("oid"), oid}};
    const QJsonObject payload = co_await statusTested(this, path, body);
    co_return userFromApiData(payload);
}

// Redeems a card number. An empty one is turned down before any request is made, and as this is a
// coroutine that error too appears when the task is awaited.
QCoro::Task<QJsonObject> ApiClient::requestStoreCreditRedeem(QString token, QString cardNumber)
{
    if (cardNumber.isEmpty())
        rejectInput(m_texts, {trKey("redemption_code_required")});
    DispatchOptions options;
    options.params = OrderedJson{{QStringLiteral("cardno"), cardNumber}, {QStringLiteral("token"), token}};
    const QVariantMap answer = co_await dispatchApiRequest(
        pathFor(QStringLiteral("/api/v3/store_credit/redeem"), QStringLiteral("/light/dispatch/v2?cmd=card")), options);
    // A plain "not found" can only be understood as an unknown card in this call, so its row
    // stands here and not in a shared list.
    co_return okPayload(m_texts, answer, {{{QStringLiteral("not found")}, {trKey("redemption_code_invalid")}}});
}

// The flag is sent as the text "true" or left out; "false" is never sent.
QCoro::Task<QJsonObject> ApiClient::fetchAccess(QString oid, bool includeUpgrade, QString token)
{
    OrderedJson body{{QStringLiteral("oid"), oid}, {QStringLiteral("token"), token}};
    if (includeUpgrade)
        body.insert(QStringLiteral("include_upgrade_access"), QStringLiteral("true"));
    return statusTested(this, pathFor(QStringLiteral("/api/v3/access/get"), QStringLiteral("/api/app/access")), body);
}

} // namespace vx
