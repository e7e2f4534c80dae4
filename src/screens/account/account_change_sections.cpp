/*
 * Runs the in-place editors for an account's e-mail address, phone number and password, each
 * sending its requests from a coroutine. Opening sets the editing flag; a request sets the busy
 * flag before it waits and tests it again afterwards, so an answer that finds its section closed
 * is dropped. A contact change takes two requests in order, the code and then its confirmation,
 * and success ends in the same cancel that empties the fields. The page object owns the three
 * sections, starts and disposes them with itself, and asks for an account when the user model has
 * no valid one.
 */
#include "screens/account/account_change_sections.h"

#include "account/account_changes.h"
#include "account/account_operations.h"
#include "account/user_model.h"
#include "api/validators.h"
#include "core/async.h"
#include "screens/account/account_form.h"
#include "screens/account/account_page_ports.h"

#include <QPointer>
#include <QTimer>

namespace vx {

namespace {

constexpr auto kOverLimit = "over limit";

// A refusal for too many codes reads as the app's own text.
QString sectionMessage(const Translator &texts, const QString &message)
{
    // The match is exact, case included; any other message passes through unchanged.
    return message == QLatin1String(kOverLimit) ? texts.translate(QStringLiteral("code_over_limit")) : message;
}

} // namespace

AccountSectionState::AccountSectionState(AccountSectionRoles roles, QObject *parent) : PageState(parent), m_r(roles)
{
}

void AccountSectionState::onStart()
{
    // currentValue is read from the user model, so a change there is passed on as this section's
    // own signal and the bindings read it again.
    trackConnection(connect(&m_r.user, &UserModel::changed, this, &AccountSectionState::changed));
}

void AccountSectionState::open()
{
    if (m_editing)
        return;
    m_editing = true;
    Q_EMIT changed();
}

void AccountSectionState::cancel()
{
    // Clearing the busy flag is also the sign to a waiting request that its section was closed:
    // the coroutines test it when they resume. The request itself is not stopped here.
    m_editing = false;
    m_busy = false;
    Q_EMIT changed();
}

void AccountSectionState::setBusy(bool value)
{
    if (value == m_busy)
        return;
    m_busy = value;
    Q_EMIT changed();
}

void AccountSectionState::showFailure(const QStringList &titleKeys, const QString &message)
{
    if (isDisposed())
        return;
    m_r.dialogs.showError(m_r.texts.translateFirstOf(titleKeys), message);
}

// Members are initialised in the order the header declares them, m_firstPhone before m_phone, so
// the map is copied before it is moved from.
ContactSectionState::ContactSectionState(AccountSectionRoles roles, QString type, QVariantMap phone, QObject *parent)
    : AccountSectionState(roles, parent), m_type(std::move(type)), m_firstPhone(phone), m_phone(std::move(phone))
{
}

void ContactSectionState::setContact(const QString &text)
{
    m_contact = text;
    // Until this flag is set contactError stays empty, so an untouched field shows no complaint.
    m_contactTouched = true;
    Q_EMIT fieldsChanged();
}

void ContactSectionState::setConfirmation(const QString &text)
{
    m_confirmation = text;
    m_confirmationTouched = true;
    Q_EMIT fieldsChanged();
}

void ContactSectionState::setPassword(const QString &text)
{
    m_password = text;
    Q_EMIT fieldsChanged();
}

void ContactSectionState::setCode(const QString &text)
{
    m_code = text;
    Q_EMIT fieldsChanged();
}

void ContactSectionState::setPhone(const QVariantMap &value)
{
    m_phone = value;
    Q_EMIT fieldsChanged();
}

QString ContactSectionState::contactError() const
{
    if (m_type != QLatin1String(kContactEmail) || !m_contactTouched || isEmailAddress(m_r.config, m_contact))
        return {};
    return m_r.texts.translate(QStringLiteral("email_invalid"));
}

QString ContactSectionState::confirmationError() const
{
    // The two texts are compared as typed, so a difference in case or a trailing blank already
    // counts as a mismatch.
    if (m_type != QLatin1String(kContactEmail) || !m_confirmationTouched || m_confirmation == m_contact)
        return {};
    return m_r.texts.translate(QStringLiteral("email_mismatch"));
}

QString ContactSectionState::currentValue() const
{
    const std::optional<User> &user = m_r.user.user();
    QString value;
    // No user and a user without this contact both end as an empty string, which the check below
    // turns into the "not applicable" text.
    if (user)
        value = (m_type == QLatin1String(kContactPhone) ? user->phone : user->email).value_or(QString());
    // The record reads an absent address as the text "null".
    const bool absent = value.isEmpty() || value == QLatin1String("null");
    return absent ? m_r.texts.translate(QStringLiteral("not_applicable")) : value;
}

QString ContactSectionState::newContact() const
{
    // Both requests take the contact from here. A phone value of "+8613800" goes out as "8613800",
    // an e-mail address without its outer blanks.
    if (m_type == QLatin1String(kContactPhone))
        return phoneFieldAccountName(m_phone);
    return m_contact.trimmed();
}

void ContactSectionState::startCountdown()
{
    m_countdown = kCountdownSeconds;
    // The timer is made once and used again; starting it while it runs begins a fresh second, so
    // the first tick never comes early.
    if (!m_timer)
        m_timer = createTimer(std::chrono::seconds(1), false, [this] { tickCountdown(); });
    m_timer->start();
    Q_EMIT countdownChanged();
}

void ContactSectionState::stopCountdown()
{
    // There is no timer yet when a section is cancelled before its first send.
    if (m_timer)
        m_timer->stop();
    m_countdown = 0;
    Q_EMIT countdownChanged();
}

void ContactSectionState::tickCountdown()
{
    // The guard keeps a direct call at zero from going negative. From 1 the count drops to 0 and
    // the same tick stops the timer.
    if (m_countdown > 0)
        --m_countdown;
    if (m_countdown == 0 && m_timer)
        m_timer->stop();
    Q_EMIT countdownChanged();
}

void ContactSectionState::cancel()
{
    stopCountdown();
    m_contact.clear();
    m_confirmation.clear();
    m_password.clear();
    m_code.clear();
    // The country stays; its number goes.
    m_phone = phoneFieldValue(PhoneNumberValue{QString(), m_phone.value(QStringLiteral("dialCode")).toString(),
                                               m_phone.value(QStringLiteral("isoCode")).toString()});
    m_contactTouched = false;
    m_confirmationTouched = false;
    // Without a sent code runConfirm returns at once, so a reopened section has to send again
    // first. The flag is announced by changed, which the base class emits below, and so must be
    // reset before that call.
    m_codeSent = false;
    Q_EMIT fieldsChanged();
    AccountSectionState::cancel();
}

void ContactSectionState::sendCode()
{
    startDetached(runSend());
}

void ContactSectionState::confirm()
{
    startDetached(runConfirm());
}

QCoro::Task<> ContactSectionState::runSend()
{
    if (m_busy || !m_editing)
        co_return;
    // The guarded pointer lives in the coroutine's frame and can be tested after the wait even if
    // the section was deleted; only then may members be read.
    QPointer<ContactSectionState> self(this);
    // The countdown starts with the request, not with its answer, which is why most failures below
    // have to stop it again.
    startCountdown();
    setBusy(true);
    const bool email = m_type == QLatin1String(kContactEmail);
    const UserResult result = co_await m_r.changes.sendContactCode(newContact(), m_type, m_password.trimmed(),
                                                                   email ? m_confirmation.trimmed() : QString());
    // A section closed or gone meanwhile takes no answer.
    if (!self || isDisposed() || !m_busy)
        co_return;
    setBusy(false);
    if (result.ok) {
        // The flag and changed come before codeFieldDue, so the view already knows of the sent
        // code when it is asked to move the focus.
        m_codeSent = true;
        Q_EMIT changed();
        Q_EMIT codeFieldDue();
        co_return;
    }
    const bool overLimit = result.message == QLatin1String(kOverLimit);
    // After too many codes the countdown goes on; after any other failure a new one may go at once.
    if (!overLimit)
        stopCountdown();
    // A result marked signedOut or skipped opens no error dialog here.
    if (!result.signedOut && !result.skipped)
        showFailure({QStringLiteral("code_send_failed")}, sectionMessage(m_r.texts, result.message));
}

QCoro::Task<> ContactSectionState::runConfirm()
{
    if (m_busy || !m_codeSent)
        co_return;
    QPointer<ContactSectionState> self(this);
    setBusy(true);
    const UserResult result =
        co_await m_r.changes.confirmContactChange(m_code.trimmed(), newContact(), m_type, m_password.trimmed());
    if (!self || isDisposed() || !m_busy)
        co_return;
    // Also when another account operation held the user: the buttons work again.
    setBusy(false);
    if (result.ok) {
        // Empties and closes the editor before the dialog shows. m_type survives this, so the text
        // keys can still be built from it: "email" gives "email_update_success_title", with the
        // general key second.
        cancel();
        TrOptions none;
        none.defaultText = QStringLiteral("");
        // The dialog is not awaited, so this coroutine ends while it may still be open.
        startDetached(m_r.dialogs.showSuccess(
            m_r.texts.translateFirstOf({m_type + QStringLiteral("_update_success_title"), QStringLiteral("update_success_title")}),
            m_r.texts.translateFirstOf({m_type + QStringLiteral("_update_success_msg"), QStringLiteral("update_success_msg")},
                                       none),
            false));
        co_return;
    }
    if (!result.signedOut && !result.skipped)
        showFailure({m_type + QStringLiteral("_update_failed_title"), QStringLiteral("update_failed_title")},
                    sectionMessage(m_r.texts, result.message));
}

PasswordSectionState::PasswordSectionState(AccountSectionRoles roles, QObject *parent)
    : AccountSectionState(roles, parent)
{
}

void PasswordSectionState::setCurrentPassword(const QString &text)
{
    m_current = text;
    Q_EMIT fieldsChanged();
}

void PasswordSectionState::setNewPassword(const QString &text)
{
    m_new = text;
    Q_EMIT fieldsChanged();
}

void PasswordSectionState::cancel()
{
    m_current.clear();
    m_new.clear();
    Q_EMIT fieldsChanged();
    AccountSectionState::cancel();
}

void PasswordSectionState::submit()
{
    startDetached(runSubmit());
}

QCoro::Task<> PasswordSectionState::runSubmit()
{
    if (m_busy || !m_editing)
        co_return;
    QPointer<PasswordSectionState> self(this);
    setBusy(true);
    // Exactly as typed: a password may begin or end with a blank.
    const UserResult result = co_await m_r.changes.changePassword(m_new, m_current);
    if (!self || isDisposed() || !m_busy)
        co_return;
    setBusy(false);
    if (result.ok) {
        // Both passwords are cleared from the fields as soon as the change has succeeded; after a
        // failure they stay for another try.
        cancel();
        TrOptions none;
        none.defaultText = QStringLiteral("");
        startDetached(m_r.dialogs.showSuccess(
            m_r.texts.translateFirstOf({QStringLiteral("password_update_success_title"), QStringLiteral("update_success_title")}),
            m_r.texts.translateFirstOf({QStringLiteral("password_update_success_msg"), QStringLiteral("update_success_msg")},
                                       none),
            false));
        co_return;
    }
    if (!result.signedOut && !result.skipped)
        showFailure({QStringLiteral("password_update_failed_title"), QStringLiteral("update_failed_title")},
                    result.message);
}

// The sections are children of the page and are deleted with it. Each gets its own copy of the
// roles, whose references must outlive them.
AccountManagePageState::AccountManagePageState(AccountSectionRoles roles, QVariantMap firstPhone, QObject *parent)
    : PageState(parent)
    , m_r(roles)
    , m_email(new ContactSectionState(roles, QString::fromLatin1(kContactEmail), {}, this))
    , m_phone(new ContactSectionState(roles, QString::fromLatin1(kContactPhone), std::move(firstPhone), this))
    , m_password(new PasswordSectionState(roles, this))
{
}

void AccountManagePageState::onStart()
{
    for (PageState *section : std::initializer_list<PageState *>{m_email, m_phone, m_password})
        section->start();
    trackConnection(connect(&m_r.user, &UserModel::changed, this, &AccountManagePageState::userChanged));
    // The signal reports only later changes, so the state at the start is checked by hand.
    userChanged();
}

void AccountManagePageState::onDispose()
{
    for (PageState *section : std::initializer_list<PageState *>{m_email, m_phone, m_password})
        section->dispose();
}

// Prompts once for each stretch without a valid account: signed out, changed again, signed in and
// signed out gives two prompts, not three.
void AccountManagePageState::userChanged()
{
    if (isDisposed())
        return;
    if (m_r.user.isAccountValid()) {
        m_prompted = false;
        return;
    }
    if (m_prompted)
        return;
    m_prompted = true;
    // The prompt waits for the event loop and checks again, so an account that has become valid by
    // then is not asked for.
    createTimer(std::chrono::milliseconds(0), true, [this] {
        if (!m_r.user.isAccountValid())
            m_r.dialogs.promptAccountRequired(true);
    })->start();
}

} // namespace vx
