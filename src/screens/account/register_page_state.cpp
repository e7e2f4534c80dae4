/*
 * Runs the second step of two flows, a registration and a password set, told apart by m_purpose,
 * which the constructor fixes from the route's arguments. onStart prepares the countdown and, for
 * a registration, fetches the launch parameters and the country. submit sends the form, refreshes
 * what depends on the account, and ends in a success message, a hand-over to the sign-in page or a
 * failure notice. resend asks for a new code and is held back by the countdown. The coroutines
 * keep a QPointer to the page, which may be deleted while they wait.
 */
#include "screens/account/register_page_state.h"

#include "account/account_operations.h"
#include "ui/route_pages.h"
#include "core/async.h"
#include "core/remote_config.h"
#include "core/translation.h"
#include "screens/account/account_form.h"
#include "screens/account/account_page_ports.h"
#include "screens/account/code_request_page_state.h"
#include "screens/account/login_page_state.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace vx {

using namespace std::chrono_literals;

// Due when there was no check, the country is unknown, or the last check is over a day old. With a
// known country and a check at 1,000 ms, 86,401,000 is not yet due and 86,401,001 is. The null
// test comes first, so the optional is read only when it holds a value.
bool countryCheckDue(std::optional<qint64> lastCheckMs, bool known, qint64 nowMs)
{
    constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    return !lastCheckMs || !known || *lastCheckMs + kDayMs < nowMs;
}

RegisterPageState::RegisterPageState(AccountOperations &operations, AccountNavigation &navigation,
                                     AccountNotices &notices, AccountFollowUp &followUp, RegistrationLaunch &launch,
                                     const Translator &texts, const ConfigValues &config, QVariantMap args,
                                     QObject *parent)
    : PageState(parent)
    , m_operations(operations)
    , m_navigation(navigation)
    , m_notices(notices)
    , m_followUp(followUp)
    , m_launch(launch)
    , m_texts(texts)
    , m_config(config)
{
    m_purpose = args.value(QStringLiteral("type")).toString();
    // A missing or unknown type falls back to a registration, so m_purpose holds one of two values
    // from here on.
    if (m_purpose != QLatin1String(kPurposePassSet))
        m_purpose = QString::fromLatin1(kPurposeRegister);
    m_prev = args.value(QStringLiteral("prev")).toString();
    if (m_prev.isEmpty())
        m_prev = routeName(RouteId::Register);
    m_email = args.value(QStringLiteral("name")).toString();
    m_username = args.value(QStringLiteral("username")).toString();
    const QVariant phone = args.value(QStringLiteral("phone"));
    // An argument of another type leaves the phone map empty.
    if (phone.canConvert<PhoneNumberValue>())
        m_phone = phoneFieldValue(phone.value<PhoneNumberValue>());
    // An explicit registerType wins. Without one, a truthy isPhone gives the phone contact, then a
    // non-empty username the user name, and otherwise the email. This has to follow the reading of
    // m_username.
    m_contactType = args.value(QStringLiteral("registerType")).toString();
    if (m_contactType.isEmpty()) {
        m_contactType = QString::fromLatin1(isTruthy(args.value(QStringLiteral("isPhone"))) ? kContactPhone
                                            : m_username.isEmpty()                          ? kContactEmail
                                                                                            : kContactUsername);
    }
    m_code = digitsOf(args.value(QStringLiteral("code")).toString());
    m_referral = args.value(QStringLiteral("referral")).toString();
    // Without the contains test a missing "sub" would read as false and switch off the default of
    // true.
    if (args.contains(QStringLiteral("sub")))
        m_newsletter = args.value(QStringLiteral("sub")).toBool();
}

void RegisterPageState::onStart()
{
    // The timer is made once and kept stopped until startCountdown. A countdown of 2 takes two
    // ticks, 1 and then 0, and the second stops the timer before the view is told.
    m_countdownTimer = createTimer(1s, false, [this] {
        if (m_countdown > 0)
            --m_countdown;
        if (m_countdown <= 0)
            m_countdownTimer->stop();
        Q_EMIT countdownChanged();
    });
    m_countdownTimer->stop();
    // captchaLoading is true from construction on; this single shot ends its opening second.
    createTimer(1s, true, [this] {
        m_openingDelay = false;
        Q_EMIT captchaChanged();
    })->start();
    startDetached(m_followUp.refreshConfig());
    if (m_purpose == QLatin1String(kPurposeRegister)) {
        startDetached(takeLaunchParameters());
        // The registration sends the detected country.
        if (countryCheckDue(m_followUp.lastCountryCheck(), m_followUp.countryKnown(),
                            QDateTime::currentMSecsSinceEpoch()))
            m_followUp.detectCountry();
    }
}

