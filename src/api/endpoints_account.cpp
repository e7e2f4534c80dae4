/*
 * Carries out the account calls of the API client, from token lookup and sign-in to sign-up,
 * verification codes, contact changes and password changes. A typical call brings the name into
 * its account form, rejects bad input before sending, dispatches an ordered body and maps a
 * refusal to translated text through phrase rows. Sign-up and setting a password by code both end
 * in requestSignIn, and report a failure of that last step with an exception of their own. All
 * checks run inside coroutines, so callers meet a rejection when they await the task.
 */
#include "api/api_client.h"
#include "api/host_state.h"

#include "api/api_exception.h"
#include "api/endpoint_support.h"
#include "core/app_statics.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "api/country_settings.h"
#include "platform/device_identity.h"
#include "api/validators.h"

namespace vx {

using namespace endpoint;

namespace {


// Both bounds are inclusive and count UTF-16 units, for account names and passwords alike: 6 and
// 32 pass, 5 and 33 do not.
constexpr qsizetype kMinLength = 6;
constexpr qsizetype kMaxLength = 32;
// Longer source and channel texts are cut to this many characters and still sent, not rejected.
constexpr qsizetype kSourceFieldLimit = 200;

// The type goes into the request's "type" field and also prefixes the translation keys, so both
// must come from the same phoneForm call.
struct AccountName
{
    QString name;
    QString type;
};

// A phone number travels in its one account form, anything else unchanged.
AccountName phoneForm(const ConfigValues &config, const QString &name)
{
    // Whatever is not recognised as a phone number is typed "email", even a text without an @
    // sign. No address check happens here.
    if (isPhoneNumber(config, name))
        return {phoneAccountName(config, name), QStringLiteral("phone")};
    return {name, QStringLiteral("email")};
}

// A phone contact of a typed request (registration, contact change) comes from the phone
// field, which always knows the country: its international number, with or without the plus.
QString contactName(const ConfigValues &config, const QString &name, const QString &type)
{
    // The caller's type decides first, so an email is never rewritten. A phone text that is not
    // recognised as a number goes back unchanged, for the caller's checks to judge.
    if (type != QLatin1String("phone") || !isPhoneNumber(config, name))
        return name;
    // The plus is added after trimming, or a leading space would hide one already there. "4912345"
    // and "+4912345" thus both reach phoneAccountName as "+4912345".
    const QString trimmed = name.trimmed();
    return phoneAccountName(config, trimmed.startsWith(QLatin1Char('+')) ? trimmed : QLatin1Char('+') + trimmed);
}

// Requests that carry a password go as a POST body in every API mode, never in a URL.
void postCredentials(DispatchOptions &options)
{
    // Fills in only an empty kind, so a kind chosen earlier by the caller is kept.
    if (options.kind.isEmpty())
        options.kind = QStringLiteral("post");
}

bool outsideLength(const QString &text)
{
    return text.size() < kMinLength || text.size() > kMaxLength;
}

bool isNumericCode(const QString &code)
{
    // The whole text must parse as a decimal 64-bit integer: "0421" passes, while "12a4", an empty
    // text and a number too large for the type fail. The code itself is sent as text, so its
    // leading zeros survive.
    bool ok = false;
    code.toLongLong(&ok);
    return ok;
}

// Takes pointers so that no text is copied into the list; they are used only during the call. A
// text of blanks does not count as empty.
bool anyEmpty(std::initializer_list<const QString *> texts)
{
    for (const QString *text : texts) {
        if (text->isEmpty())
            return true;
    }
    return false;
}

bool anyInvalid(const ConfigValues &config, std::initializer_list<const QString *> texts)
{
    // An optional field may be listed too, as requestSignUp does with the invitation code, which
    // it never requires.
    for (const QString *text : texts) {
        if (isInvalidInput(config, *text))
            return true;
    }
    return false;
}

[[noreturn]] void rejectInvalidCharacter(const Translator &texts)
{
    rejectInput(texts, {trKey("invalid_character")});
}

// Keys of a typed list: the account type joined to the suffix, then the general key.
QStringList typed(const QString &type, const char *suffix, const char *general)
{
    // For example, type "phone" with "_exist" and "account_exist" gives "phone_exist", then
    // "account_exist". The general key supplies the text for a type that has no translation of its
    // own.
    return {type + QLatin1String(suffix), QString::fromLatin1(general)};
}

// Shared by the calls that look an account up. The phrases are compared exactly, so a changed
// letter stops a row from matching.
const QStringList notFoundPhrases{QStringLiteral("not found"), QStringLiteral("not found email"), QStringLiteral("not found phone")};
const QStringList timeoutPhrases{QStringLiteral("email server timeout"), QStringLiteral("phone server timeout"), QStringLiteral("sms server timeout"),
                                 QStringLiteral("server timeout"), QStringLiteral("timeout")};

// An unknown account and a wrong password share one row, so the user gets the same text for both.
QList<ReasonRow> credentialRows(const QString &type)
{
    return {{{QStringLiteral("not found"), QStringLiteral("not found email"), QStringLiteral("not found phone"), QStringLiteral("invalid user or password")},
             typed(type, "_login_credential_invalid", trKey("login_credential_invalid"))}};
}

// Used by both steps of a contact change; each step adds its own rows to the returned list. Keep
// "already exsited" spelled this way, because mappedReason compares it letter by letter.
QList<ReasonRow> contactRows(const QString &type)
{
    return {{{QStringLiteral("already exsited")}, typed(type, "_exist", trKey("account_exist"))},
            {notFoundPhrases, typed(type, "_not_found", trKey("account_not_found"))},
            {{QStringLiteral("invalid email"), QStringLiteral("invalid phone")}, typed(type, "_not_accepted", trKey("account_not_accepted"))},
            {{QStringLiteral("invalid password")}, {trKey("password_invalid")}}};
}

// Completes the answer's token map with the request's token.
QJsonObject withToken(const Translator &texts, QJsonObject payload, const QString &token)
{
    const QJsonValue tokenValue = payload.value(QLatin1String("token"));
    // The token entry must be an object even when its inner token is absent; otherwise there is
    // nothing to complete and the call fails as malformed.
    if (!tokenValue.isObject())
        raiseMalformed(texts);
    QJsonObject tokenMap = tokenValue.toObject();
    const QJsonValue current = tokenMap.value(QLatin1String("token"));
    // A non-empty token in the answer wins over the request's. Only a missing, empty or non-string
    // one is replaced.
    if (!current.isString() || current.toString().isEmpty()) {
        tokenMap.insert(QStringLiteral("token"), token);
        // toObject gave a copy, so the changed map has to be put back into the payload.
        payload.insert(QStringLiteral("token"), tokenMap);
    }
    return payload;
}

} // namespace

QCoro::Task<User> ApiClient::fetchUser(QString token, bool devices, bool used, std::optional<QString> node)
{
    OrderedJson body{{QStringLiteral("token"), token}};
    // The optional fields are left out when not wanted, rather than sent as false or null.
    if (devices)
        body.insert(QStringLiteral("devices"), true);
    if (used)
        body.insert(QStringLiteral("used"), true);
    if (node)
        body.insert(QStringLiteral("node"), *node);
    DispatchOptions options;
    options.params = body;
    const QVariantMap answer =
        co_await dispatchApiRequest(pathFor(QStringLiteral("/api/v3/user/get"), QStringLiteral("/light/dispatch/v2?cmd=status")), options);
    const QJsonObject payload = answerPayload(m_texts, answer);
    // A status other than "ok" does not always end the call, so okPayload cannot be used here. The
    // uid is judged first, then the reason.
    if (!statusOk(payload)) {
        // The uid may arrive as a number or as text, and valueText brings both to one form. A
        // missing "user" object ends up as an empty text.
        const QJsonValue uid = payload.value(QLatin1String("user")).toObject().value(QLatin1String("uid"));
        const QString uidText = uid.isUndefined() || uid.isNull() ? QString() : valueText(uid);
        // Without a uid, or with 0, the answer names no account, whatever reason it gives. The
        // message is a fixed text and is not translated.
        if (uidText.isEmpty() || uidText == QLatin1String("0"))
            throw MessageError(QStringLiteral("invalid token"));
        const auto reason = reasonOf(payload);
        // These two refusals still describe a known account, so its data is returned. With uid 42,
        // "not flow" yields a User, while another reason or none at all raises the refusal, since
        // an empty optional differs from both texts.
        if (reason != QStringLiteral("not time") && reason != QStringLiteral("not flow"))
            raiseRefusal(m_texts, payload);
    }
    // The token map is completed first, so the User gets the request's token when the answer
    // leaves it out.
    co_return userFromApiData(withToken(m_texts, payload, token));
}

QCoro::Task<> ApiClient::requestAccountDeletion(QString token, QString uid)
{
    DispatchOptions options;
    options.params = OrderedJson{{QStringLiteral("uid"), uid}, {QStringLiteral("token"), token}};
    const QVariantMap answer =
        co_await dispatchApiRequest(pathFor(QStringLiteral("/api/v3/user/delete"), QStringLiteral("/api/app/user/delete")), options);
    // Only an explicit "ok" deletes: anything else must not read as a deleted account.
    okPayload(m_texts, answer);
}

QCoro::Task<QJsonArray> ApiClient::requestDeviceLimitCheck(QString name, QString password)
{
    // Worked out before the checks, because the keys of the message below depend on the account
    // type.
    const AccountName account = phoneForm(*m_config, name);
    if (anyEmpty({&account.name, &password}))
        rejectInput(m_texts, {trKey("email_or_phone_login_required_fields"), account.type + QStringLiteral("_login_required_fields"),
                     trKey("login_required_fields")});
    // Runs after the empty check, so a blank form is told about required fields and not about
    // characters.
    if (anyInvalid(*m_config, {&account.name, &password}))
        rejectInvalidCharacter(m_texts);

    DispatchOptions options;
    options.params =
        OrderedJson{{QStringLiteral("name"), account.name}, {QStringLiteral("password"), password}, {QStringLiteral("type"), account.type}};
    postCredentials(options);
    const QVariantMap answer = co_await dispatchApiRequest(
        pathFor(QStringLiteral("/api/v3/user/check-device-limit"), QStringLiteral("/light/dispatch/v2?cmd=catuser")), options);
    const QJsonObject payload = answerPayload(m_texts, answer);
    // An empty list means that the limit does not stand in the way of signing in.
    if (statusOk(payload))
        co_return QJsonArray();
    // At the device limit the refusal is a result, not an error, as long as it brings tokens: the
    // list goes back to the caller. An absent or empty list leaves nothing to return, so the call
    // fails with the limit text.
    if (reasonOf(payload) == QStringLiteral("invalid link")) {
        const QJsonValue tokens = payload.value(QLatin1String("tokens"));
        if (tokens.isArray() && !tokens.toArray().isEmpty())
            co_return tokens.toArray();
        rejectInput(m_texts, {trKey("device_limit_reached")});
    }
    // Ends the coroutine by throwing, so no return has to follow for other refusals.
    raiseRefusal(m_texts, payload, credentialRows(account.type));
}

QCoro::Task<User> ApiClient::requestSignIn(QString name, QString password, std::optional<QString> tid)
{
    const AccountName account = phoneForm(*m_config, name);
    // Only empty fields are stopped here. Characters and lengths are not checked locally, unlike
    // in setPasswordWithCode and requestSignUp.
    if (anyEmpty({&account.name, &password}))
        rejectInput(m_texts, {trKey("email_or_phone_login_required_fields"), account.type + QStringLiteral("_login_required_fields"),
                     trKey("login_required_fields")});

    OrderedJson body{{QStringLiteral("name"), account.name},
                      {QStringLiteral("password"), password},
                      {QStringLiteral("device_model"), m_device.deviceModel()},
                      {QStringLiteral("device_name"), m_device.deviceName()},
                      {QStringLiteral("device_os_version"), osVersion()},
                      {QStringLiteral("type"), account.type}};
    // An empty tid is treated like an absent one and leaves the field out.
    if (tid && !tid->isEmpty())
        body.insert(QStringLiteral("tid"), *tid);
    DispatchOptions options;
    options.params = body;
    postCredentials(options);
    const QVariantMap answer = co_await dispatchApiRequest(
        pathFor(QStringLiteral("/api/v3/user/signin"), QStringLiteral("/light/dispatch/v2?cmd=signin")), options);
    QList<ReasonRow> rows = credentialRows(account.type);
    // The reason for which requestDeviceLimitCheck hands back tokens is a plain error here. The
    // row joins a fresh list, so other users of credentialRows are not affected.
    rows.append({{QStringLiteral("invalid link")}, {trKey("device_limit_reached")}});
    co_return userFromApiData(okPayload(m_texts, answer, rows));
}

QCoro::Task<User> ApiClient::setPasswordWithCode(QString name, QString code, QString password)
{
    const AccountName account = phoneForm(*m_config, name);
    // Refers to a local of this coroutine, which stays alive across the awaits below.
    const QString &type = account.type;
    // The order of the checks decides which message the user sees: a missing code is reported as a
    // required field here, before the number check could call it invalid.
    if (anyEmpty({&account.name, &code, &password}))
        rejectInput(m_texts, {trKey("email_or_phone_pass_set_required_fields"), type + QStringLiteral("_pass_set_required_fields"),
                     trKey("pass_set_required_fields"), trKey("register_required_fields")});
    if (anyInvalid(*m_config, {&account.name, &password, &code}))
        rejectInvalidCharacter(m_texts);
    // Measures the converted name, so for a phone it is the account form that must have 6 to 32
    // characters, not the typed text.
    if (outsideLength(account.name))
        rejectInput(m_texts, typed(type, "_invalid_length", trKey("account_invalid_length")));
    if (outsideLength(password))
        rejectInput(m_texts, {trKey("pass_invalid_length")});
    if (!isNumericCode(code))
        rejectInput(m_texts, {trKey("verification_code_invalid")});

    DispatchOptions options;
    options.params = OrderedJson{
        {QStringLiteral("name"), account.name}, {QStringLiteral("password"), password}, {QStringLiteral("code"), code}, {QStringLiteral("type"), type}};
    postCredentials(options);
    const QVariantMap answer = co_await dispatchApiRequest(
        pathFor(QStringLiteral("/api/v3/user/change"), QStringLiteral("/light/dispatch/v2?cmd=change")), options);
    // Stays outside the try block, so a refused reset keeps its own message and never turns into a
    // PasswordSetError.
    okPayload(m_texts, answer, {{{QStringLiteral("invalid code")}, {trKey("verification_code_invalid")}},
                                {notFoundPhrases, typed(type, "_not_found", trKey("account_not_found"))}});
    // The password is set from here on: a refused sign-in must not read as a refused reset.
    std::exception_ptr signInFailure;
    try {
        // Success leaves the coroutine here. The name is already in account form and goes through
        // phoneForm once more in requestSignIn.
        co_return co_await requestSignIn(account.name, password);
    } catch (...) {
        signInFailure = std::current_exception();
    }
    // Reached only after a failed sign-in; the stored exception travels along, so the caller can
    // still find out the cause.
    throw PasswordSetError(signInFailure);
}

QCoro::Task<User> ApiClient::requestSignUp(QString name, QString password, QString code, QString invitationCode,
                                           QString type, bool newsletter, std::optional<QString> signupChannel)
{
    // From here on the converted name is used throughout: in the checks, in the request and in the
    // sign-in that follows.
    name = contactName(*m_config, name, type);
    if (anyEmpty({&name, &code, &password}))
        rejectInput(m_texts, typed(type, "_register_required_fields", trKey("register_required_fields")));
    // The invitation code may be empty, but when given it must pass the same character check as
    // the required fields.
    if (anyInvalid(*m_config, {&name, &password, &code, &invitationCode}))
        rejectInvalidCharacter(m_texts);
    if (outsideLength(name))
        rejectInput(m_texts, typed(type, "_invalid_length", trKey("account_invalid_length")));
    if (outsideLength(password))
        rejectInput(m_texts, {trKey("pass_invalid_length")});
    if (!isNumericCode(code))
        rejectInput(m_texts, {trKey("verification_code_invalid")});

    // The country sent is the detected one, even if the user has chosen another by hand. The
    // signup channel falls back to channel() when the caller gives none, and either value is cut
    // to the limit.
    OrderedJson body{{QStringLiteral("name"), name},
                      {QStringLiteral("password"), password},
                      {QStringLiteral("src"), clipboardSource().left(kSourceFieldLimit)},
                      {QStringLiteral("code"), code},
                      {QStringLiteral("type"), type},
                      {QStringLiteral("signupChannel"), signupChannel.value_or(channel()).left(kSourceFieldLimit)},
                      {QStringLiteral("country_code"), m_countries.detectedCountry()}};
    if (!invitationCode.isEmpty())
        body.insert(QStringLiteral("invitation_code"), invitationCode);
    // Sent as the number 1, not as true like the flags in fetchUser, and left out entirely when
    // not wanted.
    if (newsletter)
        body.insert(QStringLiteral("newsletter"), 1);
    DispatchOptions options;
    options.params = body;
    postCredentials(options);
    const QVariantMap answer = co_await dispatchApiRequest(
        pathFor(QStringLiteral("/api/v3/user/signup"), QStringLiteral("/light/dispatch/v2?cmd=signup_verify")), options);
    // No catch-all key is given, so a reason outside these rows reaches the user as the backend
    // worded it.
    okPayload(m_texts, answer, {{{QStringLiteral("not found source")}, {trKey("referral_code_invalid")}},
                                {{QStringLiteral("invalid code")}, {trKey("verification_code_invalid")}},
                                {{QStringLiteral("already exsited")}, typed(type, "_exist", trKey("account_exist"))},
                                {{QStringLiteral("expired code")}, {trKey("verification_code_expired")}},
                                {{QStringLiteral("over limit users")}, {trKey("device_registration_limit_reached")}}});
    // The account exists from here on: a failed sign-in must not read as a refused sign-up.
    std::exception_ptr signInFailure;
    try {
        // requestSignIn works out the account type again from the name; the type passed to this
        // call is not handed on.
        co_return co_await requestSignIn(name, password);
    } catch (...) {
        signInFailure = std::current_exception();
    }
    // Carries the sign-in failure, so a caller can tell that signing in again is the step left to
    // do, not signing up again.
    throw AccountCreatedError(signInFailure);
}

QCoro::Task<QString> ApiClient::requestVerificationCode(bool isPhone, QString type, bool resend, QString purpose,
                                                        QString name)
{
    const bool passSet = purpose == QLatin1String("pass_set");
    // For a password reset the caller's isPhone is ignored and worked out from the name, since one
    // field takes either an email or a phone number.
    if (passSet) {
        isPhone = isPhoneNumber(*m_config, name);
        if (isPhone)
            name = phoneForm(*m_config, name).name;
    }
    if (name.isEmpty()) {
        // The key tells the user what the field accepts. For type "email", an empty name that is
        // not taken as a phone gives "email_or_phone_invalid" on a reset and "email_invalid" on
        // registration, each with "account_invalid" as fallback.
        const QString kind = isPhone ? QStringLiteral("phone") : passSet ? type + QStringLiteral("_or_phone") : type;
        rejectInput(m_texts, typed(kind, "_invalid", trKey("account_invalid")));
    }
    // Only the type "email" needs the form of an address; other types go on to the character and
    // length checks.
    if (!isPhone && type == QLatin1String("email") && !isEmailAddress(*m_config, name))
        rejectInput(m_texts, typed(type, "_invalid", trKey("account_invalid")));
    if (isInvalidInput(*m_config, name))
        rejectInvalidCharacter(m_texts);
    if (outsideLength(name))
        rejectInput(m_texts, typed(type, "_invalid_length", trKey("account_invalid_length")));

    // Any purpose other than "register" takes the password reset route. Registration pairs
    // ".../signup" with ".../verifywithapp/v2", the rest pair ".../password_reset" with
    // ".../verifywithappchange/v2".
    const bool signup = purpose == QLatin1String("register");
    const QString current = QStringLiteral("/api/v3/send_verification/") + (signup ? QStringLiteral("signup") : QStringLiteral("password_reset"));
    const QString legacy = QStringLiteral("/light/email/verifywithapp") + (signup ? QString() : QStringLiteral("change")) + QStringLiteral("/v2");
    DispatchOptions options;
    options.params = OrderedJson{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}, {QStringLiteral("resend"), resend}};
    const QVariantMap answer = co_await dispatchApiRequest(pathFor(current, legacy), options);
    // The extra username phrase goes into a new list, so the shared notFoundPhrases stays as it is
    // for the other calls.
    const QJsonObject payload =
        okPayload(m_texts, answer,
                  {{{QStringLiteral("already exsited")}, typed(type, "_exist", trKey("account_exist"))},
                   {notFoundPhrases + QStringList{QStringLiteral("not found username")},
                    typed(type, "_not_found", trKey("account_not_found"))},
                   {{QStringLiteral("invalid email"), QStringLiteral("invalid phone"), QStringLiteral("invalid username")},
                    typed(type, "_not_accepted", trKey("account_not_accepted"))},
                   {timeoutPhrases, typed(type, "_verification_server_timeout", trKey("verification_server_timeout"))}});
    // The image is optional: a missing one gives an empty text, which still means that the request
    // was accepted.
    co_return payload.value(QLatin1String("base64_verification_image")).toString();
}

