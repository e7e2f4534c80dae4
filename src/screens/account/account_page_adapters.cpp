/*
 * Carries out what the account pages ask for by passing it to the app's router, dialog host,
 * store, clipboard and services. The adapters own none of these: they keep references, so the
 * targets must outlive both the adapters and the coroutines still suspended in them. Calls whose
 * end matters to a page return a task; the rest act at once or start a detached task whose outcome
 * the page does not learn. Messages are HTML-escaped before they become dialog lines.
 */
#include "screens/account/account_page_adapters.h"

#include "api/country_settings.h"
#include "ui/adverts_host.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/material_icons.h"
#include "ui/tour_overlay.h"
#include "config/config_loader.h"
#include "core/async.h"
#include "core/launch_params.h"
#include "core/translation.h"
#include "desktop/update_checks.h"

#include <QPointer>
#include "platform/analytics_service.h"
#include "platform/preference_store.h"
#include "screens/account/login_page_state.h"
#include "store/access_model.h"
#include "store/store_model.h"
#include "vpn/country_detection.h"
#include "vpn/node_service.h"

namespace vx {

// The map travels as one QVariant, so even empty arguments reach the router as a valid map and not
// as an invalid variant.
void RouterAccountNavigation::openRoute(RouteId route, const QVariantMap &args)
{
    m_router.push(route, QVariant(args));
}

void RouterAccountNavigation::back()
{
    m_router.pop();
}

void RouterAccountNavigation::closeThrough(const QString &prev)
{
    // A sign-in that ends after its page has gone must not close the pages opened since.
    if (!m_router.stackHolds(prev))
        return;
    // With home, login and register on the stack and prev naming login, the loop removes register
    // and the pop after it removes login, which leaves home. The canPop test ends the loop at the
    // bottom of the stack.
    while (m_router.canPop() && m_router.stack().last().page.name != prev)
        m_router.pop();
    m_router.pop();
}

// The code is taken by value so that it lives in the coroutine's frame while the store's answer is
// awaited.
QCoro::Task<StoreResult> ModelCreditRedemption::redeemStoreCredit(QString code)
{
    co_return co_await m_store.redeemStoreCredit(code);
}

bool RouterAccountNavigation::hasPage(RouteId route) const
{
    return m_router.routes().find(route) != nullptr;
}

void RouterAccountNavigation::goHome()
{
    m_router.goHome();
}

// The title arrives already translated, unlike in DialogAccountNotices, which is given keys. The
// task ends only when the dialog has closed, so a caller can navigate after it.
QCoro::Task<> DialogAccountDialogs::showSuccess(QString title, QString message, bool checkIcon)
{
    DialogRequest request;
    request.options = {{QStringLiteral("title"), title}};
    // An empty message leaves the "lines" option out altogether. Any other is escaped, so "<b>" is
    // shown as typed and does not turn into bold text.
    if (!message.isEmpty())
        request.options.insert(QStringLiteral("lines"), QStringList{message.toHtmlEscaped()});
    if (checkIcon)
        request.options.insert(QStringLiteral("header"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("icon")},
                                                                     {QStringLiteral("codePoint"), 0xE159},
                                                                     {QStringLiteral("size"), 60}});
    co_await m_dialogs.show(std::move(request));
}

void DialogAccountDialogs::showError(const QString &title, const QString &message)
{
    DialogRequest request = buildErrorPopup(title);
    // The insert replaces lines the popup may already have, so the caller's message is the one
    // shown.
    request.options.insert(QStringLiteral("lines"), QStringList{message.toHtmlEscaped()});
    m_dialogs.open(std::move(request));
}

// The page is both an option for the dialog's view and the source of the guard's answer. The
// result is true only for an answer that dialogConfirmed accepts.
QCoro::Task<bool> DialogAccountDialogs::confirmDeletion(QObject *page)
{
    DialogRequest request;
    request.view = QString::fromLatin1(kDeleteAccountDialogView);
    request.options = {{QStringLiteral("page"), QVariant::fromValue(page)}};
    // The page can be destroyed while the dialog is open. The guard therefore holds a QPointer,
    // which turns null by itself, and then answers false instead of reading a dead object.
    QPointer<QObject> guarded(page);
    // The property is read at each call and not captured once, so the guard follows what the user
    // has typed by then. A page without that property gives an invalid variant, which counts as
    // false.
    request.confirmGuard = [guarded] { return guarded && guarded->property("phraseMatches").toBool(); };
    const DialogHost::Result answer = co_await m_dialogs.show(std::move(request));
    co_return dialogConfirmed(answer);
}

void DialogAccountDialogs::promptAccountRequired(bool replace)
{
    m_prompt.prompt(replace);
}

void DialogAccountDialogs::showPageTour(const QString &page)
{
    m_tours.requestPageTour(page);
}

