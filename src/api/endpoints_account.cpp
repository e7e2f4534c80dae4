#include "api/api_client.h"

#include "api/api_exception.h"
#include "api/endpoint_support.h"
#include "core/app_statics.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "app/service_registration.h"
#include "core/translation.h"
#include "api/validators.h"

namespace vx {

using namespace endpoint;

namespace {

QString lit(const char *text) { return QString::fromLatin1(text); }

constexpr qsizetype kMinLength = 6;
constexpr qsizetype kMaxLength = 32;
constexpr qsizetype kSourceFieldLimit = 200;

struct AccountName
{
    QString name;
    QString type;
};

// A phone number travels as the configured prefix and its bare digits, anything else unchanged.
AccountName phoneForm(const QString &name)
{
    if (isPhoneNumber(name))
        return {configValue(lit("phone_prepend"), lit("86")) + stripPhoneFormatting(name), lit("phone")};
    return {name, lit("email")};
}

bool outsideLength(const QString &text)
{
    return text.size() < kMinLength || text.size() > kMaxLength;
}

bool isNumericCode(const QString &code)
{
    bool ok = false;
    code.toLongLong(&ok);
    return ok;
}

bool anyEmpty(std::initializer_list<const QString *> texts)
{
    for (const QString *text : texts) {
        if (text->isEmpty())
            return true;
    }
    return false;
}

bool anyInvalid(std::initializer_list<const QString *> texts)
{
    for (const QString *text : texts) {
        if (isInvalidInput(*text))
            return true;
    }
    return false;
}

[[noreturn]] void rejectInvalidCharacter()
{
    rejectInput({trKey("invalid_character")});
}

// Keys of a typed list: the account type joined to the suffix, then the general key.
QStringList typed(const QString &type, const char *suffix, const char *general)
{
    return {type + QLatin1String(suffix), QString::fromLatin1(general)};
}

const QStringList notFoundPhrases{lit("not found"), lit("not found email"), lit("not found phone")};
const QStringList timeoutPhrases{lit("email server timeout"), lit("phone server timeout"), lit("sms server timeout"),
                                 lit("server timeout"), lit("timeout")};

QList<ReasonRow> credentialRows(const QString &type)
{
    return {{{lit("not found"), lit("not found email"), lit("not found phone"), lit("invalid user or password")},
             typed(type, "_login_credential_invalid", trKey("login_credential_invalid"))}};
}

QList<ReasonRow> contactRows(const QString &type)
{
    return {{{lit("already exsited")}, typed(type, "_exist", trKey("account_exist"))},
            {notFoundPhrases, typed(type, "_not_found", trKey("account_not_found"))},
            {{lit("invalid email"), lit("invalid phone")}, typed(type, "_not_accepted", trKey("account_not_accepted"))},
            {{lit("invalid password")}, {trKey("password_invalid")}}};
}

// Completes the answer's token map with the request's token.
QJsonObject withToken(QJsonObject payload, const QString &token)
{
    const QJsonValue tokenValue = payload.value(QLatin1String("token"));
    if (!tokenValue.isObject())
        raiseMalformed();
    QJsonObject tokenMap = tokenValue.toObject();
    const QJsonValue current = tokenMap.value(QLatin1String("token"));
    if (!current.isString() || current.toString().isEmpty()) {
        tokenMap.insert(lit("token"), token);
        payload.insert(lit("token"), tokenMap);
    }
    return payload;
}

} // namespace

QCoro::Task<User> ApiClient::fetchUser(QString token, bool devices, bool used, std::optional<QString> node)
{
    OrderedJson body{{lit("token"), token}};
    if (devices)
        body.insert(lit("devices"), true);
    if (used)
        body.insert(lit("used"), true);
    if (node)
        body.insert(lit("node"), *node);
    DispatchOptions options;
    options.params = body;
    const QVariantMap answer =
        co_await dispatchApiRequest(pickByHostKind(lit("/api/v3/user/get"), lit("/light/dispatch/v2?cmd=status")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload)) {
        const QJsonValue uid = payload.value(QLatin1String("user")).toObject().value(QLatin1String("uid"));
        const QString uidText = uid.isUndefined() || uid.isNull() ? QString() : valueText(uid);
        if (uidText.isEmpty() || uidText == QLatin1String("0"))
            throw MessageError(lit("invalid token"));
        const auto reason = reasonOf(payload);
        if (reason != lit("not time") && reason != lit("not flow"))
            raiseRefusal(payload);
    }
    co_return userFromApiData(withToken(payload, token));
}

QCoro::Task<> ApiClient::requestAccountDeletion(QString token, QString uid)
{
    DispatchOptions options;
    options.params = OrderedJson{{lit("uid"), uid}, {lit("token"), token}};
    const QVariantMap answer =
        co_await dispatchApiRequest(pickByHostKind(lit("/api/v3/user/delete"), lit("/api/app/user/delete")), options);
    if (hasError(answer))
        raiseApiError(answer);
    // Only an explicit "ok" deletes: anything else must not read as a deleted account.
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload);
}

