/*
 * Takes one contact, asks for a verification code to be sent to it and opens the register page
 * with what was entered. The constructor settles the purpose first and then the contact type,
 * since the offered types depend on the purpose; onStart refreshes the configuration, which can
 * withdraw the chosen type again. The setters raise m_edited, and submit reads it together with
 * m_sentName to choose between a new request and going straight on. The coroutines hold a QPointer
 * and test it after waiting, because the page can be destroyed in the meantime.
 */
#include "screens/account/code_request_page_state.h"

#include "account/account_operations.h"
#include "ui/route_pages.h"
#include "core/async.h"
#include "core/remote_config.h"
#include "screens/account/account_form.h"
#include "screens/account/account_page_ports.h"
#include "screens/account/login_page_state.h"

#include <QPointer>

namespace vx {

CodeRequestPageState::CodeRequestPageState(AccountOperations &operations, AccountNavigation &navigation,
                                           AccountNotices &notices, AccountFollowUp &followUp,
                                           const ConfigValues &config, QVariantMap args, QObject *parent)
    : PageState(parent)
    , m_operations(operations)
    , m_navigation(navigation)
    , m_notices(notices)
    , m_followUp(followUp)
    , m_config(config)
{
    // A missing or unknown "type" counts as registration, so m_purpose holds one of two values and
    // the comparisons below need no third case.
    m_purpose = args.value(QStringLiteral("type")).toString();
    if (m_purpose != QLatin1String(kPurposePassSet))
        m_purpose = QString::fromLatin1(kPurposeRegister);
    // The page names its own route when the caller gave none, so the register page gets a usable
    // "prev" and openLogin doesn't take the caller for the sign-in page.
    m_prev = args.value(QStringLiteral("prev")).toString();
    if (m_prev.isEmpty())
        m_prev = routeName(RouteId::Code);
    m_email = args.value(QStringLiteral("name")).toString();
    const QVariant phone = args.value(QStringLiteral("phone"));
    // An absent argument is an invalid QVariant that can't be converted, which leaves m_phone an
    // empty map.
    if (phone.canConvert<PhoneNumberValue>())
        m_phone = phoneFieldValue(phone.value<PhoneNumberValue>());
    // Without a word from the route, the configured way of registering decides.
    const bool isPhone = args.contains(QStringLiteral("isPhone"))
                             ? isTruthy(args.value(QStringLiteral("isPhone")))
                             : m_config.value(QString::fromLatin1(kDefaultRegisterMethodKey)) == QLatin1String("phone");
    // Asking contactTypes() here needs m_purpose already set. A password reset opened with
    // "isPhone" true still starts on e-mail, because only e-mail is offered for that purpose.
    m_contactType = QString::fromLatin1(isPhone && contactTypes().contains(QLatin1String(kContactPhone)) ? kContactPhone
                                                                                                         : kContactEmail);
}

QStringList CodeRequestPageState::contactTypes() const
{
    // E-mail is offered whatever the purpose and configuration, which makes it a valid fallback
    // for a type that is withdrawn.
    QStringList types{QString::fromLatin1(kContactEmail)};
    // Phone numbers and user names are for new accounts only.
    if (m_purpose != QLatin1String(kPurposeRegister))
        return types;
    if (isTruthy(m_config.value(QString::fromLatin1(kPhoneRegisterStatusKey))))
        types << QString::fromLatin1(kContactPhone);
    if (isTruthy(m_config.value(QString::fromLatin1(kUsernameRegisterStatusKey))))
        types << QString::fromLatin1(kContactUsername);
    return types;
}

void CodeRequestPageState::onStart()
{
    if (contactTypes().contains(QLatin1String(kContactUsername)))
        startDetached(loadSuggestions());
    startDetached(refreshConfiguration());
}

QCoro::Task<> CodeRequestPageState::refreshConfiguration()
{
    QPointer<CodeRequestPageState> self(this);
    // Taken before the wait so that suggestions load once: if user names were offered already,
    // onStart has started that load; if the refresh turns them on, the load starts at the end of
    // this method.
    const bool hadUsernames = contactTypes().contains(QLatin1String(kContactUsername));
    co_await m_followUp.refreshConfig();
    if (!self || isDisposed())
        co_return;
    const QStringList types = contactTypes();
    Q_EMIT contactTypesChanged();
    // A contact type the configuration no longer offers falls back to e-mail.
    if (!types.contains(m_contactType)) {
        m_contactType = QString::fromLatin1(kContactEmail);
        // A code sent to the former contact doesn't count for the new type, so the next submit
        // must request another.
        m_edited = true;
        Q_EMIT contactTypeChanged();
        Q_EMIT inputChanged();
    }
    if (!hadUsernames && types.contains(QLatin1String(kContactUsername)))
        startDetached(loadSuggestions());
}

void CodeRequestPageState::setContactType(const QString &type)
{
    // Writing the current value back must not raise m_edited, or submit would request a second
    // code for unchanged input. The other setters compare first for the same reason.
    if (type == m_contactType || !contactTypes().contains(type))
        return;
    m_contactType = type;
    m_edited = true;
    Q_EMIT contactTypeChanged();
    // The main button's label follows the contact type.
    Q_EMIT inputChanged();
}

void CodeRequestPageState::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    m_edited = true;
    Q_EMIT inputChanged();
}

void CodeRequestPageState::setPhone(const QVariantMap &phone)
{
    if (phone == m_phone)
        return;
    m_phone = phone;
    m_edited = true;
    Q_EMIT inputChanged();
}

