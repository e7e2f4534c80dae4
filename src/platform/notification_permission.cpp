#include "platform/notification_permission.h"

namespace vx {

namespace {

std::shared_ptr<NotificationPermission> &permissionSlot()
{
    static std::shared_ptr<NotificationPermission> permission = std::make_shared<GrantedNotificationPermission>();
    return permission;
}

} // namespace

QCoro::Task<std::optional<bool>> GrantedNotificationPermission::notificationsEnabled()
{
    co_return true;
}

bool GrantedNotificationPermission::openNotificationSettings()
{
    return false;
}

std::shared_ptr<NotificationPermission> notificationPermission()
{
    return permissionSlot();
}

void setNotificationPermission(std::shared_ptr<NotificationPermission> permission)
{
    permissionSlot() = permission ? std::move(permission) : std::make_shared<GrantedNotificationPermission>();
}

} // namespace vx
