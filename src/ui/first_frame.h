#pragma once

#include <functional>

class QObject;
class QWindow;

namespace vx {

// Runs work once, after the window's first frame is on screen: what the first frame does not
// show waits for it. A window that shows no frame (hidden, or not a Qt Quick window, or none)
// holds nothing back: the work runs at once. Nothing runs once the context is gone.
void afterFirstFrame(QWindow *window, QObject *context, std::function<void()> work);

} // namespace vx
