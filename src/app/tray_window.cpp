#include "app/tray_window.h"

namespace vx {

QCoro::Task<> ensureWindowServiceInitialized()
{
    co_return;
}

// The window's fixed size is set in Main.qml until the window service lands.
QCoro::Task<> setWindowBounds(QRect)
{
    co_return;
}

QCoro::Task<> setWindowMinimumSize(QSize)
{
    co_return;
}

QCoro::Task<> setWindowMaximumSize(QSize)
{
    co_return;
}

} // namespace vx
