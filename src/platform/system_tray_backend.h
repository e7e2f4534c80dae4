#pragma once

#include "platform/tray_backend.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace vx {

// The tray of the desktop session, over QSystemTrayIcon; the context menu pops up on a right
// click by the platform's own handling.
class SystemTrayBackend : public TrayBackend
{
    Q_OBJECT

public:
    explicit SystemTrayBackend(QObject *parent = nullptr);
    ~SystemTrayBackend() override;

    bool isAvailable() const override;
    void setIcon(const QString &assetPath) override;
    void setMenu(const QList<TrayMenuItem> &items) override;
    void setToolTip(const QString &text) override;

private:
    QSystemTrayIcon m_icon;
    QMenu m_menu;
};

} // namespace vx
