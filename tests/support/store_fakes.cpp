/*
 * Answers the store's ports from fields the test fills, noting the arguments of the calls so that
 * the test can check them afterwards. Most coroutines here finish without suspending; loadPlans()
 * and buy() can be held to keep a page in its waiting state. FakeStoreScreens builds page states
 * over one shared set of these fakes, so what a page asks for shows up in their lists.
 */
#include "support/store_fakes.h"

#include "screens/store/iap_store_page_state.h"

#include <qcoro/qcorosignal.h>

#include "screens/store/payment_page_state.h"
#include "screens/store/payment_result_page_state.h"
#include "screens/shared/plan_switch_page_state.h"
#include "screens/store/store_page_state.h"
#include "screens/store/upgrade_checkout_page_state.h"

#include <QJSEngine>

namespace vx::test {

QCoro::Task<> FakeStoreCatalog::loadPlans(bool, std::optional<std::chrono::milliseconds>)
{
    ++loads;
    // The local pointer keeps the latch alive during the wait, even if the test resets holdLoads
    // meanwhile. The load is already counted, so a held one can be seen to have begun.
    if (const std::shared_ptr<Latch> gate = holdLoads)
        co_await gate->wait();
}

QCoro::Task<StoreResult> FakeStoreCatalog::pay(QString method, QJsonObject params)
{
    payments.append({method, params});
    // Runs after the call is recorded and before payAnswer is read, so the hook can still change
    // the answer to this very payment.
    if (duringPay)
        duringPay();
    // A copy: the task's promise moves what it is given.
    StoreResult answer = payAnswer;
    co_return answer;
}

QCoro::Task<StoreResult> FakeStoreCatalog::validateCoupons(QJsonObject params)
{
    couponChecks.append(params);
    StoreResult answer = couponAnswer;
    co_return answer;
}

QCoro::Task<UserResult> FakeStoreAccount::refreshWithDevices()
{
    ++refreshes;
    UserResult done;
    done.ok = true;
    co_return done;
}

QCoro::Task<UserResult> FakeStoreAccount::switchPlan(QString to)
{
    switches << to;
    // Skipped for a failed switch, which is recorded all the same but leaves the account as it
    // was.
    if (switchAnswer.ok && onSwitch)
        onSwitch();
    UserResult answer = switchAnswer;
    co_return answer;
}

QCoro::Task<bool> FakeStoreNotices::confirm(QString titleKey, QString body)
{
    // One arg() call fills both places, so a "%2" inside the title is not taken for a placeholder.
    shown << QStringLiteral("confirm %1: %2").arg(titleKey, body);
    co_return confirmAnswer;
}

QCoro::Task<bool> FakeStoreNotices::showShopNotice(QString message, bool linkOpens)
{
    shown << QStringLiteral("shop notice %1: %2").arg(linkOpens ? QStringLiteral("go") : QStringLiteral("ok"), message);
    co_return shopNoticeAnswer;
}

QCoro::Task<std::optional<QString>> FakePaymentMethodPicker::choosePaymentMethod(QStringList methods,
                                                                               QStringList recommended)
{
    offered.append({methods, recommended});
    co_return choice;
}

QCoro::Task<bool> FakePayLinkOpener::openPayLink(QUrl url)
{
    opened << url;
    co_return succeeds;
}

QObject *FakeStoreScreens::storePage(const QVariantMap &args, QObject *owner)
{
    auto *state = new StorePageState(catalog, account, notices, methods, links, navigation, events, texts, config, shopLinks,
                                     args, owner);
    // Explicit C++ ownership keeps a QML engine's garbage collector from deleting the page state.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

QCoro::Task<bool> FakeInAppShop::buy(IapProductDetails product, QString applicationUserName, bool consumable)
{
    // Looked at once, on entry: clearing holdBuys later does not free a waiting buy. The signal
    // comes only when the name really changes, so each release needs a new name.
    if (holdBuys)
        co_await qCoro(&release, &QObject::objectNameChanged);
    if (consumable)
        co_return co_await service.buyConsumable(product, applicationUserName);
    co_return co_await service.buyNonConsumable(product, applicationUserName);
}

QObject *FakeStoreScreens::iapView(QObject *owner)
{
    auto *state = new IapStorePageState({catalog, shop, gate, account, notices, texts, config}, [](const std::optional<Plan> &) {},
                                        [] { return true; }, owner);
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

QObject *FakeStoreScreens::planSwitchPage(QObject *owner)
{
    // This page gets the system's UTC time, not the clock member, so moving timeline does not
    // change its date.
    auto *state = new PlanSwitchPageState(account, orders, notices, navigation, events, texts, config,
                                          [] { return QDateTime::currentDateTimeUtc(); }, owner);
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

QCoro::Task<OrderStatus> FakePaymentOrders::fetchOrderStatus(QString oid, bool includeUpgrade)
{
    queries << oid;
    OrderStatus status;
    status.ok = true;
    // With includeUpgrade the two preset orders are answered whatever the oid, and states is not
    // consulted. Otherwise an oid missing from states still gives ok, just without an order.
    if (includeUpgrade) {
        status.order = currentOrder;
        status.upgrade = upgradeOrder;
        co_return status;
    }
    if (states.contains(oid)) {
        Order order;
        order.oid = oid;
        order.state = states.value(oid);
        status.order = order;
    }
    co_return status;
}

QCoro::Task<OrderCallResult> FakePaymentOrders::cancelUpgradePayment(QString oid)
{
    // Only noted: upgradeOrder stays set, so a later fetch still returns it until the test clears
    // it.
    cancels << oid;
    OrderCallResult result;
    result.ok = true;
    co_return result;
}

QCoro::Task<UpgradeDiscount> FakePaymentOrders::fetchUpgradeDiscount(QString fromOid, qint64 devices,
                                                                     std::optional<QString> pid)
{
    // Without a pid the entry ends in a space: "o1" with 3 devices gives "o1 3 ".
    discounts << QStringLiteral("%1 %2 %3").arg(fromOid).arg(devices).arg(pid.value_or(QString()));
    UpgradeDiscount answer = discountAnswer;
    co_return answer;
}


} // namespace vx::test
