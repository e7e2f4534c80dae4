#pragma once

#include "ui/dialog_host.h"

#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

class NotificationPermission;

// The question shown when the user has turned notifications off: a settings button and a cancel
// button, nothing else closes it.
DialogRequest buildNotificationPermissionDialog(const Translator &texts);
// Shows it; the settings button opens the system's notification settings, then closes it.
// Completes when it is closed.
QCoro::Task<> showNotificationPermissionDialog(DialogHost &dialogs, NotificationPermission &permission);
// Asks only when the platform reports notifications turned off and the calling page is still
// mounted (no check: mounted); completes when the user has answered. Never throws.
QCoro::Task<> askNotificationPermissionIfNeeded(const Translator &texts, DialogHost &dialogs,
                                                NotificationPermission &permission,
                                                std::function<bool()> isMounted = {});

} // namespace vx
