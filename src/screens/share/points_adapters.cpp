/*
 * Carries out the points pages' requests on the app's models, configuration, dialogs, router and
 * analytics. The model adapters cache nothing: a getter reads the model at each call, and a
 * listener is tied to the model's changed signal and reads again when it fires. The notices build
 * a dialog request and either open it and return at once, or show it and wait for it to close.
 * Result messages are HTML-escaped before they become dialog lines.
 */
#include "screens/share/points_adapters.h"

#include "account/user_model.h"
#include "config/config_loader.h"
#include "core/async.h"
#include "core/latin1.h"
#include "core/remote_config.h"
#include "platform/analytics_service.h"
#include "store/access_model.h"
#include "store/points_model.h"
#include "store/store_model.h"
#include "ui/action_dispatcher.h"
#include "ui/adverts_host.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/material_icons.h"
#include "ui/share_actions.h"
#include "ui/tour_overlay.h"

#include <QColor>

namespace vx {

bool ModelPointsAccount::isAccountValid() const
{
    return m_user.isAccountValid();
}

std::optional<User> ModelPointsAccount::user() const
{
    return m_user.user();
}

bool ModelPointsAccount::isNewUser() const
{
    return m_user.isNewUser();
}

void ModelPointsAccount::setIsNewUser(bool value)
{
    m_user.setIsNewUser(value);
}

// The context is the receiver, so Qt removes the connection when it is destroyed and a listener
// that captures it cannot run afterwards. The returned handle allows an earlier end.
QMetaObject::Connection ModelPointsAccount::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_user, &UserModel::changed, context, std::move(listener));
}

// Not a coroutine itself: it hands on the model's task, and the caller decides whether to await or
// detach it.
QCoro::Task<StoreResult> ModelPointsLedger::checkIn()
{
    return m_points.checkIn();
}

QCoro::Task<StoreResult> ModelPointsLedger::redeemPoints(QString pid)
{
    return m_points.redeemPoints(std::move(pid));
}

QCoro::Task<> ModelPointsLedger::loadPointsHistory()
{
    return m_points.loadPointsHistory();
}

QVariantList ModelPointsLedger::pointsHistory() const
{
    return m_points.pointsHistory();
}

bool ModelPointsLedger::historyLoading() const
{
    return m_points.historyLoading();
}

// The signal carries no cause to the listener, so a listener has to read pointsHistory() and
// historyLoading() again to see what is new.
QMetaObject::Connection ModelPointsLedger::onHistoryChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_points, &PointsModel::changed, context, std::move(listener));
}

QList<Plan> ModelPointsPlans::pointPlans() const
{
    return m_store.pointPlans();
}

// Asks with the same plan kind that loadPointPlans() loads, so the two have to be changed
// together.
bool ModelPointsPlans::loadingPointPlans() const
{
    return m_store.plansInFlight(latin1(kPlanKindPoint));
}

// Returns without waiting for the plans. They are read with pointPlans() once an onChanged()
// listener has been told of the change.
void ModelPointsPlans::loadPointPlans(QString token, std::chrono::milliseconds maxAge)
{
    LoadPlansOptions options;
    options.maxAge = maxAge;
    // Failures are the store's to report where plans are bought; here the list stays empty.
    startDetached([](StoreModel &store, QString token, LoadPlansOptions options) -> QCoro::Task<> {
        // The lambda captures nothing and gets all it needs as parameters. Parameters are kept in
        // the coroutine's frame, while captures would go with the temporary lambda once the load
        // first suspends. The store is still a reference and must outlive the load.
        co_await store.loadPlans(latin1(kPlanKindPoint), token, options);
    }(m_store, std::move(token), options));
}

QMetaObject::Connection ModelPointsPlans::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_store, &StoreModel::changed, context, std::move(listener));
}

// Joins both lists, enabled orders first. With two enabled orders and one disabled, the disabled
// one is at index 2.
QList<Order> ModelCheckInOrders::orders() const
{
    return m_access.enabledOrders() + m_access.disabledOrders();
}

QMetaObject::Connection ModelCheckInOrders::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_access, &AccessModel::changed, context, std::move(listener));
}

// Reads the loader's values at each call, so a text asked for after refreshConfig() comes from
// what the loader holds by then.
QString LoaderPointsConfig::configText(const QString &key) const
{
    return m_config.values().value(key);
}

QCoro::Task<> LoaderPointsConfig::refreshConfig()
{
    // A failed refresh leaves the configuration as it was; the caller reads that one.
    try {
        // Failure can come in two ways and both end here: a returned ConfigRefreshError is dropped
        // with the awaited result, and an exception is swallowed below. The caller therefore gets
        // no sign of whether the refresh worked.
        QCoro::Task<std::optional<ConfigRefreshError>> refresh = m_config.refreshConfig();
        co_await std::move(refresh);
    } catch (...) {
    }
}

// The handle is what ties the popup to closeBusy(), so the caller must keep it and pass it back on
// every way out of its work.
int DialogPointsNotices::showBusy()
{
    return m_dialogs.open(buildBusyDialog());
}

