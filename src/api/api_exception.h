#pragma once

#include <QString>
#include <QVariantMap>

#include <exception>
#include <optional>

namespace vx {

// Raised by endpoint methods for an answer that holds "error".
class ApiException : public std::exception
{
public:
    explicit ApiException(const QVariantMap &errorMap = {});

    QVariantMap errorMap() const { return m_errorMap; }
    QString message() const { return m_message; }
    std::optional<QString> reason() const { return m_reason; }
    // "ApiException: " + [reason + " -> "] + message.
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    friend void buildApiError(ApiException &exception, const QVariantMap &errorMap);
    QVariantMap m_errorMap;
    QString m_message;
    std::optional<QString> m_reason;
    QByteArray m_what;
};

// Fills the three fields from an error map: "message" (else the text of "error_503") and "reason".
void buildApiError(ApiException &exception, const QVariantMap &errorMap);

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

} // namespace vx
