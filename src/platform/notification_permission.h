#pragma once

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// The platform's answer on whether the user lets the program show notifications. This desktop
// asks no one (GrantedNotificationPermission): notifications are always allowed, and there is no
// settings page to send the user to. Tests hand in a facility of their own.
class NotificationPermission
{
public:
    virtual ~NotificationPermission() = default;
    // true: enabled; false: turned off by the user; nullopt: the platform reports nothing.
    virtual QCoro::Task<std::optional<bool>> notificationsEnabled() = 0;
    // Opens the system's notification settings; false when the platform has none to open.
    virtual bool openNotificationSettings() = 0;
};

class GrantedNotificationPermission : public NotificationPermission
{
public:
    QCoro::Task<std::optional<bool>> notificationsEnabled() override;
    bool openNotificationSettings() override;
};

} // namespace vx
