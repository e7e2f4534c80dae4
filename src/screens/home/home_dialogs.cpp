/*
 * Builds the dialogs of the home screen and turns their answers into navigation. The build
 * functions only fill a DialogRequest; the two classes below show it through the DialogHost and
 * read the answer. HomeGuestDialogs gives the answer back as a word for the guest mode to act on,
 * while HomeScreenDialogs mostly acts on it itself through navigate(). Methods that return nothing
 * to their caller start a detached coroutine, so they come back before the user has answered.
 */
#include "screens/home/home_dialogs.h"

#include "ui/app_router.h"
#include "ui/material_icons.h"
#include "ui/tour_overlay.h"
#include "ui/route_table.h"
#include "ui/snack_bar_host.h"
#include "core/async.h"
#include "core/remote_config.h"

#include <QColor>

#include <chrono>
#include <memory>

namespace vx {

namespace {

// The builders and the popups they extend share these option names, so an insert() under one of
// them replaces the value a base popup has set.
const QString kOptTitle = QStringLiteral("title");
const QString kOptTitleColor = QStringLiteral("titleColor");
const QString kOptMessage = QStringLiteral("leadingMessage");
const QString kOptDismiss = QStringLiteral("dismissLabel");
const QString kOptFullWidth = QStringLiteral("dismissFullWidth");
const QString kOptFooter = QStringLiteral("footer");
const QString kOptHeader = QStringLiteral("header");

// A lower bound counted from the call: a prompt closed after 100 ms waits 250 ms more, one closed
// after two seconds does not wait.
constexpr std::chrono::milliseconds kReplaceDelay{350};

QVariantMap warningHeader()
{
    return {{QStringLiteral("kind"), QStringLiteral("icon")},
            {QStringLiteral("codePoint"), icon::kInfo},
            {QStringLiteral("size"), 60},
            {QStringLiteral("color"), QColor::fromRgba(kWarningColor)}};
}

// Runs detached, so it takes its arguments by value; the shared pointer keeps the latch alive even
// when the prompt has finished before the delay is over.
QCoro::Task<> openAfter(std::shared_ptr<Latch> gate, Sleep sleeper, std::chrono::milliseconds delay)
{
    co_await sleeper(delay);
    gate->open();
}

} // namespace

// The dismiss button carries the sign-up label and the footer the login one, which is why callers
// read the answer with accountRequiredRoute().
DialogRequest buildGuestStatusDialog(const Translator &texts)
{
    DialogRequest request;
    request.options = {
        {kOptTitle, texts.translate(QStringLiteral("guest_status_title"))},
        {kOptMessage, texts.translate(QStringLiteral("guest_status_msg"))},
        {kOptDismiss, texts.translateFirstOf({QStringLiteral("no_account_signup_button")})},
        {kOptFullWidth, true},
        {kOptFooter, signInFooter(texts.translate(QStringLiteral("login_existing_account")))},
    };
    return request;
}

DialogRequest buildConnectionFailedDialog(const Translator &texts)
{
    DialogRequest request = buildErrorPopup(texts.translate(QStringLiteral("connection_failed_title")));
    request.options.insert(kOptMessage, texts.translate(QStringLiteral("connection_failed_msg")));
    return request;
}

DialogRequest buildNoLocationDialog(const Translator &texts)
{
    DialogRequest request;
    request.options = {
        {kOptHeader, warningHeader()},
        {kOptTitle, texts.translate(QStringLiteral("no_location_title"))},
        {kOptTitleColor, QColor::fromRgba(kWarningColor)},
        {kOptMessage, texts.translate(QStringLiteral("no_location_msg"))},
        {kOptDismiss, texts.translate(QStringLiteral("no_location_msg_button"))},
    };
    return request;
}

DialogRequest buildPlanExpiredDialog(const Translator &texts, bool accountValid)
{
    // The lists run from the preferred key to the fallback: without a valid account the guest
    // title is tried first and the plain one after it, while a valid account has only the plain
    // key.
    const QStringList titles = accountValid
                                   ? QStringList{QStringLiteral("plan_expired_title")}
                                   : QStringList{QStringLiteral("guest_plan_expired_title"), QStringLiteral("plan_expired_title")};
    const QStringList messages = accountValid
                                     ? QStringList{QStringLiteral("plan_expired_msg")}
                                     : QStringList{QStringLiteral("guest_plan_expired_msg"), QStringLiteral("plan_expired_msg")};
    const QStringList buttons = accountValid
                                    ? QStringList{QStringLiteral("plan_expired_button")}
                                    : QStringList{QStringLiteral("guest_plan_expired_button"), QStringLiteral("plan_expired_button")};
    // buttons.constLast() is the plain button key in both cases; the insert() that follows sets
    // the dismiss label from the full list, so a guest text can take its place.
    DialogRequest request = buildUpgradeOrSharePopup(texts, warningHeader(), QColor::fromRgba(kWarningColor), texts.translateFirstOf(titles),
                                                     texts.translateFirstOf(messages), buttons.constLast());
    request.options.insert(kOptDismiss, texts.translateFirstOf(buttons));
    return request;
}

DialogRequest buildHomePopup(const Translator &texts, const QString &text, bool linkOpens, bool notShowAgain)
{
    DialogRequest request;
    request.options = {
        {kOptTitle, texts.translate(QStringLiteral("notice_home_title"))},
        {kOptMessage, text},
        {kOptDismiss, texts.translate(linkOpens ? QStringLiteral("popup_redirect") : QStringLiteral("popup_dismiss"))},
        {QStringLiteral("checkboxValue"), notShowAgain},
        {QStringLiteral("checkboxLabel"), texts.translate(QStringLiteral("not_show_again"))},
    };
    return request;
}

// Carries no options, only the view to load, unlike the other builders here, which describe their
// content through the options.
DialogRequest buildGuestTrialDialog()
{
    DialogRequest request;
    request.view = QString::fromLatin1(kGuestTrialDialogView);
    return request;
}

// Starts from the common error popup and adds the two ways on, sign-up button and login footer;
// the message arrives already translated by guestFailureText() or as the raw reason.
DialogRequest buildGuestModeFailedDialog(const Translator &texts, const QString &message)
{
    DialogRequest request = buildErrorPopup(texts.translate(QStringLiteral("guest_mode_failed_title")));
    request.options.insert(kOptMessage, message);
    request.options.insert(kOptDismiss, texts.translate(QStringLiteral("no_account_signup_button")));
    request.options.insert(kOptFullWidth, true);
    request.options.insert(kOptFooter, signInFooter(texts.translate(QStringLiteral("login_existing_account"))));
    return request;
}

DialogRequest buildGuestModeSuccessDialog(const Translator &texts, const QString &message)
{
    DialogRequest request;
    request.options = {
        {kOptHeader, QVariantMap{{QStringLiteral("kind"), QStringLiteral("icon")},
                                 {QStringLiteral("codePoint"), icon::kCheckCircle},
                                 {QStringLiteral("size"), 60}}},
        {kOptTitle, texts.translate(QStringLiteral("guest_mode_success_title"))},
        {kOptMessage, message},
    };
    return request;
}

// The configured text wins over the translation, and both are looked up under the same key. An
// empty or absent setting falls back to the translation.
DialogRequest buildGuestModeOffDialog(const Translator &texts, const ConfigValues &config)
{
    const QString key = QStringLiteral("guest_mode_off_msg");
    const QString configured = config.value(key);
    DialogRequest request = buildErrorPopup(texts.translate(QStringLiteral("guest_mode_off_title")));
    request.options.insert(kOptMessage, configured.isEmpty() ? texts.translate(key) : configured);
    return request;
}

// Leaves the selection alone if the user already has one, if a region test is running, or if no
// free region is enabled, so it can be called after any reload.
QCoro::Task<> selectFirstFreeRegion(HomeNodes &nodes)
{
    if (nodes.hasSelection() || nodes.regionTestRunning())
        co_return;
    const QString type = QString::fromLatin1(nodeTypeFree);
    const auto regions = nodes.enabledRegions(type);
    if (regions.isEmpty())
        co_return;
    // type and regions are locals of this coroutine and therefore stay valid while the selection
    // is awaited.
    co_await nodes.selectRegionSilently(type, regions.first().first, regions.first().second);
}

// Confirmation is checked before the answer's text, and any other way of closing gives nullopt,
// which callers take as staying on the page.
std::optional<QString> upgradePromptRoute(const DialogHost::Result &answer)
{
    if (dialogConfirmed(answer))
        return routeName(RouteId::Store);
    const auto word = dialogAnswerText(answer);
    if (word && *word == QLatin1String(kShareAnswer))
        return routeName(RouteId::Share);
    return std::nullopt;
}

int HomeGuestDialogs::showBusy()
{
    return m_dialogs.open(buildBusyDialog());
}

// The dialog may have been closed by other means in the meantime, so a handle that is no longer
// open is ignored.
void HomeGuestDialogs::closeBusy(int handle)
{
    if (m_dialogs.isOpen(handle))
        m_dialogs.close(handle);
}

QCoro::Task<QString> HomeGuestDialogs::offerTrial()
{
    const auto answer = co_await m_dialogs.show(buildGuestTrialDialog());
    const auto word = dialogAnswerText(answer);
    // Only words that routeAnswer() can act on are passed on. Anything else, including a dialog
    // closed without a word, becomes the empty answer that means dismissed.
    if (word && (*word == QLatin1String("guest") || *word == QLatin1String(kLoginAnswer)
                 || routeNamed(*word) == RouteId::Code))
        co_return *word;
    co_return QString();
}

// A close that leads nowhere has no route and becomes an empty string, which routeAnswer() takes
// as nothing to do. The status and failure dialogs below follow the same rule.
QCoro::Task<QString> HomeGuestDialogs::promptAccount()
{
    const auto answer = co_await m_dialogs.show(buildAccountRequiredDialog(m_texts));
    co_return accountRequiredRoute(answer).value_or(QString());
}

QCoro::Task<QString> HomeGuestDialogs::showGuestStatus()
{
    const auto answer = co_await m_dialogs.show(buildGuestStatusDialog(m_texts));
    co_return accountRequiredRoute(answer).value_or(QString());
}

QCoro::Task<> HomeGuestDialogs::showGuestModeOff()
{
    co_await m_dialogs.show(buildGuestModeOffDialog(m_texts, m_config));
}

QCoro::Task<> HomeGuestDialogs::showGuestSuccess(QString message)
{
    co_await m_dialogs.show(buildGuestModeSuccessDialog(m_texts, message));
}

QCoro::Task<QString> HomeGuestDialogs::showGuestFailed(QString message)
{
    const auto answer = co_await m_dialogs.show(buildGuestModeFailedDialog(m_texts, message));
    co_return accountRequiredRoute(answer).value_or(QString());
}

HomeScreenDialogs::HomeScreenDialogs(DialogHost &dialogs, AppRouter &router, HomeGuestOffer &guest,
                                     InterstitialAds &adverts, const Translator &texts, TourRequests &tours,
                                     SnackBarHost &snackBar, Sleep sleep)
    : m_dialogs(dialogs), m_router(router), m_guest(guest), m_adverts(adverts), m_texts(texts), m_tours(tours),
      m_snackBar(snackBar), m_sleep(std::move(sleep))
{
}

void HomeScreenDialogs::showPageTour(const QString &page)
{
    m_tours.requestPageTour(page);
}

void HomeScreenDialogs::showExpiryNotice(int days)
{
    // Material red 800.
    static const QColor kExpiryBackground = QColor::fromRgb(0xC6, 0x28, 0x28);
    // The number of days is passed as the named argument "days" for the translation to place, and
    // the notice is given ten seconds on the red background.
    m_snackBar.show(m_texts.translate(QStringLiteral("expiry_notice"),
                                     TrOptions{QString(), QString(), {{QStringLiteral("days"), days}}}),
                    std::chrono::seconds(10), kExpiryBackground);
}

// With replace the new page takes the place of the current one, so going back does not return to
// it; otherwise it is pushed on top.
void HomeScreenDialogs::navigate(const QString &route, const QVariantMap &params, bool replace)
{
    const std::optional<RouteId> id = routeOfWord(route);
    // A word that names no route still goes where it points: to the not-found page.
    const QString location = id ? routeLocation(*id) : QLatin1Char('/') + route;
    // No parameters are passed as an invalid QVariant and not as an empty map, so the target page
    // can tell that it got none.
    const QVariant extra = params.isEmpty() ? QVariant() : QVariant(params);
    if (replace)
        m_router.replace(location, extra);
    else
        m_router.push(location, extra);
}

void HomeScreenDialogs::dispatchAction(const QString &route, const QVariantMap &params)
{
    navigate(route, params, false);
}

void HomeScreenDialogs::showPlanExpired(bool accountValid)
{
    // The lambda captures nothing and takes its values as parameters: parameters are copied into
    // the coroutine frame, whereas captures would be gone with the temporary lambda at the first
    // suspension.
    startDetached([](HomeScreenDialogs *self, bool valid) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> prompt = self->askPlanExpired(valid);
        if (const auto route = co_await std::move(prompt))
            self->dispatchAction(*route);
    }(this, accountValid));
}

