#pragma once

#include "api/user.h"
#include "app/dialog_host.h"

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// What the access and store models ask of the account and the screen, filled by the
// composition root.
struct StartupSeams
{
    std::function<std::optional<User>()> currentUser;
    std::function<bool()> isAccountValid;
    std::function<void(bool value)> setUserNeverPurchased;
    std::function<void(bool value)> setIsNewUser;
    // The device-logged-out popup, then the sign-out.
    std::function<QCoro::Task<>()> logoutAfterDeviceLoggedOut;
    // Whether a page is on screen (errors are shown there).
    std::function<bool()> hasNavigatorContext;
    // Opens a dialog without waiting for it.
    std::function<void(DialogRequest request)> openDialog;
};

StartupSeams &startupSeams();
void resetStartupSeams();

} // namespace vx
