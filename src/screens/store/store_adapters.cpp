/*
 * Connects the store and payment pages' ports to the app's models, router, dialog host and link
 * dispatcher. Calls for plans, orders and the account go to the models, with the token read from
 * the user model at the moment of the call where one is needed; results come back as tasks, and
 * later changes through onChanged listeners. Popups are opened and left alone, closed by their
 * handle, or awaited for an answer. Void methods that begin asynchronous work detach it, so their
 * caller is not told when it ends. The adapters hold references, so the objects behind them must
 * outlive them and their running tasks.
 */
#include "screens/store/store_adapters.h"

#include "api/signing.h"
#include "platform/in_app_purchase.h"

#include "account/user_model.h"
#include "config/config_loader.h"
#include "core/remote_config.h"
#include "core/async.h"
#include "store/access_model.h"
#include "store/store_model.h"
#include "ui/account_required_dialog.h"
#include "ui/action_dispatcher.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/material_icons.h"
#include "ui/snack_bar_host.h"
#include "ui/tour_overlay.h"
#include "core/locale_model.h"

#include <QFile>

namespace vx {

ModelStoreCatalog::ModelStoreCatalog(StoreModel &store, UserModel &user) : m_store(store), m_user(user)
{
    // Both signals are joined into one, so a single listener hears of new lists and of the loading
    // flag. With m_changes as the receiver, the connections end together with this adapter.
    QObject::connect(&m_store, &StoreModel::changed, &m_changes, &StoreChanges::changed);
    QObject::connect(&m_store, &StoreModel::isLoadingChanged, &m_changes, &StoreChanges::changed);
}

QList<Plan> ModelStoreCatalog::regularPlans() const
{
    return m_store.regularPlans();
}

QList<Plan> ModelStoreCatalog::vipPlans() const
{
    return m_store.vipPlans();
}

bool ModelStoreCatalog::plansLoading() const
{
    return m_store.isLoading();
}

QCoro::Task<> ModelStoreCatalog::loadPlans(bool queryProducts, std::optional<std::chrono::milliseconds> maxAge)
{
    LoadPlansOptions options;
    options.queryProducts = queryProducts;
    options.maxAge = maxAge;
    const QString kind = QString::fromLatin1(kPlanKindBuy);
    // Kind and token are locals of the coroutine, so they stay alive until the awaited load has
    // finished.
    const QString token = m_user.token();
    const StoreResult loaded = co_await m_store.loadPlans(kind, token, options);
    // The outcome is dropped: the returned task only says that loading ended, and callers read the
    // lists and plansLoading for the rest.
    Q_UNUSED(loaded);
}

QCoro::Task<StoreResult> ModelStoreCatalog::pay(QString method, QJsonObject params)
{
    // This is no coroutine itself; the model's own task is passed on, result included.
    return m_store.pay(std::move(method), std::move(params));
}

QCoro::Task<StoreResult> ModelStoreCatalog::validateCoupons(QJsonObject params)
{
    return m_store.validateCoupons(std::move(params));
}

QMetaObject::Connection ModelStoreCatalog::onChanged(QObject *context, std::function<void()> listener)
{
    // The connection ends by itself when the context is destroyed; the returned handle allows
    // ending it earlier.
    return QObject::connect(&m_changes, &StoreChanges::changed, context, std::move(listener));
}

std::optional<bool> ModelInAppShop::iapAvailable() const
{
    return m_store.iapAvailable();
}

std::optional<IapProductDetails> ModelInAppShop::productDetail(const QString &productId) const
{
    const std::optional<StoreProduct> product = m_store.storeProduct(productId);
    return product ? std::optional<IapProductDetails>(product->productDetail) : std::nullopt;
}

QString ModelInAppShop::applicationUserName() const
{
    const std::optional<User> user = m_user.user();
    const QString uid = user ? user->uid.value_or(QString()) : QString();
    const QString app = user ? user->app.value_or(QString()) : QString();
    // The hash input for uid "42" and app "x" is "42|x", and without a user it is just "|".
    // Changing the order or the separator would give the same user a different name for later
    // purchases.
    return md5Hex(uid + QLatin1Char('|') + app);
}

QCoro::Task<bool> ModelInAppShop::buy(IapProductDetails product, QString applicationUserName, bool consumable)
{
    if (consumable)
        co_return co_await m_purchases.buyConsumable(std::move(product), std::move(applicationUserName));
    co_return co_await m_purchases.buyNonConsumable(std::move(product), std::move(applicationUserName));
}

void DialogPurchaseFeedback::showPurchaseProgress()
{
    // A second call while the popup is open keeps the first one. Opening another would overwrite
    // the stored handle and leave the earlier popup with nothing to close it.
    if (!m_progress)
        m_progress = m_dialogs.open(buildBusyDialog());
}

// The exchange empties the stored handle before the dialog host is called, so a repeated call does
// nothing and the next showPurchaseProgress can open a new popup.
void DialogPurchaseFeedback::closePurchaseProgress()
{
    // By its handle: another popup may be on top by now.
    if (m_progress)
        m_dialogs.close(*std::exchange(m_progress, std::nullopt));
}

void DialogPurchaseFeedback::showPurchaseFailure(const QString &title, const QString &message)
{
    // Purchase updates can arrive without a mounted page to show them over; the failure popup is
    // then skipped, not kept for later.
    if (!m_router.hasMountedPage())
        return;
    // The title comes in as finished text, unlike in DialogStoreNotices::showFailure, which takes
    // a translation key.
    DialogRequest request = buildErrorPopup(title);
    request.options.insert(QStringLiteral("lines"), QStringList{message.toHtmlEscaped()});
    m_dialogs.open(std::move(request));
}

void DialogPurchaseFeedback::openPaymentSuccess()
{
    // The status alone is enough: PaymentResultPageState treats "success" as paid when no separate
    // success argument comes with it.
    if (m_router.hasMountedPage())
        m_router.push(RouteId::PaymentStatus, QVariant(QVariantMap{{QStringLiteral("status"), QStringLiteral("success")}}));
}

bool ModelStoreAccount::isAccountValid() const
{
    return m_user.isAccountValid();
}

QString ModelStoreAccount::userType() const
{
    return m_user.userTypeOf();
}

std::optional<QString> ModelStoreAccount::currentOid() const
{
    // Empty in two cases: there is no user, or the user has no order id.
    return m_user.user() ? m_user.user()->oid : std::nullopt;
}

int ModelStoreAccount::deviceCount() const
{
    // Devices are counted by the user's tokens, so three tokens give 3, and no user gives 0.
    return m_user.user() ? int(m_user.user()->tokens.size()) : 0;
}

bool ModelStoreAccount::accountBusy() const
{
    return m_user.busy();
}

QCoro::Task<UserResult> ModelStoreAccount::refreshWithDevices()
{
    RefreshUserOptions options;
    options.devices = true;
    return m_user.refreshUser(options);
}

QCoro::Task<UserResult> ModelStoreAccount::switchPlan(QString oid)
{
    return m_user.switchPlan(std::move(oid));
}

QMetaObject::Connection ModelStoreAccount::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_user, &UserModel::changed, context, std::move(listener));
}

