#include "support/store_fakes.h"

#include "screens/store/plan_switch_page_state.h"
#include "screens/store/store_page_state.h"

#include <QJSEngine>

namespace vx::test {

QCoro::Task<> FakeStoreCatalog::loadPlans(bool, std::optional<std::chrono::milliseconds>)
{
    ++loads;
    co_return;
}

QCoro::Task<StoreResult> FakeStoreCatalog::pay(QString method, QJsonObject params)
{
    payments.append({method, params});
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
    if (switchAnswer.ok && onSwitch)
        onSwitch();
    UserResult answer = switchAnswer;
    co_return answer;
}

QCoro::Task<bool> FakeStoreNotices::confirm(QString titleKey, QString body)
{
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
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

QObject *FakeStoreScreens::planSwitchPage(QObject *owner)
{
    auto *state = new PlanSwitchPageState(account, orders, notices, navigation, events, texts,
                                          [] { return QDateTime::currentDateTimeUtc(); }, owner);
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace vx::test