void DialogPointsNotices::closeBusy(int handle)
{
    m_dialogs.close(handle);
}

QCoro::Task<> DialogPointsNotices::showSuccess(QString titleKey, QString message)
{
    DialogRequest request;
    request.options = {{QStringLiteral("title"), m_texts.translate(titleKey)},
                       {QStringLiteral("header"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("icon")},
                                                              {QStringLiteral("codePoint"), icon::kCheckCircle},
                                                              {QStringLiteral("size"), 60}}}};
    // Without a message the "lines" entry is left out, so the popup shows its title and icon with
    // no blank line.
    if (!message.isEmpty())
        request.options.insert(QStringLiteral("lines"), QStringList{message.toHtmlEscaped()});
    auto closed = m_dialogs.show(std::move(request));
    co_await std::move(closed);
}

namespace {

// Shared by showWarning() and the warning form of showUpgradeOrShare(), which keeps the two alike.
// fromRgba() also reads the top byte as alpha, here 0xFF and so opaque.
QVariantMap pointsWarningHeader()
{
    return {{QStringLiteral("kind"), QStringLiteral("icon")},
            {QStringLiteral("codePoint"), icon::kInfo},
            {QStringLiteral("size"), 60},
            {QStringLiteral("color"), QColor::fromRgba(kPointsWarningColor)}};
}

} // namespace

// Opens the popup and drops its handle: nobody waits for it, unlike showSuccess(), which completes
// when its popup has closed.
void DialogPointsNotices::showWarning(const QString &titleKey, const QString &message)
{
    DialogRequest request;
    request.options = {{QStringLiteral("title"), m_texts.translate(titleKey)},
                       {QStringLiteral("header"), pointsWarningHeader()},
                       {QStringLiteral("titleColor"), QColor::fromRgba(kPointsWarningColor)},
                       {QStringLiteral("lines"), QStringList{message.toHtmlEscaped()}}};
    m_dialogs.open(std::move(request));
}

void DialogPointsNotices::showFailure(const QString &titleKey, const QString &message)
{
    // Starts from the common error popup; insert() below replaces any lines it came with, since a
    // map keeps one value per key.
    DialogRequest request = buildErrorPopup(m_texts.translate(titleKey));
    // Server reasons are shown as text, never as markup.
    request.options.insert(QStringLiteral("lines"), QStringList{message.toHtmlEscaped()});
    m_dialogs.open(std::move(request));
}

QCoro::Task<bool> DialogPointsNotices::confirm(QString titleKey, QString body)
{
    // An empty body gives no lines at all instead of one empty line.
    const QStringList lines = body.isEmpty() ? QStringList{} : QStringList{body};
    QCoro::Task<DialogHost::Result> showing = m_dialogs.show(buildConfirmDialog(m_texts.translate(titleKey), lines, true));
    const DialogHost::Result answer = co_await std::move(showing);
    co_return dialogConfirmed(answer);
}

void DialogPointsNotices::showUpgradeOrShare(bool warning, const QString &titleKey, const QString &message)
{
    // The flag picks header and title colour together, orange for a warning and the error style
    // otherwise; both choices must follow the same flag.
    const QVariantMap header = warning ? pointsWarningHeader() : QVariantMap{{QStringLiteral("kind"), QStringLiteral("error")}};
    const QColor titleColor = QColor::fromRgba(warning ? kPointsWarningColor : kErrorTitleColor);
    startDetached(runUpgradeOrShare(buildUpgradeOrSharePopup(m_texts, header, titleColor, m_texts.translate(titleKey),
                                                             message.toHtmlEscaped(), QStringLiteral("menu_plan"))));
}

// m_actions is used after the wait, so this object has to live until the prompt has been answered.
// The request is taken by value to last as long as the coroutine.
QCoro::Task<> DialogPointsNotices::runUpgradeOrShare(DialogRequest request)
{
    const DialogHost::Result answer = co_await m_dialogs.show(std::move(request));
    m_actions.routeUpgradePromptAnswer(answer);
}

// The history page passes true, having nothing to show when signed out; the share page passes
// false and stays usable.
void DialogPointsNotices::promptAccountRequired(bool replace)
{
    m_account.prompt(replace);
}

void DialogPointsNotices::showShareActions(const QString &code, const QString &link)
{
    m_dialogs.open(buildShareActionsDialog(code, link, link));
}

// The calls from here on return nothing, so a page cannot learn whether an advert or tour really
// appeared and must not wait for one.
void AppPointsSurroundings::showInterstitialAd(const QString &event)
{
    m_adverts.showInterstitialAd(event);
}

void AppPointsSurroundings::showPageTour(const QString &page)
{
    m_tours.requestPageTour(page);
}

void AppPointsSurroundings::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_analytics.logEvent(name, parameters);
}

void AppPointsSurroundings::openRoute(RouteId route)
{
    m_router.push(route);
}

} // namespace vx