QList<Order> ModelPlanOrders::enabledOrders() const
{
    return m_access.enabledOrders();
}

QList<Order> ModelPlanOrders::disabledOrders() const
{
    return m_access.disabledOrders();
}

bool ModelPlanOrders::ordersLoading() const
{
    return m_access.isLoading();
}

void ModelPlanOrders::refreshOrders()
{
    // The refresh is not awaited, so lists read right after this call can still be the old ones;
    // the listener set by onChanged is the way to hear of new ones.
    startDetached(m_access.refreshAccesses(m_user.token()));
}

QMetaObject::Connection ModelPlanOrders::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_access, &AccessModel::changed, context, std::move(listener));
}

bool RouterStoreNavigation::hasPage(RouteId route) const
{
    // Looks the route up in the router's table without navigating, so a page can ask before it
    // calls openRoute.
    return m_router.routes().find(route) != nullptr;
}

void RouterStoreNavigation::openRoute(RouteId route, const QVariantMap &args)
{
    m_router.push(route, QVariant(args));
}

int DialogStoreNotices::showBusy()
{
    // The handle is not stored here, unlike in DialogPurchaseFeedback: the caller must keep it and
    // give it to closeBusy, and two calls open two popups.
    return m_dialogs.open(buildBusyDialog());
}

void DialogStoreNotices::closeBusy(int handle)
{
    m_dialogs.close(handle);
}

void DialogStoreNotices::showFailure(const QString &titleKey, const QString &message)
{
    DialogRequest request = buildErrorPopup(m_texts.translate(titleKey));
    // Server reasons are shown as text, never as markup.
    request.options.insert(QStringLiteral("lines"), QStringList{message.toHtmlEscaped()});
    m_dialogs.open(std::move(request));
}

void DialogStoreNotices::showSuccess(const QString &titleKey)
{
    DialogRequest request;
    request.options = {{QStringLiteral("title"), m_texts.translate(titleKey)},
                       {QStringLiteral("header"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("icon")},
                                                              {QStringLiteral("codePoint"), icon::kCheckCircle},
                                                              {QStringLiteral("size"), 60}}}};
    // Opened without waiting, so the caller goes on while the popup is still showing.
    m_dialogs.open(std::move(request));
}

