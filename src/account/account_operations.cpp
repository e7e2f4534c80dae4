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

QString rememberedName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!isPhoneNumber(trimmed))
        return trimmed;
    if (trimmed.startsWith(QLatin1Char('+')))
        return QLatin1Char('+') + phoneAccountName(trimmed);
    return stripPhoneFormatting(trimmed);
}

QCoro::Task<SavedSignIn> SecureSignInMemory::read()
{
    SavedSignIn saved;
    saved.name = (co_await m_secure.read(QString::fromLatin1(kSecureUsernameKey))).value_or(QString());
    if (m_keepsPassword())
        saved.password = (co_await m_secure.read(QString::fromLatin1(kSecurePasswordKey))).value_or(QString());
    co_return saved;
}

QCoro::Task<> SecureSignInMemory::remember(QString name, QString password)
{
    co_await m_secure.write(QString::fromLatin1(kSecureUsernameKey), rememberedName(name));
    if (m_keepsPassword())
        co_await m_secure.write(QString::fromLatin1(kSecurePasswordKey), password);
}

QCoro::Task<> SecureSignInMemory::forgetPassword()
{
    // Also where the password is no longer kept: an older run may have written it.
    co_await m_secure.remove(QString::fromLatin1(kSecurePasswordKey));
}

AccountOperations::AccountOperations(SignInEndpoints &endpoints, UserModel &user, SignInMemory &memory,
                                     const Translator &texts, QObject *parent)
    : QObject(parent)
    , m_endpoints(endpoints)
    , m_user(user)
    , m_memory(memory)
    , m_texts(texts)
{
    connect(&m_user, &UserModel::signedOut, this, [this] { startDetached(m_memory.forgetPassword()); });
}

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

QCoro::Task<UserResult> AccountOperations::refreshAfterSignIn(User signedIn, bool markAsNew)
{
    RefreshUserOptions options;
    options.token = signedIn.token;
    options.markAsNew = markAsNew;
    options.endsBusyOperation = true;
    co_return co_await m_user.refreshUser(options);
}

QCoro::Task<UserResult> AccountOperations::signIn(QString name, QString password, std::optional<QString> tokenId)
{
    if (!m_user.tryBeginBusy()) {
        UserResult skipped;
        skipped.skipped = true;
        co_return skipped;
    }
    name = name.trimmed();
    std::optional<User> signedIn;
    std::exception_ptr failure;
    try {
        signedIn = co_await m_endpoints.signIn(name, password, tokenId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_user.endBusy();
        co_return m_user.handleUserError(failure);
    }
    UserResult result = co_await refreshAfterSignIn(*signedIn, false);
    if (result.ok)
        co_await m_memory.remember(name, password);
    co_return result;
}

QCoro::Task<SignUpResult> AccountOperations::signUp(SignUpForm form)
{
    SignUpResult outcome;
    if (!m_user.tryBeginBusy()) {
        outcome.result.skipped = true;
        co_return outcome;
    }
    std::optional<User> signedIn;
    std::exception_ptr failure;
    try {
        signedIn = co_await m_endpoints.signUp(form);
    } catch (const AccountCreatedError &) {
        outcome.accountCreated = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_user.endBusy();
        outcome.result = m_user.handleUserError(failure);
        if (outcome.accountCreated)
            outcome.result.message = m_texts.translate(QString::fromLatin1(kAccountCreatedSignInKey));
        co_return outcome;
    }
    outcome.result = co_await refreshAfterSignIn(*signedIn, true);
    if (outcome.result.ok) {
        co_await m_memory.remember(form.name, form.password);
    } else if (!outcome.result.skipped && !outcome.result.signedOut) {
        outcome.accountCreated = true;
        outcome.result.message = m_texts.translate(QString::fromLatin1(kAccountCreatedSignInKey));
    }
    co_return outcome;
}

QCoro::Task<UserResult> AccountOperations::setPassword(QString name, QString code, QString password)
{
    if (!m_user.tryBeginBusy()) {
        UserResult skipped;
        skipped.skipped = true;
        co_return skipped;
    }
    name = name.trimmed();
    std::optional<User> signedIn;
    std::exception_ptr failure;
    try {
        signedIn = co_await m_endpoints.setPassword(name, code, password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_user.endBusy();
        co_return m_user.handleUserError(failure);
    }
    UserResult result = co_await refreshAfterSignIn(*signedIn, false);
    if (result.ok)
        co_await m_memory.remember(name, password);
    co_return result;
}

QCoro::Task<CodeResult> AccountOperations::sendVerificationCode(bool isPhone, QString contactType, QString purpose,
                                                                QString name, bool resend)
{
    CodeResult result;
    try {
        const QString image = co_await m_endpoints.requestCode(isPhone, contactType, resend, purpose, name);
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
