#pragma once

#include <QString>
#include <QVariantMap>

#include "core/translation.h"

#include <exception>
#include <optional>

namespace vx {

// Raised by endpoint methods for an answer that holds "error".
class ApiException : public std::exception
{
public:
    explicit ApiException(const Translator &texts, const QVariantMap &errorMap = {});

    QVariantMap errorMap() const { return m_errorMap; }
    QString message() const { return m_message; }
    std::optional<QString> reason() const { return m_reason; }
    // "ApiException: " + [reason + " -> "] + message.
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    friend void buildApiError(const Translator &texts, ApiException &exception, const QVariantMap &errorMap);
    QVariantMap m_errorMap;
    QString m_message;
    std::optional<QString> m_reason;
    QByteArray m_what;
};

// Fills the three fields from an error map: "message" (else the text of "error_503") and "reason".
void buildApiError(const Translator &texts, ApiException &exception, const QVariantMap &errorMap);

// Raised by endpoint methods for a backend refusal or input rejected before sending.
class MessageError : public std::exception
{
public:
    explicit MessageError(std::optional<QString> message = std::nullopt);

    std::optional<QString> message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    std::optional<QString> m_message;
    QByteArray m_what;
};

// Raised by a change the backend made (a new account, a new password) whose follow-up sign-in
// failed: the user must be told that the change was made, never that it failed.
class SignInAfterChangeError : public std::exception
{
public:
    explicit SignInAfterChangeError(std::exception_ptr signInFailure) : m_signInFailure(std::move(signInFailure)) {}

    std::exception_ptr signInFailure() const { return m_signInFailure; }

private:
    std::exception_ptr m_signInFailure;
};

// A sign-up: the user is told to sign in.
class AccountCreatedError : public SignInAfterChangeError
{
public:
    using SignInAfterChangeError::SignInAfterChangeError;
    const char *what() const noexcept override { return "account created, sign-in failed"; }
};

// A password reset: the user is told that the password is set and why the sign-in was refused.
class PasswordSetError : public SignInAfterChangeError
{
public:
    using SignInAfterChangeError::SignInAfterChangeError;
    const char *what() const noexcept override { return "password set, sign-in failed"; }
};

} // namespace vx
