#pragma once

#include "core/translation.h"
#include "screens/store/payment_ports.h"
#include "screens/shared/store_ports.h"
#include "store/purchase_updates.h"

#include <functional>

#include <QObject>

namespace vx {

class AccessModel;
class ActionDispatcher;
class ConfigLoader;
class AppRouter;
class DialogHost;
class LocaleModel;
class SnackBarHost;
class StoreModel;
class TourRequests;
class UrlLauncher;
class UserModel;

class InAppPurchaseStore;

// The payment-method dialog's view.
inline constexpr auto kPaymentMethodDialogView = "qrc:/Velmorix/screens/store/PaymentMethodDialog.qml";

// One signal for the store model's lists and its loading flag.
class StoreChanges : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

// The store model's plans and calls with the user model's token.
class ModelStoreCatalog final : public StoreCatalog
{
public:
    ModelStoreCatalog(StoreModel &store, UserModel &user);
    QList<Plan> regularPlans() const override;
    QList<Plan> vipPlans() const override;
    bool plansLoading() const override;
    QCoro::Task<> loadPlans(bool queryProducts, std::optional<std::chrono::milliseconds> maxAge) override;
    QCoro::Task<StoreResult> pay(QString method, QJsonObject params) override;
    QCoro::Task<StoreResult> validateCoupons(QJsonObject params) override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    StoreModel &m_store;
    UserModel &m_user;
    StoreChanges m_changes;
};

// The store model's products and the platform's purchase service, for the signed-in user.
class ModelInAppShop final : public InAppShop
{
public:
    ModelInAppShop(StoreModel &store, UserModel &user, InAppPurchaseStore &purchases)
        : m_store(store), m_user(user), m_purchases(purchases)
    {
    }
    std::optional<bool> iapAvailable() const override;
    std::optional<IapProductDetails> productDetail(const QString &productId) const override;
    QString applicationUserName() const override;
    QCoro::Task<bool> buy(IapProductDetails product, QString applicationUserName, bool consumable) override;

private:
    StoreModel &m_store;
    UserModel &m_user;
    InAppPurchaseStore &m_purchases;
};

// The purchase updates' popups over the page stack and the payment result page.
class DialogPurchaseFeedback final : public PurchaseFeedback
{
public:
    DialogPurchaseFeedback(DialogHost &dialogs, AppRouter &router, const Translator &texts)
        : m_dialogs(dialogs), m_router(router), m_texts(texts)
    {
    }
    void showPurchaseProgress() override;
    void closePurchaseProgress() override;
    void showPurchaseFailure(const QString &title, const QString &message) override;
    void openPaymentSuccess() override;

private:
    DialogHost &m_dialogs;
    AppRouter &m_router;
    const Translator &m_texts;
    std::optional<int> m_progress;
};

// The user model as the store pages see it.
class ModelStoreAccount final : public StoreAccount
{
public:
    explicit ModelStoreAccount(UserModel &user) : m_user(user) {}
    bool isAccountValid() const override;
    QString userType() const override;
    std::optional<QString> currentOid() const override;
    int deviceCount() const override;
    bool accountBusy() const override;
    QCoro::Task<UserResult> refreshWithDevices() override;
    QCoro::Task<UserResult> switchPlan(QString oid) override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    UserModel &m_user;
};

// The access model's orders, refreshed with the user model's token.
class ModelPlanOrders final : public PlanOrders
{
public:
    ModelPlanOrders(AccessModel &access, UserModel &user) : m_access(access), m_user(user) {}
    QList<Order> enabledOrders() const override;
    QList<Order> disabledOrders() const override;
    bool ordersLoading() const override;
    void refreshOrders() override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    AccessModel &m_access;
    UserModel &m_user;
};

// The store pages' navigation on the app's router.
class RouterStoreNavigation final : public StoreNavigation
{
public:
    explicit RouterStoreNavigation(AppRouter &router) : m_router(router) {}
    bool hasPage(RouteId route) const override;
    void openRoute(RouteId route, const QVariantMap &args) override;

private:
    AppRouter &m_router;
};

// The store pages' popups on the app's dialog host.
class DialogStoreNotices final : public StoreNotices
{
public:
    DialogStoreNotices(DialogHost &dialogs, AppRouter &router, TourRequests &tours, const Translator &texts)
        : m_dialogs(dialogs), m_router(router), m_tours(tours), m_texts(texts)
    {
    }
    int showBusy() override;
    void closeBusy(int handle) override;
    void showFailure(const QString &titleKey, const QString &message) override;
    void showSuccess(const QString &titleKey) override;
    QCoro::Task<bool> confirm(QString titleKey, QString body) override;
    QCoro::Task<bool> showShopNotice(QString message, bool linkOpens) override;
    void promptAccountRequired() override;
    void showPageTour(const QString &page) override;

private:
    QCoro::Task<> runAccountPrompt();

