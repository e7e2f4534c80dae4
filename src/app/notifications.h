#pragma once

#include <qcoro/qcorotask.h>

namespace vx {

// Minimal stand-ins for the local notifications; the notification service replaces them.
QCoro::Task<> initNotificationsOnce();
QCoro::Task<> handleLaunchNotification();

} // namespace vx
