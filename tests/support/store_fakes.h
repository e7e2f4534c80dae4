#pragma once

#include <QHash>
#include <QSet>

#include "core/async.h"
#include "core/clock.h"
#include "core/remote_config.h"
#include "platform/event_log.h"
#include "screens/store/payment_ports.h"
#include "screens/store/store_pages.h"
#include "screens/shared/store_ports.h"
#include "support/english_texts.h"
#include "support/manual_timeline.h"
#include "support/node_page_fakes.h"
#include "support/purchase_fakes.h"
#include "store/purchase_updates.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <memory>

namespace vx::test {

// Plans and store calls as the test sets them; the calls are recorded and answered from the
// test's results.
class FakeStoreCatalog final : public StoreCatalog
{
public:
    QList<Plan> regular;
    QList<Plan> vip;
    bool loading = false;
    int loads = 0;
    QList<QPair<QString, QJsonObject>> payments;  // method and parameters
    QList<QJsonObject> couponChecks;
    StoreResult payAnswer;
    StoreResult couponAnswer;
    // Run while a payment is in flight, before it answers.
    std::function<void()> duringPay;
    // When set, plan loads wait until the test opens it.
    std::shared_ptr<Latch> holdLoads;
    FakeChanges changes;

    QList<Plan> regularPlans() const override { return regular; }
    QList<Plan> vipPlans() const override { return vip; }
    bool plansLoading() const override { return loading; }
    QCoro::Task<> loadPlans(bool, std::optional<std::chrono::milliseconds>) override;
    QCoro::Task<StoreResult> pay(QString method, QJsonObject params) override;
    QCoro::Task<StoreResult> validateCoupons(QJsonObject params) override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return changes.listen(context, std::move(listener));
    }
};

// The user as the test sets it; plan switches are answered from the test's result.
class FakeStoreAccount final : public StoreAccount
{
public:
    bool valid = true;
    QString type = QStringLiteral("regular");
    std::optional<QString> oid;
    int devices = 1;
    bool busy = false;
    int refreshes = 0;
    QStringList switches;
    UserResult switchAnswer;
    // Run by a successful switch (the switched record arriving).
    std::function<void()> onSwitch;
    FakeChanges changes;

    bool isAccountValid() const override { return valid; }
    QString userType() const override { return type; }
    std::optional<QString> currentOid() const override { return oid; }
    int deviceCount() const override { return devices; }
    bool accountBusy() const override { return busy; }
    QCoro::Task<UserResult> refreshWithDevices() override;
    QCoro::Task<UserResult> switchPlan(QString oid) override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return changes.listen(context, std::move(listener));
    }
};

class FakePlanOrders final : public PlanOrders
{
public:
    QList<Order> enabled;
    QList<Order> disabled;
    bool loading = false;
    int refreshes = 0;
    FakeChanges changes;

    QList<Order> enabledOrders() const override { return enabled; }
    QList<Order> disabledOrders() const override { return disabled; }
    bool ordersLoading() const override { return loading; }
    void refreshOrders() override { ++refreshes; }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return changes.listen(context, std::move(listener));
    }
};

// The popups the store pages showed, in order: "busy", "close", "failure <title>: <message>",
// "success <title>", "confirm <title>: <body>", "account prompt".
class FakeStoreNotices final : public StoreNotices
{
public:
    QStringList shown;
    int openBusy = 0;
    bool confirmAnswer = true;
    bool shopNoticeAnswer = true;

    int showBusy() override
    {
        shown << QStringLiteral("busy");
        return ++openBusy;
    }
    void closeBusy(int) override
    {
        shown << QStringLiteral("close");
        --openBusy;
    }
    void showFailure(const QString &titleKey, const QString &message) override
    {
        shown << QStringLiteral("failure %1: %2").arg(titleKey, message);
    }
    void showSuccess(const QString &titleKey) override { shown << QStringLiteral("success ") + titleKey; }
    QCoro::Task<bool> confirm(QString titleKey, QString body) override;
    QCoro::Task<bool> showShopNotice(QString message, bool linkOpens) override;
    void promptAccountRequired() override { shown << QStringLiteral("account prompt"); }
    // The pages whose guided tour was asked for, in order.
    QStringList tours;
    void showPageTour(const QString &page) override { tours << page; }
};

// The configuration as the test sets it, for the pages that read it through either port;
// refreshes counted.
class FakeStoreConfig final : public StoreConfig, public ConfigValues
{
public:
    QString value(const QString &key, const QString &fallback = {}) const override
    {
        const auto it = config.constFind(key);
        return (it == config.cend() || it->isNull()) ? fallback : *it;
    }
    QHash<QString, QString> config;
    int refreshes = 0;
    QCoro::Task<> refreshConfig(std::chrono::milliseconds) override
    {
        ++refreshes;
        co_return;
    }
    QString configText(const QString &key) const override { return config.value(key); }
};

// Links that open: those listed; opened links as "link event".
class FakeStoreLinks final : public StoreLinks
{
public:
    QSet<QString> openable;
    QStringList opened;
    QCoro::Task<bool> canOpenLink(QString link) override { co_return openable.contains(link); }
    void openLink(const QString &link, const QString &event) override { opened << link + QLatin1Char(' ') + event; }
};

// The payment-method dialog: records what it offered and answers with the test's choice.
class FakePaymentMethodPicker final : public PaymentMethodPicker
{
public:
    std::optional<QString> choice;
    QList<QPair<QStringList, QStringList>> offered;
    QCoro::Task<std::optional<QString>> choosePaymentMethod(QStringList methods, QStringList recommended) override;
};

