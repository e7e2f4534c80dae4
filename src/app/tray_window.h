#pragma once

#include <QRect>
#include <QSize>

#include <qcoro/qcorotask.h>

namespace vx {

// Minimal stand-ins for the window service; the composition root replaces them.
QCoro::Task<> ensureWindowServiceInitialized();
QCoro::Task<> setWindowBounds(QRect bounds);
QCoro::Task<> setWindowMinimumSize(QSize size);
QCoro::Task<> setWindowMaximumSize(QSize size);

} // namespace vx