QCoro::Task<bool> DialogStoreNotices::confirm(QString titleKey, QString body)
{
    // An empty body gives no lines at all instead of one blank line. The body is finished text,
    // while the title is a key.
    const QStringList lines = body.isEmpty() ? QStringList{} : QStringList{body};
    const DialogHost::Result answer = co_await m_dialogs.show(buildConfirmDialog(m_texts.translate(titleKey), lines, true));
    co_return dialogConfirmed(answer);
}

QCoro::Task<bool> DialogStoreNotices::showShopNotice(QString message, bool linkOpens)
{
    DialogRequest request;
    // With linkOpens the button is labelled as a redirect and a close control is added, so the
    // user can also leave without following the link. Without it, the one labelled button just
    // dismisses the notice.
    request.options = {{QStringLiteral("title"), m_texts.translate(QStringLiteral("notice_store_title"))},
                       {QStringLiteral("lines"), QStringList{message}},
                       {QStringLiteral("dismissLabel"),
                        m_texts.translate(linkOpens ? QStringLiteral("popup_redirect") : QStringLiteral("popup_dismiss"))},
                       {QStringLiteral("showClose"), linkOpens}};
    // No link is opened here; the caller acts on the returned answer.
    const DialogHost::Result answer = co_await m_dialogs.show(std::move(request));
    co_return dialogConfirmed(answer);
}

void DialogStoreNotices::promptAccountRequired()
{
    // The port's method returns nothing, so the wait for the user's answer runs in a detached
    // coroutine.
    startDetached(runAccountPrompt());
}

void DialogStoreNotices::showPageTour(const QString &page)
{
    m_tours.requestPageTour(page);
}

QCoro::Task<> DialogStoreNotices::runAccountPrompt()
{
    // Navigation waits for the answer, and an answer that maps to no route leaves the user on the
    // current page.
    const DialogHost::Result answer = co_await m_dialogs.show(buildAccountRequiredDialog(m_texts));
    if (const auto route = accountRequiredRoute(answer))
        m_router.pushNamed(*route);
}

// Prepares a label for each method and a picture where one exists, both keyed by the method's
// name, then waits for the dialog and checks its answer against the offered list.
QCoro::Task<std::optional<QString>> DialogPaymentMethodPicker::choosePaymentMethod(QStringList methods,
                                                                                 QStringList recommended)
{
    DialogRequest request;
    request.view = QString::fromLatin1(kPaymentMethodDialogView);
    QVariantMap images;
    QVariantMap labels;
    for (const QString &method : methods) {
        // Each method's name is the text of "payment_method_" and the method.
        const QString nameKey = QStringLiteral("payment_method_") + method;
        labels.insert(method, m_texts.translate(nameKey));
        // The method "creditcard" uses card.png, while "bank" would use bank.png; the label key
        // keeps the full method name. The file check needs the ":/" form of the resource path, and
        // the view gets the same file as a "qrc:/" address.
        const QString asset = QStringLiteral("assets/images/themes/velmorix/%1.png")
                                  .arg(method == QLatin1String("creditcard") ? QStringLiteral("card") : method);
        // Only pictures that ship: a missing one shows the payment icon.
        if (QFile::exists(QStringLiteral(":/") + asset))
            images.insert(method, QStringLiteral("qrc:/") + asset);
    }
    // The methods travel as a list beside the maps because a QVariantMap sorts by key and would
    // lose the order in which they were offered.
    request.options = {{QStringLiteral("methods"), methods},
                       {QStringLiteral("recommended"), recommended},
                       {QStringLiteral("images"), images},
                       {QStringLiteral("labels"), labels}};
    // The type is tested before the text is compared, since toString would also convert other
    // values, such as a number, into text.
    const DialogHost::Result answer = co_await m_dialogs.show(std::move(request));
    // Only a method the dialog offered counts; closing it, or anything else, chooses none.
    if (!answer || answer->metaType() != QMetaType::fromType<QString>() || !methods.contains(answer->toString()))
        co_return std::nullopt;
    co_return answer->toString();
}

QCoro::Task<bool> LauncherPayLinkOpener::openPayLink(QUrl url)
{
    // The url is a by-value parameter, so the coroutine owns it until the launch has finished.
    co_return co_await m_launcher.launch(url);
}

QCoro::Task<> LoaderStoreConfig::refreshConfig(std::chrono::milliseconds maxAge)
{
    RefreshConfigOptions options;
    options.maxAge = maxAge;
    // The optional error is dropped, so a failed refresh completes just like a successful one, and
    // configText goes on reading the loader's current values.
    QCoro::Task<std::optional<ConfigRefreshError>> refresh = m_config.refreshConfig(options);
    co_await std::move(refresh);
}

QString LoaderStoreConfig::configText(const QString &key) const
{
    return m_config.values().value(key);
}