QCoro::Task<> RegisterPageState::takeLaunchParameters()
{
    QPointer<RegisterPageState> self(this);
    const QMap<QString, QString> params = co_await m_launch.loadLaunchParameters();
    if (!self || isDisposed())
        co_return;
    // Values already present win: a referral from the route or typed during the wait is not
    // replaced by the launch parameter.
    if (!m_channel && params.contains(QStringLiteral("channel")))
        m_channel = params.value(QStringLiteral("channel"));
    if (params.contains(QStringLiteral("u")) && m_referral.isEmpty()) {
        m_referral = params.value(QStringLiteral("u"));
        Q_EMIT formChanged();
    }
}

void RegisterPageState::setCode(const QString &code)
{
    // Every code is a number, a user name's captcha too.
    const QString value = digitsOf(code);
    if (value == m_code)
        return;
    m_code = value;
    Q_EMIT formChanged();
}

QString RegisterPageState::copiedNotice() const
{
    TrOptions options;
    // The text parameter is filled with an empty string, so the notice does not repeat the copied
    // name.
    options.params = {{QStringLiteral("text"), QString()}};
    return m_texts.translate(QStringLiteral("clipboard_copied"), options);
}

void RegisterPageState::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    Q_EMIT formChanged();
}

void RegisterPageState::setReferral(const QString &referral)
{
    if (referral == m_referral)
        return;
    m_referral = referral;
    Q_EMIT formChanged();
}

void RegisterPageState::setNewsletter(bool value)
{
    if (value == m_newsletter)
        return;
    m_newsletter = value;
    Q_EMIT formChanged();
}

void RegisterPageState::togglePasswordVisible()
{
    m_passwordVisible = !m_passwordVisible;
    Q_EMIT formChanged();
}

void RegisterPageState::setBusy(bool value)
{
    if (value == m_busy)
        return;
    m_busy = value;
    Q_EMIT busyChanged();
}

QString RegisterPageState::captchaImage() const
{
    const QString image = m_operations.captchaImage(m_username);
    // An empty image stays an empty string instead of a bare prefix, so the view can tell that
    // there is no captcha.
    return image.isEmpty() ? QString() : QStringLiteral("data:image/png;base64,") + image;
}

// A registration uses this name both for sending the code and for signing up, so the two requests
// name the same account. A contact type that is neither phone nor user name counts as email.
QString RegisterPageState::accountName() const
{
    if (m_contactType == QLatin1String(kContactPhone))
        return phoneFieldAccountName(m_phone);
    if (m_contactType == QLatin1String(kContactUsername))
        return m_username.trimmed();
    return m_email.trimmed();
}

void RegisterPageState::submit()
{
    if (m_busy)
        return;
    // Set before the coroutine starts, so a second press returns above. runSubmit has no such test
    // of its own.
    setBusy(true);
    startDetached(runSubmit());
}

