#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

#include <qcoro/qcorotask.h>

namespace vx {

// Minimal stand-ins for the tray and window service; the desktop integration replaces them.
class TrayController : public QObject
{
    Q_OBJECT

public:
    explicit TrayController(QObject *parent = nullptr);
};

QCoro::Task<> ensureWindowServiceInitialized();
void setUpTray(TrayController &tray);
QCoro::Task<> setWindowBounds(QRect bounds);
QCoro::Task<> setWindowMinimumSize(QSize size);
QCoro::Task<> setWindowMaximumSize(QSize size);

} // namespace vx
