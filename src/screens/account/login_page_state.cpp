/*
 * Signs the user in with a name and password that were typed, saved or passed by the route.
 * onStart fills the fields from the saved credentials; submit runs a device check, after which the
 * sign-in either goes on directly or waits for the devices page to call back with the token to
 * give up. Both ways end in loginWithDevice, which reads the name and password held by this page
 * at that moment. m_savedPasswordMode marks a password that was filled in, which can be replaced
 * but not edited or revealed.
 */
#include "screens/account/login_page_state.h"

#include "account/account_operations.h"
#include "api/validators.h"
#include "ui/route_pages.h"
#include "core/async.h"
#include "core/translation.h"
#include "screens/account/account_page_ports.h"

#include <QJsonArray>

namespace vx {

namespace {

// The devices page signs in through the page that sent it, while that page still exists.
QCoro::Task<> loginThrough(QPointer<LoginPageState> page, std::optional<QString> tokenId)
{
    // If the sign-in page is gone, the task ends without signing in.
    if (page)
        co_await page->loginWithDevice(std::move(tokenId));
}

} // namespace

QString signInMethodOf(const ConfigValues &config, const std::optional<QString> &name, const QString &suffix)
{
    const QString text = name.value_or(QString());
    // E-mail is tested first, so text that passes both tests counts as "email". The suffix is
    // added to "unknown" as well.
    const QString method = isEmailAddress(config, text)  ? QStringLiteral("email")
                           : isPhoneNumber(config, text) ? QStringLiteral("phone")
                                                 : QStringLiteral("unknown");
    return method + suffix;
}

LoginPageState::LoginPageState(AccountOperations &operations, AccountNavigation &navigation, AccountNotices &notices,
                               AccountFollowUp &followUp, const Translator &texts, const ConfigValues &config,
                               QVariantMap args, QObject *parent)
    : PageState(parent)
    , m_operations(operations)
    , m_navigation(navigation)
    , m_notices(notices)
    , m_followUp(followUp)
    , m_texts(texts)
    , m_config(config)
    , m_args(std::move(args))
{
    // The route name handed to closeThrough after a sign-in; openRegistration also uses it to
    // decide whether to go back.
    m_prev = m_args.value(QStringLiteral("prev")).toString();
    if (m_prev.isEmpty())
        m_prev = routeName(RouteId::Login);
}

LoginPageState::~LoginPageState() = default;

void LoginPageState::onStart()
{
    startDetached(restoreSavedCredentials());
    startDetached(m_followUp.refreshConfig());
}

void LoginPageState::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

void LoginPageState::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    // Any change to a filled-in password empties the field, so no part of it can be kept and
    // edited: shortening "abcd" to "abc" leaves nothing. New text that should replace it comes
    // through typeOverSavedPassword.
    if (m_savedPasswordMode) {
        m_savedPasswordMode = false;
        m_savedPassword.clear();
        m_password.clear();
    } else {
        m_password = password;
    }
    Q_EMIT passwordChanged();
}

void LoginPageState::typeOverSavedPassword(const QString &text)
{
    // Empty text is no replacement, so the saved password stays in place.
    if (!m_savedPasswordMode || text.isEmpty())
        return;
    m_savedPasswordMode = false;
    m_savedPassword.clear();
    m_password = text;
    Q_EMIT passwordChanged();
}

void LoginPageState::togglePasswordVisible()
{
    // A filled-in password stays hidden; the switch works again once it has been cleared or typed
    // over.
    if (m_savedPasswordMode)
        return;
    m_passwordVisible = !m_passwordVisible;
    Q_EMIT passwordVisibleChanged();
}

void LoginPageState::setSubmitting(bool value)
{
    if (value == m_submitting)
        return;
    m_submitting = value;
    Q_EMIT submittingChanged();
}

QCoro::Task<> LoginPageState::restoreSavedCredentials()
{
    QPointer<LoginPageState> self(this);
    const SavedSignIn saved = co_await m_operations.memory().read();
    if (!self || isDisposed())
        co_return;
    const QString argName = m_args.value(QStringLiteral("name")).toString();
    const QString argPassword = m_args.value(QStringLiteral("password")).toString();
    // Each route argument takes precedence over its saved counterpart on its own, so a route that
    // passes only a name still gets the saved password.
    m_savedPassword = !argPassword.isEmpty() ? argPassword : saved.password;
    setName(!argName.isEmpty() ? argName : saved.name);
    // Assigned directly, because setPassword would clear the value if the page were already in
    // saved-password mode. The signals follow once value, mode and visibility agree.
    m_password = m_savedPassword;
    m_savedPasswordMode = !m_savedPassword.isEmpty();
    if (m_savedPasswordMode)
        m_passwordVisible = false;
    Q_EMIT passwordChanged();
    Q_EMIT passwordVisibleChanged();
    // The name is checked first, so a password without a name still puts the focus on "account".
    // With both present it goes to "button", with only a name to "password".
    m_focusTarget = m_name.isEmpty() ? QStringLiteral("account")
                    : !m_password.isEmpty() ? QStringLiteral("button")
                                            : QStringLiteral("password");
    Q_EMIT focusTargetChanged();
}

