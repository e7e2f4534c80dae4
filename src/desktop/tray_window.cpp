/*
 * Provides an awaitable preparation step that completes without doing anything.
 */
#include "desktop/tray_window.h"

namespace vx {

QCoro::Task<> ensureWindowServiceInitialized()
{
    co_return;
}

} // namespace vx