// Returns the route without going there, which leaves the decision to the caller;
// showPlanExpired() is the variant that navigates at once.
QCoro::Task<std::optional<QString>> HomeScreenDialogs::askPlanExpired(bool accountValid)
{
    QCoro::Task<DialogHost::Result> shown = m_dialogs.show(buildPlanExpiredDialog(m_texts, accountValid));
    const DialogHost::Result answer = co_await std::move(shown);
    co_return upgradePromptRoute(answer);
}

QCoro::Task<bool> HomeScreenDialogs::showHomePopup(QString text, bool linkOpens, bool notShowAgain,
                                                   std::function<void(bool)> onNotShowAgain)
{
    DialogRequest request = buildHomePopup(m_texts, text, linkOpens, notShowAgain);
    request.onCheckboxChanged = std::move(onNotShowAgain);
    // The handle is stored before the wait begins, so homePopupOpen() can answer while this
    // coroutine is suspended.
    m_homePopup = m_dialogs.open(std::move(request));
    QCoro::Task<DialogHost::Result> closed = m_dialogs.result(m_homePopup);
    const DialogHost::Result answer = co_await std::move(closed);
    // True only for the confirming button; any other way of closing gives false, and the caller
    // then does not open the link.
    co_return dialogConfirmed(answer);
}

