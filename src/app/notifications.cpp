/*
 * Both coroutines complete without doing any work, so awaiting callers simply continue.
 */
#include "app/notifications.h"

namespace vx {

QCoro::Task<> initNotificationsOnce()
{
    co_return;
}

QCoro::Task<> handleLaunchNotification()
{
    co_return;
}

} // namespace vx