    DialogHost &m_dialogs;
    AppRouter &m_router;
    TourRequests &m_tours;
    const Translator &m_texts;
};

// The payment-method dialog on the app's dialog host: it closes with a method's name.
class DialogPaymentMethodPicker final : public PaymentMethodPicker
{
public:
    DialogPaymentMethodPicker(DialogHost &dialogs, const Translator &texts) : m_dialogs(dialogs), m_texts(texts) {}
    QCoro::Task<std::optional<QString>> choosePaymentMethod(QStringList methods, QStringList recommended) override;

private:
    DialogHost &m_dialogs;
    const Translator &m_texts;
};

// Pay addresses go to the desktop's browser.
class LauncherPayLinkOpener final : public PayLinkOpener
{
public:
    explicit LauncherPayLinkOpener(UrlLauncher &launcher) : m_launcher(launcher) {}
    QCoro::Task<bool> openPayLink(QUrl url) override;

private:
    UrlLauncher &m_launcher;
};

// The applied configuration through the loader.
class LoaderStoreConfig final : public StoreConfig
{
public:
    explicit LoaderStoreConfig(ConfigLoader &config) : m_config(config) {}
    QCoro::Task<> refreshConfig(std::chrono::milliseconds maxAge) override;
    QString configText(const QString &key) const override;

private:
    ConfigLoader &m_config;
};

// Configured links through the dispatcher (placeholders filled, the system asked).
class DispatcherStoreLinks final : public StoreLinks
{
public:
    explicit DispatcherStoreLinks(ActionDispatcher &actions) : m_actions(actions) {}
    QCoro::Task<bool> canOpenLink(QString link) override;
    void openLink(const QString &link, const QString &event) override;

private:
    ActionDispatcher &m_actions;
};

// An order's state and the upgrade cancel with the user model's token.
class ModelPaymentOrders final : public PaymentOrders
{
public:
    ModelPaymentOrders(AccessModel &access, UserModel &user) : m_access(access), m_user(user) {}
    QCoro::Task<OrderStatus> fetchOrderStatus(QString oid, bool includeUpgrade) override;
    QCoro::Task<OrderCallResult> cancelUpgradePayment(QString oid) override;
    QCoro::Task<UpgradeDiscount> fetchUpgradeDiscount(QString fromOid, qint64 devices, std::optional<QString> pid) override;
    void refreshAfterPayment() override;

private:
    QCoro::Task<> refreshUserQuietly();

    AccessModel &m_access;
    UserModel &m_user;
};

// The payment pages' moves on the app's router.
class RouterPageMoves final : public PageMoves
{
public:
    explicit RouterPageMoves(AppRouter &router) : m_router(router) {}
    void replaceWith(RouteId route, const QVariantMap &args) override;
    void goTo(RouteId route) override;
    void closePage() override;

private:
    AppRouter &m_router;
};

// The payment page's popup on the app's dialog host.
class DialogPaymentNotices final : public PaymentNotices
{
public:
    DialogPaymentNotices(DialogHost &dialogs, const Translator &texts) : m_dialogs(dialogs), m_texts(texts) {}
    QCoro::Task<> showNotice(QString titleKey, QString messageKey) override;

private:
    DialogHost &m_dialogs;
    const Translator &m_texts;
};

// The configured inquiry link, opened through the dispatcher; copies through the clipboard.
class ConfiguredPaymentLinks final : public PaymentLinks
{
public:
    using ClipboardWrite = std::function<void(const QString &text)>;
    ConfiguredPaymentLinks(const LocaleModel &locale, const ConfigValues &config, ActionDispatcher &actions,
                           SnackBarHost &snackBar, ClipboardWrite clipboard)
        : m_locale(locale), m_config(config), m_actions(actions), m_snackBar(snackBar), m_clipboard(std::move(clipboard))
    {
    }
    QString inquiryLink(const QString &oid) const override;
    QCoro::Task<bool> canOpenLink(QString link) override;
    void openLink(const QString &link, const QString &event) override;
    void copyText(const QString &text) override;

private:
    const LocaleModel &m_locale;
    const ConfigValues &m_config;
    ActionDispatcher &m_actions;
    SnackBarHost &m_snackBar;
    ClipboardWrite m_clipboard;
};

} // namespace vx