QCoro::Task<> RegisterPageState::runSubmit()
{
    QPointer<RegisterPageState> self(this);
    BusyGuard busy(this, &RegisterPageState::setBusy);
    AccountNotices &notices = m_notices;
    const Translator &texts = m_texts;
    const ConfigValues &config = m_config;
    AccountNavigation &navigation = m_navigation;
    AccountFollowUp &followUp = m_followUp;
    // Copied before the first await, because these are needed after the answer, when the page may
    // be gone.
    const QString prev = m_prev;
    const QString contactType = m_contactType;
    const bool registering = m_purpose == QLatin1String(kPurposeRegister);
    UserResult result;
    bool accountCreated = false;
    bool passwordSet = false;
    if (registering) {
        // The load begun in onStart may still be running or may have brought no channel, so it is
        // asked for again before the form is built.
        if (!m_channel) {
            const QMap<QString, QString> params = co_await m_launch.loadLaunchParameters();
            if (!self)
                co_return;
            if (params.contains(QStringLiteral("channel")))
                m_channel = params.value(QStringLiteral("channel"));
        }
        SignUpForm form{accountName(), m_password, m_code.trimmed(), m_contactType, m_referral.trimmed(),
                        m_newsletter, m_channel};
        // A deleted page does not end the work after this await: the account may exist by now, and
        // its follow-up must still run.
        const SignUpResult outcome = co_await m_operations.signUp(form);
        result = outcome.result;
        accountCreated = outcome.accountCreated;
    } else {
        // A password set names the account by the email field, whatever the contact type.
        const PasswordSetResult outcome = co_await m_operations.setPassword(m_email.trimmed(), m_code.trimmed(), m_password);
        result = outcome.result;
        passwordSet = outcome.passwordSet;
    }
    if (result.ok && result.user) {
        if (registering) {
            followUp.logEvent(QString::fromLatin1(kEventSignUp), {{QStringLiteral("method"), contactType}});
            // The node list changes with the new account.
            followUp.clearNodeSelection();
        } else {
            followUp.logEvent(QString::fromLatin1(kEventLogin),
                              {{QStringLiteral("method"), signInMethodOf(config, result.user->name, QStringLiteral(" - new pass"))}});
        }
        // Awaited before any message, so the success appears with the new account's configuration
        // and accesses already requested under its token.
        co_await followUp.refreshConfigAndAccesses(result.user->token);
        if (self)
            followUp.refreshNodes();
    }
    busy.release();
    // Neither outcome gets a message here.
    if (result.skipped || result.signedOut)
        co_return;
    if (result.ok) {
        // A configured text replaces the translated one, for registrations only.
        const QString configured = config.value(QString::fromLatin1(kRegisterSuccessMsgKey));
        const QString title = registering ? QStringLiteral("register_success_title") : QStringLiteral("pass_set_succuss_title");
        const QString message = !registering           ? texts.translate(QStringLiteral("pass_set_succuss_msg"))
                                : configured.isEmpty() ? texts.translate(QStringLiteral("register_success_msg"))
                                                       : configured;
        // The task starts when it is called, so the message is up before the pages close. Awaiting
        // it right here would keep them open until the message is dismissed.
        QCoro::Task<> closed = notices.showSuccess(title, message);
        navigation.closeThrough(prev);
        // A new account's advert comes once its welcome is closed.
        co_await std::move(closed);
        if (registering)
            followUp.showInterstitialAd(QString::fromLatin1(kSignUpAdEvent));
        co_return;
    }
    // Reached only when the result is not ok, so the account or password was stored but a later
    // step failed. A failure notice here would invite a second try.
    if (accountCreated || passwordSet) {
        // The account and its password exist: the user signs in instead of trying again.
        notices.showMessage(registering ? QStringLiteral("register_success_title") : QStringLiteral("pass_set_succuss_title"),
                            result.message);
        navigation.openRoute(RouteId::Login,
                             {{QStringLiteral("name"), registering ? accountName() : m_email.trimmed()},
                              {QStringLiteral("prev"), prev}});
        co_return;
    }
    notices.showFailure(registering ? QStringLiteral("register_failed") : QStringLiteral("pass_set_failed"), result.message);
}

void RegisterPageState::startCountdown()
{
    // A user name's captcha can be renewed after 2 seconds, a sent code after 60. The timer is
    // null until onStart has run.
    m_countdown = m_contactType == QLatin1String(kContactUsername) ? 2 : 60;
    Q_EMIT countdownChanged();
    if (m_countdownTimer)
        m_countdownTimer->start();
}

void RegisterPageState::resend()
{
    if (m_countdown > 0)
        return;
    // Started before the request, so further presses are refused while it is under way. If the
    // answer takes 3 of the 60 seconds, about 57 remain.
    startCountdown();
    startDetached(runResend());
}

QCoro::Task<> RegisterPageState::runResend()
{
    QPointer<RegisterPageState> self(this);
    m_resending = true;
    Q_EMIT captchaChanged();
    const bool isPhone = m_contactType == QLatin1String(kContactPhone);
    // The name is chosen as in runSubmit, the email for a password set and accountName otherwise,
    // so the code belongs to the account that is submitted later.
    const CodeResult result = co_await m_operations.sendVerificationCode(
        isPhone, m_contactType, m_purpose, m_purpose == QLatin1String(kPurposePassSet) ? m_email.trimmed() : accountName(), true);
    if (!self)
        co_return;
    ++m_captchaRevision;
    // Cleared before the signal, so the view reads captchaLoading as false when it fetches the new
    // image.
    m_resending = false;
    Q_EMIT captchaChanged();
    // A success leaves the countdown running, which spaces out the next request.
    if (result.ok || result.failure.signedOut)
        co_return;
    const bool overLimit = result.failure.message == QLatin1String("over limit");
    m_notices.showFailure(QStringLiteral("code_send_failed"),
                          overLimit ? m_texts.translate(QStringLiteral("code_over_limit")) : result.failure.message);
    // After "over limit" the countdown keeps running.
    if (!overLimit) {
        // Other failures drop the wait to 0, so the user can ask again at once.
        m_countdown = 0;
        if (m_countdownTimer)
            m_countdownTimer->stop();
        Q_EMIT countdownChanged();
    }
}

} // namespace vx
