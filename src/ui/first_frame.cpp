#include "ui/first_frame.h"

#include <QQuickWindow>

#include <memory>

namespace vx {

void afterFirstFrame(QWindow *window, QObject *context, std::function<void()> work)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow || !quickWindow->isVisible()) {
        work();
        return;
    }
    auto once = std::make_shared<QMetaObject::Connection>();
    // Queued: the frame may be swapped on the render thread; the work runs on the context's.
    *once = QObject::connect(
        quickWindow, &QQuickWindow::frameSwapped, context,
        [once, work = std::move(work)] {
            if (!*once)
                return;
            QObject::disconnect(*once);
            *once = {};
            work();
        },
        Qt::QueuedConnection);
}

} // namespace vx