QCoro::Task<QJsonArray> ApiClient::fetchUsernameSuggestion()
{
    DispatchOptions options;
    options.params = OrderedJson();
    // The kind is set by hand because the body is empty and postCredentials is meant for requests
    // with a password.
    options.kind = QStringLiteral("post");
    const QVariantMap answer = co_await dispatchApiRequest(pathFor(QStringLiteral("/api/v3/username/suggestion")), options);
    const QJsonObject payload = okPayload(m_texts, answer);
    // A missing or wrongly shaped list comes back as an empty array, not as an error.
    co_return payload.value(QLatin1String("username_suggestions")).toArray();
}

QCoro::Task<> ApiClient::requestContactCode(QString newContact, QString repeatedContact, QString currentContact,
                                            QString type, QString password, QString token)
{
    // All three contacts get the same form first; otherwise a number typed with and without its
    // plus would pass as a new contact below.
    newContact = contactName(*m_config, newContact, type);
    repeatedContact = contactName(*m_config, repeatedContact, type);
    currentContact = contactName(*m_config, currentContact, type);
    // The repeated contact is not listed here. For an email, leaving it empty ends in the mismatch
    // message further down.
    if (anyEmpty({&newContact, &password}))
        rejectInput(m_texts, {type + QStringLiteral("_update_code_required_fields"), trKey("update_code_required_fields"),
                     type + QStringLiteral("_update_required_fields"), trKey("update_required_fields")});
    if (anyInvalid(*m_config, {&newContact, &password}))
        rejectInvalidCharacter(m_texts);
    if (type == QLatin1String("email")) {
        if (!isEmailAddress(*m_config, newContact))
            rejectInput(m_texts, {type + QStringLiteral("_invalid")});
        // Compares exactly, including case, and only for emails; the address form is checked
        // first, so a malformed address is reported as invalid and not as a mismatch.
        if (newContact != repeatedContact)
            rejectInput(m_texts, {trKey("email_mismatch")});
    }
    if (outsideLength(newContact))
        rejectInput(m_texts, typed(type, "_invalid_length", trKey("account_invalid_length")));
    // Compared after conversion, so another spelling of the current number is also caught. The
    // only key is typed, such as "email_new_same_msg", with no general fallback.
    if (newContact == currentContact)
        rejectInput(m_texts, {type + QStringLiteral("_new_same_msg")});

    DispatchOptions options;
    options.params = OrderedJson{
        {QStringLiteral("type"), type}, {QStringLiteral("contact"), newContact}, {QStringLiteral("password"), password}, {QStringLiteral("token"), token}};
    options.kind = QStringLiteral("post");
    const QVariantMap answer =
        co_await dispatchApiRequest(pathFor(QStringLiteral("/api/v3/users/contact/verify/send")), options);
    QList<ReasonRow> rows = contactRows(type);
    // Only this step adds the server timeout row, with the same keys as requestVerificationCode.
    rows.append({timeoutPhrases, typed(type, "_verification_server_timeout", trKey("verification_server_timeout"))});
    okPayload(m_texts, answer, rows);
}

