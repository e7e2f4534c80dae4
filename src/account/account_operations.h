#pragma once

#include "account/user_model.h"
#include "api/user.h"
#include "core/storage_keys.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ApiClient;
class ConfigValues;
class SecureValues;

// Contact types of a registration.
inline constexpr auto kContactEmail = "email";
inline constexpr auto kContactPhone = "phone";
inline constexpr auto kContactUsername = "username";
// Purposes of a verification code.
inline constexpr auto kPurposeRegister = "register";
inline constexpr auto kPurposePassSet = "pass_set";
// The text a sign-up shows when the account was made but the sign-in after it failed.
inline constexpr auto kAccountCreatedSignInKey = "register_done_sign_in";
// The message of a password set whose sign-in was refused; "reason" is the refusal.
inline constexpr auto kPasswordSetSignInKey = "pass_set_done_sign_in";

struct SignUpForm
{
    QString name;
    QString password;
    QString code;
    QString contactType;
    QString referral;
    bool newsletter = false;
    std::optional<QString> channel;
};

// The account endpoints behind signing in and signing up.
class SignInEndpoints
{
public:
    virtual ~SignInEndpoints() = default;
    // Empty under the device limit; the signed-in devices at it.
    virtual QCoro::Task<QJsonArray> checkDeviceLimit(QString name, QString password) = 0;
    virtual QCoro::Task<User> signIn(QString name, QString password, std::optional<QString> tokenId) = 0;
    virtual QCoro::Task<User> signUp(SignUpForm form) = 0;
    virtual QCoro::Task<User> setPassword(QString name, QString code, QString password) = 0;
    // The captcha image of a user-name registration, else "".
    virtual QCoro::Task<QString> requestCode(bool isPhone, QString contactType, bool resend, QString purpose,
                                             QString name) = 0;
    virtual QCoro::Task<QJsonArray> suggestUsernames() = 0;
};

class ApiSignInEndpoints final : public SignInEndpoints
{
public:
    explicit ApiSignInEndpoints(ApiClient &api) : m_api(api) {}
    QCoro::Task<QJsonArray> checkDeviceLimit(QString name, QString password) override;
    QCoro::Task<User> signIn(QString name, QString password, std::optional<QString> tokenId) override;
    QCoro::Task<User> signUp(SignUpForm form) override;
    QCoro::Task<User> setPassword(QString name, QString code, QString password) override;
    QCoro::Task<QString> requestCode(bool isPhone, QString contactType, bool resend, QString purpose,
                                     QString name) override;
    QCoro::Task<QJsonArray> suggestUsernames() override;

private:
    ApiClient &m_api;
};

struct SavedSignIn
{
    QString name;
    QString password;
};

// What the client keeps of the last sign-in: the name always, the password only where the
// store behind it is the OS keyring. Nothing here fails: storage faults read as nothing kept.
class SignInMemory
{
public:
    virtual ~SignInMemory() = default;
    virtual QCoro::Task<SavedSignIn> read() = 0;
    // Called after a successful sign-in only.
    virtual QCoro::Task<> remember(QString name, QString password) = 0;
    virtual QCoro::Task<> forgetPassword() = 0;
};

// Secure-store keys of the remembered sign-in.

class SecureSignInMemory final : public SignInMemory
{
public:
    // keepsPassword: whether the secure store is backed by the OS keyring, asked at each use
    // (the store picks its backend at its first use); config: the configuration a phone
    // name is remembered by.
    SecureSignInMemory(std::function<bool()> keepsPassword, SecureValues &secure, const ConfigValues &config)
        : m_keepsPassword(std::move(keepsPassword)), m_secure(secure), m_config(config)
    {
    }
    QCoro::Task<SavedSignIn> read() override;
    QCoro::Task<> remember(QString name, QString password) override;
    QCoro::Task<> forgetPassword() override;

private:
    std::function<bool()> m_keepsPassword;
    SecureValues &m_secure;
    const ConfigValues &m_config;
};

// The name as remembered: a phone number keeps its plus and digits, or its stripped national
// digits when typed without a plus, so signing in with it again sends the same account name.
QString rememberedName(const ConfigValues &config, const QString &name);

struct DeviceCheckResult
{
    bool ok = false;
    QJsonArray tokens;  // non-empty: the device limit is reached
    UserResult failure;
};

struct CodeResult
{
    bool ok = false;
    UserResult failure;
};

struct SuggestionResult
{
    bool ok = false;
    QStringList names;
    UserResult failure;
};

// How a sign-in through one of the account requests ended.
struct SignInAttempt
{
    UserResult result;
    std::exception_ptr requestFailure;  // the request's own failure, when it failed
};

struct SignUpResult
{
    UserResult result;
    // The account exists but its sign-in failed: the user is told to sign in.
    bool accountCreated = false;
};

struct PasswordSetResult
{
    UserResult result;
    // The password is set but the sign-in with it failed: the message says both.
    bool passwordSet = false;
};

// The account operations of the sign-in and registration pages. Each completes with its
// result on every path; signing in, signing up and setting a password hold the user's
// `busy` and skip while another operation holds it.
class AccountOperations : public QObject
{
    Q_OBJECT

public:
    AccountOperations(SignInEndpoints &endpoints, UserModel &user, SignInMemory &memory, const Translator &texts,
                      QObject *parent = nullptr);

    QCoro::Task<DeviceCheckResult> checkDeviceLimit(QString name, QString password);
    QCoro::Task<UserResult> signIn(QString name, QString password, std::optional<QString> tokenId = std::nullopt);
    QCoro::Task<SignUpResult> signUp(SignUpForm form);
    QCoro::Task<PasswordSetResult> setPassword(QString name, QString code, QString password);
    QCoro::Task<CodeResult> sendVerificationCode(bool isPhone, QString contactType, QString purpose, QString name,
                                                 bool resend = false);
    QCoro::Task<SuggestionResult> suggestUsernames();
    // The last captcha image the backend returned for the name, "" when none.
    QString captchaImage(const QString &name) const { return m_captchaImages.value(name); }

    SignInMemory &memory() { return m_memory; }
    UserModel &user() { return m_user; }

private:
    // Signing in, signing up and setting a password: under the user's busy, the request's user
    // is refreshed and, once that worked, the sign-in is remembered.
    QCoro::Task<SignInAttempt> signInThrough(std::function<QCoro::Task<User>()> request, QString name,
                                             QString password, bool markAsNew);

    SignInEndpoints &m_endpoints;
    UserModel &m_user;
    SignInMemory &m_memory;
    const Translator &m_texts;
    QHash<QString, QString> m_captchaImages;
};

} // namespace vx
