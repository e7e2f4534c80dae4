/*
 * Answers at once that notifications are enabled and opens no settings page.
 */
#include "platform/notification_permission.h"

namespace vx {

QCoro::Task<std::optional<bool>> GrantedNotificationPermission::notificationsEnabled()
{
    co_return true;
}

bool GrantedNotificationPermission::openNotificationSettings()
{
    return false;
}

} // namespace vx