// Takes a translation key for the title but a finished text for the message. The popup is opened
// without being awaited, so the caller goes on while it is still visible.
void DialogAccountNotices::showFailure(const QString &titleKey, const QString &message)
{
    DialogRequest request = buildErrorPopup(m_texts.translate(titleKey));
    // Server reasons are shown as text, never as markup.
    request.options.insert(QStringLiteral("lines"), QStringList{message.toHtmlEscaped()});
    m_dialogs.open(std::move(request));
}

void DialogAccountNotices::showMessage(const QString &titleKey, const QString &message)
{
    DialogRequest request;
    request.options = {{QStringLiteral("title"), m_texts.translate(titleKey)},
                       {QStringLiteral("lines"), QStringList{message.toHtmlEscaped()}}};
    m_dialogs.open(std::move(request));
}

// Both strings are by value because a coroutine's reference parameters could dangle once it
// suspends. The task completes when the dialog closes.
QCoro::Task<> DialogAccountNotices::showSuccess(QString titleKey, QString message)
{
    DialogRequest request;
    request.options = {{QStringLiteral("title"), m_texts.translate(titleKey)},
                       {QStringLiteral("lines"), QStringList{message.toHtmlEscaped()}},
                       {QStringLiteral("header"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("icon")},
                                                              {QStringLiteral("codePoint"), icon::kCheckCircle},
                                                              {QStringLiteral("size"), 60}}}};
    auto closed = m_dialogs.show(std::move(request));
    co_await std::move(closed);
}

// The returned handle is not kept here: the caller must hold on to it and give it to closeBusy, or
// the popup stays open.
int DialogAccountNotices::showBusy()
{
    return m_dialogs.open(buildBusyDialog());
}

void DialogAccountNotices::closeBusy(int handle)
{
    m_dialogs.close(handle);
}

QCoro::Task<QMap<QString, QString>> ClipboardRegistrationLaunch::loadLaunchParameters()
{
    // The clipboard has to be loaded before the parameters are read; in the other order the map
    // would be returned without what the launch link adds.
    co_await m_clipboard.load();
    co_return launchParams();
}

QCoro::Task<> ServiceAccountFollowUp::refreshConfig()
{
    RefreshConfigOptions options;
    // A configuration loaded 40 seconds ago is recent enough to be kept, one loaded 90 seconds ago
    // is not. Calls close together, such as those of one sign-in, thus need not each fetch it.
    options.maxAge = std::chrono::seconds(60);
    co_await m_s.config.refreshConfig(options);
}

QCoro::Task<> ServiceAccountFollowUp::refreshConfigAndAccesses(QString token)
{
    // QCoro tasks start running when they are created, so both reloads are under way before the
    // first await. Awaiting each in its own statement right after creating it would run them one
    // after the other.
    QCoro::Task<> config = refreshConfig();
    QCoro::Task<> accesses = m_s.access.refreshAccesses(std::move(token));
    co_await std::move(config);
    co_await std::move(accesses);
}

// The task is detached, so this returns before the list is reloaded; code that follows must not
// count on the new nodes.
void ServiceAccountFollowUp::refreshNodes()
{
    startDetached(m_s.nodes.refreshNodes());
}

void ServiceAccountFollowUp::clearNodeSelection()
{
    startDetached(m_s.nodes.clearNodeSelection());
}

void ServiceAccountFollowUp::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_s.analytics.logEvent(name, parameters);
}

// The stored preference says "hide", so false is what brings the notices back. The write is
// detached and may finish after this returns.
void ServiceAccountFollowUp::showHomeNoticesAgain()
{
    startDetached(m_s.preferences.set(pref::hideHomeNotice, false));
}

std::optional<qint64> ServiceAccountFollowUp::lastCountryCheck() const
{
    return m_s.preferences.get(pref::lastCcc);
}

// An empty country string stands for "not detected yet". The answer comes from the country
// settings, while detectCountry goes through the detector, so it may stay false for a while after
// a detection is started.
bool ServiceAccountFollowUp::countryKnown() const
{
    return !m_s.countries.detectedCountry().isEmpty();
}

void ServiceAccountFollowUp::detectCountry()
{
    startDetached(m_s.countryDetector.detectCountryByIp());
}

void ServiceAccountFollowUp::showInterstitialAd(const QString &event)
{
    m_s.adverts.showInterstitialAd(event);
}

// Both options are turned off explicitly, so the result does not depend on the defaults of
// UpdateCheckOptions.
void ServiceAccountFollowUp::checkForUpdateQuietly()
{
    UpdateCheckOptions quietly;
    quietly.refresh = false;
    quietly.interactive = false;
    startDetached(m_s.updates.checkForUpdate(quietly));
}

} // namespace vx