// The shop's links are configured by the backend: web and mail addresses only.
QCoro::Task<bool> DispatcherStoreLinks::canOpenLink(QString link)
{
    // The false marks the link as not final: its placeholders are still to be filled.
    // ConfiguredPaymentLinks passes true for a link that is already filled.
    QCoro::Task<bool> check = m_actions.canOpenLink(std::move(link), false, LinkOrigin::Outside);
    co_return co_await std::move(check);
}

void DispatcherStoreLinks::openLink(const QString &link, const QString &event)
{
    LinkOptions options;
    options.eventName = event;
    // The same origin as in canOpenLink, so the check and the opening follow the same rule for
    // allowed addresses.
    options.origin = LinkOrigin::Outside;
    startDetached(m_actions.openLink(link, options));
}

QCoro::Task<OrderStatus> ModelPaymentOrders::fetchOrderStatus(QString oid, bool includeUpgrade)
{
    // The token is read anew for each call, so a changed sign-in takes effect with the next
    // request.
    return m_access.fetchOrderStatus(std::move(oid), m_user.token(), includeUpgrade);
}

QCoro::Task<OrderCallResult> ModelPaymentOrders::cancelUpgradePayment(QString oid)
{
    return m_access.cancelUpgradePayment(std::move(oid), m_user.token());
}

QCoro::Task<UpgradeDiscount> ModelPaymentOrders::fetchUpgradeDiscount(QString fromOid, qint64 devices,
                                                                      std::optional<QString> pid)
{
    return m_access.fetchUpgradeDiscount(std::move(fromOid), devices, std::move(pid), m_user.token());
}

// Awaits and discards the user result, giving refreshAfterPayment a task without a value to
// detach.
QCoro::Task<> ModelPaymentOrders::refreshUserQuietly()
{
    // Its failures have gone through the user model's handler.
    const UserResult refreshed = co_await m_user.refreshUser();
    Q_UNUSED(refreshed);
}

void ModelPaymentOrders::refreshAfterPayment()
{
    // The two refreshes are independent: the orders do not wait for the user to finish, and
    // neither result reaches the caller.
    startDetached(refreshUserQuietly());
    startDetached(m_access.refreshAccesses(m_user.token()));
}

void RouterPageMoves::replaceWith(RouteId route, const QVariantMap &args)
{
    m_router.replace(route, QVariant(args));
}

void RouterPageMoves::goTo(RouteId route)
{
    m_router.go(route);
}

void RouterPageMoves::closePage()
{
    m_router.pop();
}

QCoro::Task<> DialogPaymentNotices::showNotice(QString titleKey, QString messageKey)
{
    DialogRequest request;
    request.options = {{QStringLiteral("title"), m_texts.translate(titleKey)},
                       {QStringLiteral("lines"), QStringList{m_texts.translate(messageKey)}}};
    // The task completes only once the popup is closed; how it was closed makes no difference.
    const DialogHost::Result closed = co_await m_dialogs.show(std::move(request));
    Q_UNUSED(closed);
}

QString ConfiguredPaymentLinks::inquiryLink(const QString &oid) const
{
    const QString configured = m_config.value(QString::fromLatin1(kConfigPaymentInquiryLink));
    // The early return keeps "no link configured" recognisable as an empty text, which
    // PaymentResultPageState takes as nothing to check.
    if (configured.isEmpty())
        return {};
    // With oid "A17", the oid placeholder in the configured link becomes A17.
    return m_locale.fillPlaceholders(configured, {{QStringLiteral("oid"), oid}});
}

// The inquiry link is configured by the backend: web and mail addresses only.
QCoro::Task<bool> ConfiguredPaymentLinks::canOpenLink(QString link)
{
    // The true marks the link as final, since inquiryLink has already filled it in.
    QCoro::Task<bool> check = m_actions.canOpenLink(std::move(link), true, LinkOrigin::Outside);
    co_return co_await std::move(check);
}

void ConfiguredPaymentLinks::openLink(const QString &link, const QString &event)
{
    LinkOptions options;
    // Must agree with the true in canOpenLink; otherwise the link opened could differ from the one
    // that was checked.
    options.final = true;
    options.eventName = event;
    options.origin = LinkOrigin::Outside;
    startDetached(m_actions.openLinkOrRoute(link, options));
}

void ConfiguredPaymentLinks::copyText(const QString &text)
{
    // The clipboard function must be set, because calling an empty std::function throws and the
    // snack bar would not be reached. Copying "A17" writes exactly that, while the confirmation
    // gets " A17".
    m_clipboard(text);
    TrOptions options;
    // The text follows the word "copied" directly.
    options.params = {{QStringLiteral("text"), QStringLiteral(" ") + text}};
    m_snackBar.show(m_locale.translate(QStringLiteral("clipboard_copied"), options));
}

} // namespace vx
