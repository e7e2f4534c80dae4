#pragma once

#include "platform/tray_backend.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

namespace vx {

// The tray of the desktop session, over QSystemTrayIcon; the context menu pops up on a right
// click by the platform's own handling. The icon and its menu are widgets: they are made at the
// first use, so that a backend made early costs nothing until the tray is set up.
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
    QSystemTrayIcon &icon();

    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace vx