QCoro::Task<> ApiClient::confirmContact(QString code, QString newContact, QString currentContact, QString type,
                                        QString password, QString token)
{
    // Must convert the contact just as requestContactCode does, so that both steps name the same
    // contact to the backend.
    newContact = contactName(*m_config, newContact, type);
    currentContact = contactName(*m_config, currentContact, type);
    if (anyEmpty({&newContact, &code, &password}))
        rejectInput(m_texts, typed(type, "_update_required_fields", trKey("update_required_fields")));
    if (anyInvalid(*m_config, {&newContact, &password, &code}))
        rejectInvalidCharacter(m_texts);
    // The checks are repeated here because this call takes its own arguments and keeps nothing
    // from the first step.
    if (type == QLatin1String("email") && !isEmailAddress(*m_config, newContact))
        rejectInput(m_texts, {type + QStringLiteral("_invalid")});
    if (outsideLength(newContact))
        rejectInput(m_texts, typed(type, "_invalid_length", trKey("account_invalid_length")));
    if (newContact == currentContact)
        rejectInput(m_texts, {type + QStringLiteral("_new_same_msg")});
    if (!isNumericCode(code))
        rejectInput(m_texts, {trKey("verification_code_invalid")});

    DispatchOptions options;
    options.params = OrderedJson{{QStringLiteral("type"), type},
                                  {QStringLiteral("contact"), newContact},
                                  {QStringLiteral("code"), code},
                                  {QStringLiteral("password"), password},
                                  {QStringLiteral("token"), token}};
    options.kind = QStringLiteral("post");
    const QVariantMap answer =
        co_await dispatchApiRequest(pathFor(QStringLiteral("/api/v3/users/contact/verify/confirm")), options);
    // Adds the text for a wrong code to the rows shared with requestContactCode. No phrase appears
    // twice, so the order has no effect.
    QList<ReasonRow> rows{{{QStringLiteral("invalid code")}, {trKey("verification_code_invalid")}}};
    rows.append(contactRows(type));
    okPayload(m_texts, answer, rows);
}

