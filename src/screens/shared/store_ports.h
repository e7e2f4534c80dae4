#pragma once

#include "account/user_model.h"
#include "api/order.h"
#include "api/plan.h"
#include "platform/in_app_purchase.h"
#include "store/store_model.h"
#include "ui/route_table.h"

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ConfigValues;

// Configuration keys of the store pages.
inline constexpr auto kConfigMaxExtraDevices = "max_extra_devices";
inline constexpr auto kConfigShopNoticeBar = "shop_notice_bar";
inline constexpr auto kConfigPaymentMethods = "payment_methods";
inline constexpr auto kConfigRecommendedPaymentMethods = "rec_payment_methods";
inline constexpr auto kConfigPlanUpgradeMinAmount = "plan_upgrade_min_amount";
inline constexpr auto kConfigPlanUpgradeStatus = "plan_upgrade_status";
inline constexpr auto kConfigPlansWithoutStore = "no_iap_show_plan";
inline constexpr auto kConfigPaymentInquiryLink = "payment_inquiry_link";
inline constexpr auto kConfigShopPopupLink = "shop_popup_link";

// The plans on sale and the store's calls, with the signed-in user's token.
class StoreCatalog
{
public:
    virtual ~StoreCatalog() = default;
    virtual QList<Plan> regularPlans() const = 0;
    virtual QList<Plan> vipPlans() const = 0;
    virtual bool plansLoading() const = 0;
    // The plans for money, when older than maxAge (none: always).
    virtual QCoro::Task<> loadPlans(bool queryProducts, std::optional<std::chrono::milliseconds> maxAge) = 0;
    virtual QCoro::Task<StoreResult> pay(QString method, QJsonObject params) = 0;
    virtual QCoro::Task<StoreResult> validateCoupons(QJsonObject params) = 0;
    // Runs listener (with context alive) whenever the plans or their loading change.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The signed-in user as the store pages see it.
class StoreAccount
{
public:
    virtual ~StoreAccount() = default;
    virtual bool isAccountValid() const = 0;
    virtual QString userType() const = 0;
    // The user's current order, and the number of devices signed in to the account.
    virtual std::optional<QString> currentOid() const = 0;
    virtual int deviceCount() const = 0;
    // Whether an account operation holds the user busy.
    virtual bool accountBusy() const = 0;
    // The user again, with the devices signed in.
    virtual QCoro::Task<UserResult> refreshWithDevices() = 0;
    virtual QCoro::Task<UserResult> switchPlan(QString oid) = 0;
    // Runs listener (with context alive) whenever the user changes.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The user's orders: those in force and those no longer in force.
class PlanOrders
{
public:
    virtual ~PlanOrders() = default;
    virtual QList<Order> enabledOrders() const = 0;
    virtual QList<Order> disabledOrders() const = 0;
    virtual bool ordersLoading() const = 0;
    // Started, not awaited: the orders of the signed-in user again.
    virtual void refreshOrders() = 0;
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// Where the store pages lead.
class StoreNavigation
{
public:
    virtual ~StoreNavigation() = default;
    // Whether the route has its page yet.
    virtual bool hasPage(RouteId route) const = 0;
    virtual void openRoute(RouteId route, const QVariantMap &args) = 0;
};

// The popups of the store pages.
class StoreNotices
{
public:
    virtual ~StoreNotices() = default;
    // A busy popup the user cannot dismiss; closed by its handle.
    virtual int showBusy() = 0;
    virtual void closeBusy(int handle) = 0;
    // The failure popup: the brand error image, the translated title in red, the message.
    virtual void showFailure(const QString &titleKey, const QString &message) = 0;
    // The success popup: a check icon and the translated title.
    virtual void showSuccess(const QString &titleKey) = 0;
    // A yes-or-no question with a cancel button; true when confirmed.
    virtual QCoro::Task<bool> confirm(QString titleKey, QString body) = 0;
    // The shop's configured notice; with linkOpens its button leads on and a close icon shows.
    // True when closed with its button.
    virtual QCoro::Task<bool> showShopNotice(QString message, bool linkOpens) = 0;
    // Offers signing up or signing in to a user who is not signed in.
    virtual void promptAccountRequired() = 0;
    // The page's pending guided tour, over it while it is on top.
    virtual void showPageTour(const QString &page) = 0;
};

// The payment-method dialog: the methods in order, those marked as recommended; completes with
// the chosen method, or none when the user closed it.
class PaymentMethodPicker
{
public:
    virtual ~PaymentMethodPicker() = default;
    virtual QCoro::Task<std::optional<QString>> choosePaymentMethod(QStringList methods, QStringList recommended) = 0;
};

// Opens a pay address in the browser; false when it could not.
class PayLinkOpener
{
public:
    virtual ~PayLinkOpener() = default;
    virtual QCoro::Task<bool> openPayLink(QUrl url) = 0;
};

// The configuration the store page reads, and its refresh.
class StoreConfig
{
public:
    virtual ~StoreConfig() = default;
    // Refreshes the configuration when it is older than maxAge; never throws.
    virtual QCoro::Task<> refreshConfig(std::chrono::milliseconds maxAge) = 0;
    // The configuration's text of key, "" without one.
    virtual QString configText(const QString &key) const = 0;
};

// Configured links: whether one opens, and opening it with its analytics event.
class StoreLinks
{
public:
    virtual ~StoreLinks() = default;
    virtual QCoro::Task<bool> canOpenLink(QString link) = 0;
    virtual void openLink(const QString &link, const QString &event) = 0;
};

// The platform's in-app purchases as the in-app purchase view uses them.
class InAppShop
{
public:
    virtual ~InAppShop() = default;
    // Whether the purchase service is available; none while not yet known.
    virtual std::optional<bool> iapAvailable() const = 0;
    // The service's details of a product the plans list.
    virtual std::optional<IapProductDetails> productDetail(const QString &productId) const = 0;
    // The signed-in user as the store knows them: md5 of "<uid>|<app>".
    virtual QString applicationUserName() const = 0;
    // Starts a purchase; throws PurchaseStoreError when the service refuses it.
    virtual QCoro::Task<bool> buy(IapProductDetails product, QString applicationUserName, bool consumable) = 0;
};

} // namespace vx
