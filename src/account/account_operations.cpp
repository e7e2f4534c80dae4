/*
 * Carries out sign-in, sign-up and password setting, and the smaller requests around them, and
 * reports failures as results. The three that sign a user in share signInThrough: it takes the
 * user's busy, runs the given request, lets UserModel refresh with the new token, and remembers
 * the name and password once that worked. signUp and setPassword then inspect where the attempt
 * stopped, since the account or password may exist although the sign-in failed. SecureSignInMemory
 * keeps the remembered values, and a sign-out makes it forget the password.
 */
#include "account/account_operations.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "api/validators.h"
#include "core/translation.h"
#include "platform/secure_store.h"

namespace vx {

QCoro::Task<QJsonArray> ApiSignInEndpoints::checkDeviceLimit(QString name, QString password)
{
    co_return co_await m_api.requestDeviceLimitCheck(std::move(name), std::move(password));
}

QCoro::Task<User> ApiSignInEndpoints::signIn(QString name, QString password, std::optional<QString> tokenId)
{
    co_return co_await m_api.requestSignIn(std::move(name), std::move(password), std::move(tokenId));
}

QCoro::Task<User> ApiSignInEndpoints::signUp(SignUpForm form)
{
    co_return co_await m_api.requestSignUp(form.name, form.password, form.code, form.referral, form.contactType,
                                           form.newsletter, form.channel);
}

QCoro::Task<User> ApiSignInEndpoints::setPassword(QString name, QString code, QString password)
{
    co_return co_await m_api.setPasswordWithCode(std::move(name), std::move(code), std::move(password));
}

QCoro::Task<QString> ApiSignInEndpoints::requestCode(bool isPhone, QString contactType, bool resend, QString purpose,
                                                     QString name)
{
    co_return co_await m_api.requestVerificationCode(isPhone, std::move(contactType), resend, std::move(purpose),
                                                     std::move(name));
}

QCoro::Task<QJsonArray> ApiSignInEndpoints::suggestUsernames()
{
    co_return co_await m_api.fetchUsernameSuggestion();
}

QString rememberedName(const ConfigValues &config, const QString &name)
{
    const QString trimmed = name.trimmed();
    // Anything that is no phone number is just trimmed: " ann " is remembered as "ann".
    if (!isPhoneNumber(config, trimmed))
        return trimmed;
    // The plus is put back in front of the account name, so that the remembered number is still
    // recognised as one typed with a plus when it is used again.
    if (trimmed.startsWith(QLatin1Char('+')))
        return QLatin1Char('+') + phoneAccountName(config, trimmed);
    return stripPhoneFormatting(config, trimmed);
}

QCoro::Task<SavedSignIn> SecureSignInMemory::read()
{
    SavedSignIn saved;
    saved.name = (co_await m_secure.readValue(secure::username)).value_or(QString());
    // Asked after the name was read, because the store picks its backend at its first use and the
    // answer depends on that choice. Where passwords are not kept, the password comes back empty
    // even if one is stored.
    if (m_keepsPassword())
        saved.password = (co_await m_secure.readValue(secure::password)).value_or(QString());
    co_return saved;
}

QCoro::Task<> SecureSignInMemory::remember(QString name, QString password)
{
    co_await m_secure.writeValue(secure::username, rememberedName(m_config, name));
    // Again asked after the first access to the store, for the same reason as in read().
    if (m_keepsPassword())
        co_await m_secure.writeValue(secure::password, password);
}

QCoro::Task<> SecureSignInMemory::forgetPassword()
{
    // Also where the password is no longer kept: an older run may have written it.
    co_await m_secure.removeValue(secure::password);
}

AccountOperations::AccountOperations(SignInEndpoints &endpoints, UserModel &user, SignInMemory &memory,
                                     const Translator &texts, QObject *parent)
    : QObject(parent)
    , m_endpoints(endpoints)
    , m_user(user)
    , m_memory(memory)
    , m_texts(texts)
{
    // The remembered name survives a sign-out; only the password goes. With this as the context
    // object, the connection ends together with the AccountOperations.
    connect(&m_user, &UserModel::signedOut, this, [this] { startDetached(m_memory.forgetPassword()); });
}

// Doesn't take busy. Reaching the device limit is still ok = true, with the devices in tokens; ok
// = false means the check itself failed. The name is trimmed, but the password is sent exactly as
// typed.
QCoro::Task<DeviceCheckResult> AccountOperations::checkDeviceLimit(QString name, QString password)
{
    DeviceCheckResult result;
    try {
        result.tokens = co_await m_endpoints.checkDeviceLimit(name.trimmed(), password);
        result.ok = true;
    } catch (...) {
        result.failure = m_user.handleUserError(std::current_exception());
    }
    co_return result;
}

// request is called only once busy is held, so a skipped attempt sends nothing. A failure of the
// request is kept in requestFailure, while a failure of the refresh shows in result alone; signUp
// and setPassword rely on that difference.
QCoro::Task<SignInAttempt> AccountOperations::signInThrough(std::function<QCoro::Task<User>()> request, QString name,
                                                            QString password, bool markAsNew)
{
    SignInAttempt attempt;
    if (!m_user.tryBeginBusy()) {
        attempt.result.skipped = true;
        co_return attempt;
    }
    std::optional<User> signedIn;
    try {
        signedIn = co_await request();
    } catch (...) {
        attempt.requestFailure = std::current_exception();
    }
    if (attempt.requestFailure) {
        m_user.endBusy();
        attempt.result = m_user.handleUserError(attempt.requestFailure);
        co_return attempt;
    }
    // The refresh takes the new user in and ends the busy operation.
    RefreshUserOptions options;
    // UserModel still holds the earlier session or none, so the refresh must be given the token of
    // the user just returned.
    options.token = signedIn->token;
    options.markAsNew = markAsNew;
    options.endsBusyOperation = true;
    attempt.result = co_await m_user.refreshUser(options);
    // A refresh that failed, or was dropped because of a sign-out meanwhile, has ok = false and
    // leaves the remembered sign-in as it was.
    if (attempt.result.ok)
        co_await m_memory.remember(name, password);
    co_return attempt;
}

QCoro::Task<UserResult> AccountOperations::signIn(QString name, QString password, std::optional<QString> tokenId)
{
    name = name.trimmed();
    // Named before awaiting (core/async.h).
    const std::function<QCoro::Task<User>()> request = [this, name, password, tokenId] {
        return m_endpoints.signIn(name, password, tokenId);
    };
    const SignInAttempt attempt = co_await signInThrough(request, name, password, false);
    co_return attempt.result;
}

QCoro::Task<SignUpResult> AccountOperations::signUp(SignUpForm form)
{
    const std::function<QCoro::Task<User>()> request = [this, form] { return m_endpoints.signUp(form); };
    const SignInAttempt attempt = co_await signInThrough(request, form.name, form.password, true);
    SignUpResult outcome;
    outcome.result = attempt.result;
    if (attempt.requestFailure) {
        // An exception_ptr can't be asked for its type, so the failure is thrown again to pick out
        // the one that means the account was made. Other failures leave accountCreated false.
        try {
            std::rethrow_exception(attempt.requestFailure);
        } catch (const AccountCreatedError &) {
            outcome.accountCreated = true;
        } catch (...) {
        }
    } else if (!outcome.result.ok && !outcome.result.skipped && !outcome.result.signedOut) {
        // The request succeeded, so the account exists and it was the refresh that failed.
        // Attempts that were skipped or ended the session keep their own result.
        outcome.accountCreated = true;
    }
    // Only the text changes: result.ok stays false, so the caller must check accountCreated to
    // tell this from a plain failure.
    if (outcome.accountCreated)
        outcome.result.message = m_texts.translate(QString::fromLatin1(kAccountCreatedSignInKey));
    co_return outcome;
}

QCoro::Task<PasswordSetResult> AccountOperations::setPassword(QString name, QString code, QString password)
{
    name = name.trimmed();
    const std::function<QCoro::Task<User>()> request = [this, name, code, password] {
        return m_endpoints.setPassword(name, code, password);
    };
    const SignInAttempt attempt = co_await signInThrough(request, name, password, false);
    PasswordSetResult outcome;
    outcome.result = attempt.result;
    std::exception_ptr refusal;
    if (attempt.requestFailure) {
        try {
            std::rethrow_exception(attempt.requestFailure);
        } catch (const PasswordSetError &set) {
            outcome.passwordSet = true;
            // The reason shown is why the sign-in was refused, taken from inside the
            // PasswordSetError rather than from its own message.
            refusal = set.signInFailure();
        } catch (...) {
        }
    } else if (!outcome.result.ok && !outcome.result.skipped && !outcome.result.signedOut) {
        // The refresh after the sign-in failed: the password is set all the same.
        outcome.passwordSet = true;
        // handleUserError has already replaced an error without text by one carrying the
        // translated fallback, so the reason is filled in here too.
        refusal = outcome.result.error;
    }
    if (outcome.passwordSet) {
        TrOptions options;
        options.params.insert(QStringLiteral("reason"), refusal ? userErrorMessage(refusal) : outcome.result.message);
        outcome.result.message = m_texts.translate(QString::fromLatin1(kPasswordSetSignInKey), options);
    }
    co_return outcome;
}

QCoro::Task<CodeResult> AccountOperations::sendVerificationCode(bool isPhone, QString contactType, QString purpose,
                                                                QString name, bool resend)
{
    CodeResult result;
    try {
        const QString image = co_await m_endpoints.requestCode(isPhone, contactType, resend, purpose, name);
        // The image is filed under the name exactly as passed, untrimmed, and captchaImage() must
        // be asked with the same string. A new image replaces the earlier one; an empty answer
        // leaves it in place.
        if (!name.isEmpty() && !image.isEmpty())
            m_captchaImages.insert(name, image);
        result.ok = true;
    } catch (...) {
        result.failure = m_user.handleUserError(std::current_exception());
    }
    co_return result;
}

QCoro::Task<SuggestionResult> AccountOperations::suggestUsernames()
{
    SuggestionResult result;
    try {
        const QJsonArray names = co_await m_endpoints.suggestUsernames();
        // Entries that are not strings or are empty are dropped: ["ann", 7, ""] gives just "ann".
        // An empty list is still a success.
        for (const QJsonValue &value : names) {
            if (value.isString() && !value.toString().isEmpty())
                result.names.append(value.toString());
        }
        result.ok = true;
    } catch (...) {
        result.failure = m_user.handleUserError(std::current_exception());
    }
    co_return result;
}

} // namespace vx
