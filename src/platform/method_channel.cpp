/*
 * Builds the text that what() returns for both channel exceptions, while PlatformError also keeps
 * code and message apart for callers to examine.
 */
#include "platform/method_channel.h"

namespace vx {

PlatformError::PlatformError(const QString &code, const QString &message)
    : std::runtime_error((QStringLiteral("PlatformError(") + code + QStringLiteral(", ") + message
                          + QStringLiteral(")")).toStdString())
    , m_code(code)
    , m_message(message)
{
}

ChannelError::ChannelError(Kind kind, const QString &what)
    : std::runtime_error(what.toStdString())
    , m_kind(kind)
{
}

} // namespace vx