bool HomeScreenDialogs::homePopupOpen() const
{
    // The handle is kept after the popup closes, so a non-zero value only says that one was opened
    // once; isOpen() tells whether it still is.
    return m_homePopup != 0 && m_dialogs.isOpen(m_homePopup);
}

void HomeScreenDialogs::showNoLocation(std::optional<QString> planType)
{
    startDetached([](DialogHost &dialogs, HomeScreenDialogs *self, std::optional<QString> plan) -> QCoro::Task<> {
        const auto answer = co_await dialogs.show(buildNoLocationDialog(self->m_texts));
        if (dialogConfirmed(answer))
            self->dispatchAction(routeName(RouteId::Nodes),
                                 {{QStringLiteral("type"), plan ? QVariant(*plan) : QVariant::fromValue(nullptr)}});
    }(m_dialogs, this, std::move(planType)));
}

void HomeScreenDialogs::showConnectionFailed()
{
    // Opened without waiting for a result, since no answer to this dialog leads anywhere.
    m_dialogs.open(buildConnectionFailedDialog(m_texts));
}

// Shares its title with the connection-failed dialog but shows the caller's message as given,
// without translating it.
void HomeScreenDialogs::showFailure(const QString &message)
{
    DialogRequest request = buildErrorPopup(m_texts.translate(QStringLiteral("connection_failed_title")));
    request.options.insert(kOptMessage, message);
    m_dialogs.open(std::move(request));
}