QCoro::Task<> ApiClient::resetPassword(QString currentPassword, QString newPassword, QString token)
{
    if (anyEmpty({&currentPassword, &newPassword}))
        rejectInput(m_texts, {trKey("pass_update_required_fields"), trKey("update_required_fields")});
    if (anyInvalid(*m_config, {&currentPassword, &newPassword}))
        rejectInvalidCharacter(m_texts);
    // Only the new password is measured, so a current one outside the limits can still be
    // replaced.
    if (outsideLength(newPassword))
        rejectInput(m_texts, {trKey("pass_invalid_length")});
    // Comes after the length check, so an unchanged password that is too short is reported for its
    // length.
    if (newPassword == currentPassword)
        rejectInput(m_texts, {trKey("pass_new_same_msg")});

    DispatchOptions options;
    options.params = OrderedJson{
        {QStringLiteral("password"), currentPassword}, {QStringLiteral("new_password"), newPassword}, {QStringLiteral("token"), token}};
    options.kind = QStringLiteral("post");
    const QVariantMap answer = co_await dispatchApiRequest(pathFor(QStringLiteral("/api/v3/users/password/reset")), options);
    // Here "already exsited" refers to the password, not to an account, and gives the same text as
    // the local comparison above.
    okPayload(m_texts, answer, {{{QStringLiteral("invalid password")}, {trKey("password_invalid")}},
                                {{QStringLiteral("already exsited")}, {trKey("pass_new_same_msg")}}});
}

} // namespace vx