QCoro::Task<QJsonArray> ApiClient::requestDeviceLimitCheck(QString name, QString password)
{
    const AccountName account = phoneForm(name);
    if (anyEmpty({&account.name, &password}))
        rejectInput({trKey("email_or_phone_login_required_fields"), account.type + lit("_login_required_fields"),
                     trKey("login_required_fields")});
    if (anyInvalid({&account.name, &password}))
        rejectInvalidCharacter();

    DispatchOptions options;
    options.params =
        OrderedJson{{lit("name"), account.name}, {lit("password"), password}, {lit("type"), account.type}};
    const QVariantMap answer = co_await dispatchApiRequest(
        pickByHostKind(lit("/api/v3/user/check-device-limit"), lit("/light/dispatch/v2?cmd=catuser")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (statusOk(payload))
        co_return QJsonArray();
    if (reasonOf(payload) == lit("invalid link")) {
        const QJsonValue tokens = payload.value(QLatin1String("tokens"));
        if (tokens.isArray() && !tokens.toArray().isEmpty())
            co_return tokens.toArray();
        rejectInput({trKey("device_limit_reached")});
    }
    raiseRefusal(payload, credentialRows(account.type));
}

QCoro::Task<User> ApiClient::requestSignIn(QString name, QString password, std::optional<QString> tid)
{
    const AccountName account = phoneForm(name);
    if (anyEmpty({&account.name, &password}))
        rejectInput({trKey("email_or_phone_login_required_fields"), account.type + lit("_login_required_fields"),
                     trKey("login_required_fields")});

    OrderedJson body{{lit("name"), account.name},
                     {lit("password"), password},
                     {lit("device_model"), deviceModel()},
                     {lit("device_name"), deviceName()},
                     {lit("device_os_version"), osVersion()},
                     {lit("type"), account.type}};
    if (tid && !tid->isEmpty())
        body.insert(lit("tid"), *tid);
    DispatchOptions options;
    options.params = body;
    const QVariantMap answer = co_await dispatchApiRequest(
        pickByHostKind(lit("/api/v3/user/signin"), lit("/light/dispatch/v2?cmd=signin")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload)) {
        QList<ReasonRow> rows = credentialRows(account.type);
        rows.append({{lit("invalid link")}, {trKey("device_limit_reached")}});
        raiseRefusal(payload, rows);
    }
    co_return userFromApiData(payload);
}

QCoro::Task<User> ApiClient::setPasswordWithCode(QString name, QString code, QString password)
{
    const AccountName account = phoneForm(name);
    const QString &type = account.type;
    if (anyEmpty({&account.name, &code, &password}))
        rejectInput({trKey("email_or_phone_pass_set_required_fields"), type + lit("_pass_set_required_fields"),
                     trKey("pass_set_required_fields"), trKey("register_required_fields")});
    if (anyInvalid({&account.name, &password, &code}))
        rejectInvalidCharacter();
    if (outsideLength(account.name))
        rejectInput(typed(type, "_invalid_length", trKey("account_invalid_length")));
    if (outsideLength(password))
        rejectInput({trKey("pass_invalid_length")});
    if (!isNumericCode(code))
        rejectInput({trKey("verification_code_invalid")});

    DispatchOptions options;
    options.params = OrderedJson{
        {lit("name"), account.name}, {lit("password"), password}, {lit("code"), code}, {lit("type"), type}};
    const QVariantMap answer = co_await dispatchApiRequest(
        pickByHostKind(lit("/api/v3/user/change"), lit("/light/dispatch/v2?cmd=change")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload, {{{lit("invalid code")}, {trKey("verification_code_invalid")}},
                               {notFoundPhrases, typed(type, "_not_found", trKey("account_not_found"))}});
    co_return co_await requestSignIn(account.name, password);
}

QCoro::Task<User> ApiClient::requestSignUp(QString name, QString password, QString code, QString invitationCode,
                                           QString type, bool newsletter, std::optional<QString> signupChannel)
{
    if (anyEmpty({&name, &code, &password}))
        rejectInput(typed(type, "_register_required_fields", trKey("register_required_fields")));
    if (anyInvalid({&name, &password, &code, &invitationCode}))
        rejectInvalidCharacter();
    if (outsideLength(name))
        rejectInput(typed(type, "_invalid_length", trKey("account_invalid_length")));
    if (outsideLength(password))
        rejectInput({trKey("pass_invalid_length")});
    if (!isNumericCode(code))
        rejectInput({trKey("verification_code_invalid")});

    OrderedJson body{{lit("name"), name},
                     {lit("password"), password},
                     {lit("src"), clipboardSource().left(kSourceFieldLimit)},
                     {lit("code"), code},
                     {lit("type"), type},
                     {lit("signupChannel"), signupChannel.value_or(channel()).left(kSourceFieldLimit)},
                     {lit("country_code"), translationServiceOf().detectedCountry()}};
    if (!invitationCode.isEmpty())
        body.insert(lit("invitation_code"), invitationCode);
    if (newsletter)
        body.insert(lit("newsletter"), 1);
    DispatchOptions options;
    options.params = body;
    const QVariantMap answer = co_await dispatchApiRequest(
        pickByHostKind(lit("/api/v3/user/signup"), lit("/light/dispatch/v2?cmd=signup_verify")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload, {{{lit("not found source")}, {trKey("referral_code_invalid")}},
                               {{lit("invalid code")}, {trKey("verification_code_invalid")}},
                               {{lit("already exsited")}, typed(type, "_exist", trKey("account_exist"))},
                               {{lit("expired code")}, {trKey("verification_code_expired")}},
                               {{lit("over limit users")}, {trKey("device_registration_limit_reached")}}});
    co_return co_await requestSignIn(name, password);
}

QCoro::Task<QString> ApiClient::requestVerificationCode(bool isPhone, QString type, bool resend, QString purpose,
                                                        QString name)
{
    const bool passSet = purpose == QLatin1String("pass_set");
    if (passSet) {
        isPhone = isPhoneNumber(name);
        if (isPhone)
            name = phoneForm(name).name;
    }
    if (name.isEmpty()) {
        const QString kind = isPhone ? lit("phone") : passSet ? type + lit("_or_phone") : type;
        rejectInput(typed(kind, "_invalid", trKey("account_invalid")));
    }
    if (!isPhone && type == QLatin1String("email") && !isEmailAddress(name))
        rejectInput(typed(type, "_invalid", trKey("account_invalid")));
    if (isInvalidInput(name))
        rejectInvalidCharacter();
    if (outsideLength(name))
        rejectInput(typed(type, "_invalid_length", trKey("account_invalid_length")));

    const bool signup = purpose == QLatin1String("register");
    const QString current = lit("/api/v3/send_verification/") + (signup ? lit("signup") : lit("password_reset"));
    const QString legacy = lit("/light/email/verifywithapp") + (signup ? QString() : lit("change")) + lit("/v2");
    DispatchOptions options;
    options.params = OrderedJson{{lit("name"), name}, {lit("type"), type}, {lit("resend"), resend}};
    const QVariantMap answer = co_await dispatchApiRequest(pickByHostKind(current, legacy), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload,
                     {{{lit("already exsited")}, typed(type, "_exist", trKey("account_exist"))},
                      {notFoundPhrases + QStringList{lit("not found username")},
                       typed(type, "_not_found", trKey("account_not_found"))},
                      {{lit("invalid email"), lit("invalid phone"), lit("invalid username")},
                       typed(type, "_not_accepted", trKey("account_not_accepted"))},
                      {timeoutPhrases, typed(type, "_verification_server_timeout", trKey("verification_server_timeout"))}});
    co_return payload.value(QLatin1String("base64_verification_image")).toString();
}

QCoro::Task<QJsonArray> ApiClient::fetchUsernameSuggestion()
{
    DispatchOptions options;
    options.params = OrderedJson();
    options.kind = lit("post");
    const QVariantMap answer = co_await dispatchApiRequest(pickByHostKind(lit("/api/v3/username/suggestion")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload);
    co_return payload.value(QLatin1String("username_suggestions")).toArray();
}

QCoro::Task<> ApiClient::requestContactCode(QString newContact, QString repeatedContact, QString currentContact,
                                            QString type, QString password, QString token)
{
    if (anyEmpty({&newContact, &password}))
        rejectInput({type + lit("_update_code_required_fields"), trKey("update_code_required_fields"),
                     type + lit("_update_required_fields"), trKey("update_required_fields")});
    if (anyInvalid({&newContact, &password}))
        rejectInvalidCharacter();
    if (type == QLatin1String("email")) {
        if (!isEmailAddress(newContact))
            rejectInput({type + lit("_invalid")});
        if (newContact != repeatedContact)
            rejectInput({trKey("email_mismatch")});
    }
    if (outsideLength(newContact))
        rejectInput(typed(type, "_invalid_length", trKey("account_invalid_length")));
    if (newContact == currentContact)
        rejectInput({type + lit("_new_same_msg")});

    DispatchOptions options;
    options.params = OrderedJson{
        {lit("type"), type}, {lit("contact"), newContact}, {lit("password"), password}, {lit("token"), token}};
    options.kind = lit("post");
    const QVariantMap answer =
        co_await dispatchApiRequest(pickByHostKind(lit("/api/v3/users/contact/verify/send")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload)) {
        QList<ReasonRow> rows = contactRows(type);
        rows.append({timeoutPhrases, typed(type, "_verification_server_timeout", trKey("verification_server_timeout"))});
        raiseRefusal(payload, rows);
    }
}

QCoro::Task<> ApiClient::confirmContact(QString code, QString newContact, QString currentContact, QString type,
                                        QString password, QString token)
{
    if (anyEmpty({&newContact, &code, &password}))
        rejectInput(typed(type, "_update_required_fields", trKey("update_required_fields")));
    if (anyInvalid({&newContact, &password, &code}))
        rejectInvalidCharacter();
    if (type == QLatin1String("email") && !isEmailAddress(newContact))
        rejectInput({type + lit("_invalid")});
    if (outsideLength(newContact))
        rejectInput(typed(type, "_invalid_length", trKey("account_invalid_length")));
    if (newContact == currentContact)
        rejectInput({type + lit("_new_same_msg")});
    if (!isNumericCode(code))
        rejectInput({trKey("verification_code_invalid")});

    DispatchOptions options;
    options.params = OrderedJson{{lit("type"), type},
                                 {lit("contact"), newContact},
                                 {lit("code"), code},
                                 {lit("password"), password},
                                 {lit("token"), token}};
    options.kind = lit("post");
    const QVariantMap answer =
        co_await dispatchApiRequest(pickByHostKind(lit("/api/v3/users/contact/verify/confirm")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload)) {
        QList<ReasonRow> rows{{{lit("invalid code")}, {trKey("verification_code_invalid")}}};
        rows.append(contactRows(type));
        raiseRefusal(payload, rows);
    }
}

QCoro::Task<> ApiClient::resetPassword(QString currentPassword, QString newPassword, QString token)
{
    if (anyEmpty({&currentPassword, &newPassword}))
        rejectInput({trKey("pass_update_required_fields"), trKey("update_required_fields")});
    if (anyInvalid({&currentPassword, &newPassword}))
        rejectInvalidCharacter();
    if (outsideLength(newPassword))
        rejectInput({trKey("pass_invalid_length")});
    if (newPassword == currentPassword)
        rejectInput({trKey("pass_new_same_msg")});

    DispatchOptions options;
    options.params = OrderedJson{
        {lit("password"), currentPassword}, {lit("new_password"), newPassword}, {lit("token"), token}};
    options.kind = lit("post");
    const QVariantMap answer = co_await dispatchApiRequest(pickByHostKind(lit("/api/v3/users/password/reset")), options);
    if (hasError(answer))
        raiseApiError(answer);
    const QJsonObject payload = payloadMap(answer);
    if (!statusOk(payload))
        raiseRefusal(payload, {{{lit("invalid password")}, {trKey("password_invalid")}},
                               {{lit("already exsited")}, {trKey("pass_new_same_msg")}}});
}

} // namespace vx
