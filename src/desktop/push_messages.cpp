/*
 * Handles a push message that arrives in the background: its id is marked as received first, and
 * the configuration refresh starts only once that has finished.
 */
#include "desktop/push_messages.h"

#include "desktop/local_notifications.h"

namespace vx {

PushMessageHandler::PushMessageHandler(LocalNotifications &notifications, ConfigRefreshStarter &config)
    : m_notifications(notifications), m_config(config)
{
}

QCoro::Task<> PushMessageHandler::handleBackgroundMessage(QVariantMap message)
{
    const QVariant notification = message.value(QStringLiteral("notification"));
    if (!notification.isValid() || notification.isNull())
        co_return;
    // Without a data part or an id, this passes an invalid QVariant on.
    co_await m_notifications.markNotificationReceived(
        message.value(QStringLiteral("data")).toMap().value(QStringLiteral("id")));
    m_config.startConfigRefresh();
}

} // namespace vx