class FakePayLinkOpener final : public PayLinkOpener
{
public:
    QList<QUrl> opened;
    bool succeeds = true;
    QCoro::Task<bool> openPayLink(QUrl url) override;
};

class FakeStoreNavigation final : public StoreNavigation
{
public:
    QList<RouteId> pages;  // the routes that have their page
    QList<QPair<RouteId, QVariantMap>> opened;
    bool hasPage(RouteId route) const override { return pages.contains(route); }
    void openRoute(RouteId route, const QVariantMap &args) override { opened.append({route, args}); }
};

class RecordedEvents final : public EventLog
{
public:
    QList<QPair<QString, QVariantMap>> events;
    void logEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
    QStringList names() const
    {
        QStringList list;
        for (const auto &event : events)
            list << event.first;
        return list;
    }
};

// Order states as the test sets them, by oid; queries recorded. A query without a state set
// answers no order.
class FakePaymentOrders final : public PaymentOrders
{
public:
    QHash<QString, QString> states;
    QStringList queries;
    QStringList cancels;
    int refreshes = 0;
    QCoro::Task<OrderStatus> fetchOrderStatus(QString oid, bool includeUpgrade) override;
    QCoro::Task<OrderCallResult> cancelUpgradePayment(QString oid) override;
    QCoro::Task<UpgradeDiscount> fetchUpgradeDiscount(QString fromOid, qint64 devices, std::optional<QString> pid) override;
    void refreshAfterPayment() override { ++refreshes; }
    // Upgrade calls: the orders "order" and "upgrade" answered, the discounts asked ("from devices pid").
    std::optional<Order> currentOrder;
    std::optional<Order> upgradeOrder;
    UpgradeDiscount discountAnswer;
    QStringList discounts;
};

// The moves of the payment pages: "replace <route>", "go <route>", "close", with the last
// replacement's arguments.
class FakePageMoves final : public PageMoves
{
public:
    QStringList moves;
    QVariantMap lastArgs;
    void replaceWith(RouteId route, const QVariantMap &args) override
    {
        moves << QStringLiteral("replace ") + routeName(route);
        lastArgs = args;
    }
    void goTo(RouteId route) override { moves << QStringLiteral("go ") + routeName(route); }
    void closePage() override { moves << QStringLiteral("close"); }
};

class FakePaymentNotices final : public PaymentNotices
{
public:
    QStringList shown;
    QCoro::Task<> showNotice(QString titleKey, QString messageKey) override
    {
        shown << titleKey + QLatin1Char(' ') + messageKey;
        co_return;
    }
};

// The inquiry link is the configured one with the oid; the links listed open.
class FakePaymentLinks final : public PaymentLinks
{
public:
    QString configured;
    QSet<QString> openable;
    QStringList opened;
    QStringList copied;
    QString inquiryLink(const QString &oid) const override
    {
        return configured.isEmpty() ? QString() : QString(configured).replace(QStringLiteral("{{oid}}"), oid);
    }
    QCoro::Task<bool> canOpenLink(QString link) override { co_return openable.contains(link); }
    void openLink(const QString &link, const QString &event) override { opened << link + QLatin1Char(' ') + event; }
    void copyText(const QString &text) override { copied << text; }
};

// The store pages over the fakes above, for views shown without the services.
// The service's products by id, its availability and the buys it was asked for.
class FakeInAppShop final : public InAppShop
{
public:
    std::optional<bool> available = true;
    QList<IapProductDetails> products;
    ScriptedPurchaseService service;
    // Set: a buy waits until release is renamed.
    bool holdBuys = false;
    QObject release;

    std::optional<bool> iapAvailable() const override { return available; }
    std::optional<IapProductDetails> productDetail(const QString &productId) const override
    {
        for (const IapProductDetails &product : products)
            if (product.id == productId)
                return product;
        return std::nullopt;
    }
    QString applicationUserName() const override { return QStringLiteral("md5-of-user"); }
    QCoro::Task<bool> buy(IapProductDetails product, QString applicationUserName, bool consumable) override;
};

class FakeGate final : public PurchaseGate
{
public:
    int inFlight = 0;
    bool progress = false;
    int progressOpened = 0;
    int inFlightCount() const override { return inFlight; }
    bool progressShown() const override { return progress; }
    void showProgress() override
    {
        progress = true;
        ++progressOpened;
    }
};

class FakeStoreScreens final : public StorePageMaker
{
public:
    FakeStoreCatalog catalog;
    FakeStoreAccount account;
    FakePlanOrders orders;
    FakeStoreNotices notices;
    FakePaymentMethodPicker methods;
    FakePayLinkOpener links;
    FakeStoreNavigation navigation;
    RecordedEvents events;
    EnglishTexts texts;
    FakeStoreConfig config;
    FakeStoreLinks shopLinks;
    FakePaymentOrders paymentOrders;
    FakePageMoves moves;
    FakePaymentNotices paymentNotices;
    FakePaymentLinks paymentLinks;
    OrderWatch watch;
    ManualTimeline timeline;
    TimelineClock clock{timeline};

    const StorePagePorts bundle{catalog, account,      paymentOrders,  notices, methods, links, navigation, moves,
                                events,  paymentLinks, paymentNotices, watch,   clock,   texts, config};

    const StorePagePorts *ports() const override { return &bundle; }
    QObject *storePage(const QVariantMap &args, QObject *owner) override;
    QObject *planSwitchPage(QObject *owner) override;
    // The store page's in-app purchase view over this catalog, account and notices.
    QObject *iapView(QObject *owner);

    FakeInAppShop shop;
    FakeGate gate;
};

} // namespace vx::test
