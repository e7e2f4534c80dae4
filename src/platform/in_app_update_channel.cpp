/*
 * Hands out a channel on which each call fails as Unavailable once its task is awaited, with the
 * method's name in the message.
 */
#include "platform/in_app_update_channel.h"

namespace vx {

QCoro::Task<QVariant> NoNativeUpdaterChannel::invokeMethod(QString method, QVariantMap)
{
    throw ChannelError(ChannelError::Kind::Unavailable,
                       QStringLiteral("%1: no native updater on this system").arg(method));
    co_return QVariant();
}

std::shared_ptr<MethodChannel> createInAppUpdateChannel()
{
    return std::make_shared<NoNativeUpdaterChannel>();
}

} // namespace vx