void LoginPageState::submit()
{
    if (m_submitting)
        return;
    // Raised before the coroutine starts, so a second press is ignored during the device check
    // too.
    setSubmitting(true);
    startDetached(runSubmit());
}

QCoro::Task<> LoginPageState::runSubmit()
{
    QPointer<LoginPageState> self(this);
    BusyGuard submitting(this, &LoginPageState::setSubmitting);
    // Only the name is trimmed; the password is passed exactly as entered, since spaces can belong
    // to it.
    const DeviceCheckResult check = co_await m_operations.checkDeviceLimit(m_name.trimmed(), m_password);
    if (!self)
        co_return;
    if (!check.ok) {
        submitting.release();
        showFailure(check.failure);
        co_return;
    }
    // Only the name is compared: the password is remembered after the sign-in succeeds.
    const SavedSignIn saved = co_await m_operations.memory().read();
    if (!self)
        co_return;
    // A different name counts as a change of account. The comparison has to come before the
    // sign-in, while the memory still holds the earlier name.
    if (saved.name != rememberedName(m_config, m_name))
        m_followUp.showHomeNoticesAgain();
    // Tokens in the result mean that one device must make room first, so the sign-in stops here
    // and continues when the user picks a row.
    if (!check.tokens.isEmpty()) {
        submitting.release();
        // The lambda holds a QPointer instead of this, so the devices page may keep it longer than
        // this page lives. It is stored as a DeviceLoginCallback because the devices page compares
        // the exact type and would ignore a variant holding the bare lambda.
        const DeviceLoginCallback login = [self](std::optional<QString> tokenId) {
            return loginThrough(self, std::move(tokenId));
        };
        m_navigation.openRoute(RouteId::Unbind,
                               {{QStringLiteral("tokens"), check.tokens.toVariantList()},
                                {QStringLiteral("login"), QVariant::fromValue(login)}});
        co_return;
    }
    co_await loginWithDevice(std::nullopt);
}

QCoro::Task<> LoginPageState::loginWithDevice(std::optional<QString> tokenId)
{
    QPointer<LoginPageState> self(this);
    BusyGuard submitting(this, &LoginPageState::setSubmitting);
    // Local references, because the steps after the wait run before the page is checked: a sign-in
    // that succeeded still gets its follow-up when the page has been destroyed.
    AccountNotices &notices = m_notices;
    AccountFollowUp &followUp = m_followUp;
    const ConfigValues &config = m_config;
    // Only a call with a token id, which comes from the devices page, needs the popup; a direct
    // sign-in already shows its progress through submitting. -1 means that none was opened.
    const int busy = tokenId ? notices.showBusy() : -1;
    const UserResult result = co_await m_operations.signIn(m_name.trimmed(), m_password, tokenId);
    if (result.ok && result.user) {
        // The new account's configuration and accesses are in place before the page closes.
        QCoro::Task<> refreshed = followUp.refreshConfigAndAccesses(result.user->token);
        followUp.logEvent(QString::fromLatin1(kEventLogin), {{QStringLiteral("method"), signInMethodOf(config, result.user->name)}});
        co_await std::move(refreshed);
    }
    // Closed after failures as well, and before the page check, so the popup can't outlive the
    // sign-in.
    if (busy >= 0)
        notices.closeBusy(busy);
    if (result.ok)
        followUp.showInterstitialAd(QString::fromLatin1(kLoginAdEvent));
    // Members may be used only from here on.
    if (!self)
        co_return;
    submitting.release();
    if (result.ok) {
        followUp.refreshNodes();
        // Sent before navigation closes pages, while this one is still there to signal.
        Q_EMIT signedIn();
        m_navigation.closeThrough(m_prev);
        co_return;
    }
    if (!result.skipped)
        showFailure(result);
}

void LoginPageState::showFailure(const UserResult &result)
{
    // A refusal that ended the session has its own popup.
    if (result.signedOut)
        return;
    m_notices.showFailure(QStringLiteral("login_failed"), result.message);
}

void LoginPageState::openPasswordRecovery()
{
    // The typed name fills the code page's e-mail field, and "prev" lets its way to the sign-in
    // page come back here instead of opening another.
    m_navigation.openRoute(RouteId::Code, {{QStringLiteral("type"), QStringLiteral("pass_set")},
                                                             {QStringLiteral("name"), m_name.trimmed()},
                                                             {QStringLiteral("prev"), routeName(RouteId::Login)}});
}

void LoginPageState::openRegistration()
{
    // Coming from the code page, going back avoids a second one on the stack.
    if (routeNamed(m_prev) == RouteId::Code) {
        m_navigation.back();
        return;
    }
    m_navigation.openRoute(RouteId::Code, {{QStringLiteral("type"), QStringLiteral("register")},
                                                             {QStringLiteral("prev"), routeName(RouteId::Login)}});
}

void LoginPageState::showAccountRecovery()
{
    m_notices.showMessage(QStringLiteral("username_recovery"), m_texts.translate(QStringLiteral("username_recovery_msg")));
}

} // namespace vx
