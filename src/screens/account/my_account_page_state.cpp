/*
 * Turns the user model into the page's texts, asks for an account when there is none, and runs the
 * account's deletion. Once onStart has connected the model, its changes arrive in userChanged,
 * which refreshes the bindings and then either starts the page tour or schedules the account
 * prompt. The deletion is a coroutine that shares m_deleting with userChanged, so a sign-out
 * during the deletion does not raise the prompt. The status card is started and disposed together
 * with the page.
 */
#include "screens/account/my_account_page_state.h"

#include "account/account_changes.h"
#include "account/user_model.h"
#include "api/validators.h"
#include "core/async.h"
#include "screens/account/account_page_ports.h"
#include "screens/account/account_status_card_state.h"
#include "ui/route_table.h"

namespace vx {

namespace {

// The translation key of the phrase, not the phrase: what has to be typed follows the language in
// use.
constexpr auto kPhraseKey = "confirm_delete_account";

} // namespace

// The comparison is exact, so "VIP" or an empty type gives "free".
QString planBadgeKind(const QString &planType)
{
    if (planType == QLatin1String("vip") || planType == QLatin1String("regular"))
        return planType;
    return QStringLiteral("free");
}

// Roles holds references, so the services must outlive the page. The card is a QObject child and
// is deleted with it.
MyAccountPageState::MyAccountPageState(Roles roles, bool deletionEnabled, QObject *parent)
    : PageState(parent)
    , m_r(roles)
    , m_deletionEnabled(deletionEnabled)
    , m_card(new AccountStatusCardState(roles.user, roles.navigation, this))
{
}

// No signal announces the section and the property is CONSTANT, so it has to be set before the
// view binds to it.
void MyAccountPageState::setPlanSwitch(QObject *section)
{
    m_planSwitch = section;
}

void MyAccountPageState::onStart()
{
    m_card->start();
    trackConnection(connect(&m_r.user, &UserModel::changed, this, &MyAccountPageState::userChanged));
    // The model may have settled before the page opened, and then no signal would come; this call
    // handles the present state.
    userChanged();
}

void MyAccountPageState::onDispose()
{
    m_card->dispose();
}

QString MyAccountPageState::name() const
{
    const QString name = m_r.user.userName();
    return isPhoneNumber(m_r.config, name) ? stripPhoneFormatting(m_r.config, name) : name;
}

QString MyAccountPageState::greeting() const
{
    TrOptions options;
    options.params = {{QStringLiteral("username"), name()}};
    return m_r.texts.translate(QStringLiteral("user_greeting"), options);
}

// Without a user the type reads "free", which also keeps greeting and badge bindings valid after a
// sign-out.
QString MyAccountPageState::planType() const
{
    return m_r.user.user() ? m_r.user.user()->type : QStringLiteral("free");
}

QString MyAccountPageState::badgeKind() const
{
    return planBadgeKind(planType());
}

void MyAccountPageState::userChanged()
{
    if (isDisposed())
        return;
    // Emitted before the account check, so the bindings refresh on a sign-out too.
    Q_EMIT changed();
    if (m_r.user.isAccountValid()) {
        // Each state rearms the other's flag: sign-in, refresh, sign-out, refresh gives one tour
        // and one prompt.
        m_prompted = false;
        // Once per sign-in seen on the page: the user's refreshes do not ask again.
        if (!m_tourAsked) {
            m_tourAsked = true;
            m_r.dialogs.showPageTour(routeName(RouteId::Account));
        }
        return;
    }
    m_tourAsked = false;
    // A deletion in progress leads home by itself; any other sign-out asks once, after the
    // page's frame.
    if (m_deleting || m_prompted)
        return;
    m_prompted = true;
    // The state is tested again when the timer fires, as a sign-in or a deletion may have begun
    // since.
    createTimer(std::chrono::milliseconds(0), true, [this] {
        if (!m_r.user.isAccountValid() && !m_deleting)
            m_r.dialogs.promptAccountRequired(true);
    })->start();
}

void MyAccountPageState::setConfirmationText(const QString &text)
{
    if (text == m_confirmation)
        return;
    m_confirmation = text;
    Q_EMIT confirmationChanged();
}

// Case and outer spaces do not count. An empty translation never matches, or an empty field would
// pass as the phrase.
bool MyAccountPageState::phraseMatches() const
{
    const QString phrase = m_r.texts.translate(QString::fromLatin1(kPhraseKey)).trimmed().toLower();
    return !phrase.isEmpty() && m_confirmation.trimmed().toLower() == phrase;
}

void MyAccountPageState::setDeleting(bool value)
{
    if (value == m_deleting)
        return;
    m_deleting = value;
    Q_EMIT deletingChanged();
}

void MyAccountPageState::openManage()
{
    m_r.navigation.openRoute(RouteId::AccountManage, {});
}

void MyAccountPageState::openDevices()
{
    m_r.navigation.openRoute(RouteId::Unbind, {});
}

void MyAccountPageState::deleteAccount()
{
    startDetached(confirmAndDelete());
}

QCoro::Task<> MyAccountPageState::confirmAndDelete()
{
    if (m_deleting || !m_deletionEnabled)
        co_return;
    // The page can be deleted during an await; self turns null then, and members may be read only
    // after testing it.
    QPointer<MyAccountPageState> self(this);
    // Clears the phrase of an earlier attempt, which would otherwise still match when the dialog
    // opens.
    setConfirmationText(QString());
    const bool confirmed = co_await m_r.dialogs.confirmDeletion(this);
    if (!self || isDisposed())
        co_return;
    m_r.events.logEvent(QString::fromLatin1(kEventDeleteAccount), {{QStringLiteral("value"), confirmed}});
    // Tested a second time because two calls can both pass the first test while their dialogs are
    // open.
    if (!confirmed || m_deleting)
        co_return;
    // The services outlive the page: the busy popup closes and the account's clean-up runs
    // whether or not the page is still shown when the answer comes.
    AccountNotices &notices = m_r.notices;
    AccountDialogs &dialogs = m_r.dialogs;
    AccountNavigation &navigation = m_r.navigation;
    AccountFollowUp &followUp = m_r.events;
    const Translator &texts = m_r.texts;
    setDeleting(true);
    const int busy = notices.showBusy();
    const UserResult result = co_await m_r.changes.deleteAccount();
    notices.closeBusy(busy);
    if (result.ok) {
        const QString title = texts.translate(QStringLiteral("acc_deletion_success_title"));
        QCoro::Task<> closed = dialogs.showSuccess(title, QString(), true);
        co_await std::move(closed);
        navigation.goHome();
        followUp.checkForUpdateQuietly();
    } else if (!result.signedOut && !result.skipped) {
        // The server's reason is not shown.
        dialogs.showError(texts.translate(QStringLiteral("acc_deletion_error_title")),
                          texts.translate(QStringLiteral("acc_deletion_error_msg")));
    }
    if (!self)
        co_return;
    // Has to come before userChanged, which returns without asking while m_deleting is set.
    setDeleting(false);
    // Signed out by a refusal meanwhile: the page asks for an account as on any sign-out.
    if (!result.ok)
        userChanged();
}

} // namespace vx
