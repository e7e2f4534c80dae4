/*
 * Turns a backend error map into an exception whose message, reason and what() text are settled at
 * construction, and carries refusals in a second exception type with an optional message.
 */
#include "api/api_exception.h"

namespace vx {

ApiException::ApiException(const Translator &texts, const QVariantMap &errorMap)
{
    buildApiError(texts, *this, errorMap);
}

QString ApiException::text() const
{
    QString out = QStringLiteral("ApiException: ");
    if (m_reason)
        out += *m_reason + QLatin1String(" -> ");
    return out + m_message;
}

void buildApiError(const Translator &texts, ApiException &exception, const QVariantMap &errorMap)
{
    exception.m_errorMap = errorMap;
    const QVariant message = errorMap.value(QStringLiteral("message"));
    // A present but empty message is kept; just a missing or null one gives way to the translated
    // text.
    exception.m_message = message.isValid() && !message.isNull() ? message.toString()
                                                                 : texts.translate(QStringLiteral("error_503"));
    const QVariant reason = errorMap.value(QStringLiteral("reason"));
    if (reason.isValid() && !reason.isNull())
        exception.m_reason = reason.toString();
    else
        exception.m_reason.reset();
    // Built last, since text() reads the message and reason set above: "expired" and "Sign in"
    // give "ApiException: expired -> Sign in".
    exception.m_what = exception.text().toUtf8();
}

MessageError::MessageError(std::optional<QString> message)
    : m_message(std::move(message))
    , m_what(m_message ? m_message->toUtf8() : QByteArray("MessageError"))
{
}

} // namespace vx