// Shows the same dialog as HomeGuestDialogs::showGuestStatus(), but follows the answer itself
// instead of handing back a word.
void HomeScreenDialogs::showGuestStatus()
{
    startDetached([](DialogHost &dialogs, HomeScreenDialogs *self) -> QCoro::Task<> {
        const auto answer = co_await dialogs.show(buildGuestStatusDialog(self->m_texts));
        if (const auto route = accountRequiredRoute(answer))
            self->dispatchAction(*route);
    }(m_dialogs, this));
}

void HomeScreenDialogs::promptAccountRequired(bool replace)
{
    startDetached(runAccountPrompt(replace));
}

QCoro::Task<> HomeScreenDialogs::runAccountPrompt(bool replace)
{
    // The time before the calling page may go runs from the call, beside the dialog.
    auto replaceDue = std::make_shared<Latch>();
    if (replace)
        startDetached(openAfter(replaceDue, m_sleep, kReplaceDelay));
    // Noted before the dialog opens, because the user may be on another page by the time it
    // closes.
    const QString caller = m_router.currentLocation();
    const auto answer = co_await m_dialogs.show(buildAccountRequiredDialog(m_texts));
    if (const auto route = accountRequiredRoute(answer)) {
        // An answer with a route navigates at once and does not wait for the delay; with replace
        // the target takes the calling page's place, so no pop is needed.
        navigate(*route, {}, replace);
        co_return;
    }
    if (!replace)
        co_return;
    co_await replaceDue->wait();
    // Only the page that asked goes; one the user moved to meanwhile stays.
    if (m_router.currentLocation() == caller && m_router.canPop())
        m_router.pop();
}

void HomeScreenDialogs::offerGuestMode(bool connectAfterwards)
{
    startDetached(m_guest.offerGuestMode(connectAfterwards));
}

void HomeScreenDialogs::showInterstitialAd(const QString &event)
{
    m_adverts.showInterstitialAd(event);
}

void HomeScreenDialogs::openTopSitesOnConnect()
{
    // A client without the top-sites page opens nothing after connecting.
    if (!m_router.routes().find(RouteId::TopSites))
        return;
    // The flag lets the page know that it was opened by a connect and not by the user.
    dispatchAction(routeName(RouteId::TopSites), {{QStringLiteral("shownOnConnect"), true}});
}

} // namespace vx