void CodeRequestPageState::setUsername(const QString &username)
{
    // Lowering the case before comparing means that "Anna" typed over "anna" is no edit.
    const QString lower = username.toLower();
    if (lower == m_username)
        return;
    m_username = lower;
    m_edited = true;
    Q_EMIT inputChanged();
}

void CodeRequestPageState::setSuggestionIndex(int index)
{
    // Only the upper end is refused: with three suggestions, 3 is ignored while -1 passes and
    // selects the custom field.
    if (index == m_suggestionIndex || index >= m_suggestions.size())
        return;
    m_suggestionIndex = index;
    m_edited = true;
    Q_EMIT suggestionsChanged();
}

void CodeRequestPageState::setBusy(bool value)
{
    if (value == m_busy)
        return;
    m_busy = value;
    Q_EMIT busyChanged();
}

QCoro::Task<> CodeRequestPageState::loadSuggestions()
{
    QPointer<CodeRequestPageState> self(this);
    const SuggestionResult result = co_await m_operations.suggestUsernames();
    if (!self || isDisposed())
        co_return;
    // Without suggestions the custom field shows.
    m_suggestions = result.names;
    // The first suggestion is chosen in advance; with none, -1 makes accountName() read the typed
    // user name.
    m_suggestionIndex = m_suggestions.isEmpty() ? -1 : 0;
    Q_EMIT suggestionsChanged();
}

QString CodeRequestPageState::accountName() const
{
    // The contact type picks the input, so text entered for another type is kept but has no effect
    // until its type is chosen again.
    if (m_contactType == QLatin1String(kContactPhone))
        return phoneFieldAccountName(m_phone);
    if (m_contactType == QLatin1String(kContactUsername))
        return m_suggestionIndex >= 0 ? m_suggestions.value(m_suggestionIndex) : m_username.trimmed();
    return m_email.trimmed();
}

QString CodeRequestPageState::submitLabelKey() const
{
    // The same test as in submit(), so the label says "next_step" exactly when pressing the button
    // would skip the request for a contact that has its code.
    const bool codeSent = !m_edited && !m_sentName.isEmpty();
    return codeSent || m_contactType == QLatin1String(kContactUsername) ? QStringLiteral("next_step")
                                                                        : QStringLiteral("code_send");
}

void CodeRequestPageState::openLogin()
{
    if (routeNamed(m_prev) == RouteId::Login) {
        m_navigation.back();
        return;
    }
    m_navigation.openRoute(RouteId::Login, {{QStringLiteral("prev"), routeName(RouteId::Code)}});
}

void CodeRequestPageState::submit()
{
    if (m_busy)
        return;
    // A code already sent for the unchanged input leads straight on.
    if (!m_edited && !m_sentName.isEmpty()) {
        openRegister();
        return;
    }
    // Raised before the coroutine starts, so a second press returns at the check above while the
    // request runs.
    setBusy(true);
    startDetached(runSubmit());
}

QCoro::Task<> CodeRequestPageState::runSubmit()
{
    QPointer<CodeRequestPageState> self(this);
    BusyGuard busy(this, &CodeRequestPageState::setBusy);
    // Read before the wait, so m_sentName later records the name the code was requested for.
    const QString name = accountName();
    const bool isPhone = m_contactType == QLatin1String(kContactPhone);
    const CodeResult result = co_await m_operations.sendVerificationCode(isPhone, m_contactType, m_purpose, name);
    if (!self)
        co_return;
    busy.release();
    // "over limit": a code was sent recently; the user goes on and enters it.
    if (result.ok || result.failure.message == QLatin1String("over limit")) {
        // These two fields together mean "code sent"; the signal after them updates the label, and
        // openRegister() reads m_sentName, so it has to be set first.
        m_sentName = name;
        m_edited = false;
        Q_EMIT inputChanged();
        openRegister();
        co_return;
    }
    // With an empty name submit() can't take its shortcut, and the next press sends a new request.
    m_sentName.clear();
    Q_EMIT inputChanged();
    if (!result.failure.signedOut)
        m_notices.showFailure(QStringLiteral("code_send_failed"), result.failure.message);
}

void CodeRequestPageState::openRegister()
{
    // The contact goes under one key according to its type. For the user name "anna" the arguments
    // hold "username" = "anna" and "isPhone" = false, with neither "name" nor "phone".
    const bool isPhone = m_contactType == QLatin1String(kContactPhone);
    QVariantMap args{{QStringLiteral("type"), m_purpose},
                     {QStringLiteral("registerType"), m_contactType},
                     {QStringLiteral("prev"), m_prev},
                     {QStringLiteral("isPhone"), isPhone}};
    if (m_contactType == QLatin1String(kContactUsername))
        args.insert(QStringLiteral("username"), m_sentName);
    else if (!isPhone)
        args.insert(QStringLiteral("name"), m_sentName);
    if (isPhone) {
        // The field's map is turned back into a PhoneNumberValue, the same type this page's
        // constructor accepts under "phone".
        args.insert(QStringLiteral("phone"),
                    QVariant::fromValue(PhoneNumberValue{m_phone.value(QStringLiteral("phone")).toString(),
                                                         m_phone.value(QStringLiteral("dialCode")).toString(),
                                                         m_phone.value(QStringLiteral("isoCode")).toString()}));
    }
    m_navigation.openRoute(RouteId::Register, args);
}

} // namespace vx
