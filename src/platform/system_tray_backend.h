#pragma once

#include "platform/tray_backend.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

namespace vx {

// The tray of the desktop session, over QSystemTrayIcon; the context menu pops up on a right
// click by the platform's own handling. The icon and its menu are widgets: they are made at the
// first use, so that a backend made early costs nothing until the tray is set up.
// The open menu is never rebuilt: opening it activates the application, whose refreshes then
// hand in the menu again, and a menu rebuilt while it is open closes at once when no window of
// the application is shown. An open menu takes new labels in place; other changes wait until it
// closes.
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

    // The context menu (made with the icon).
    QMenu *contextMenu() const { return m_menu.get(); }

private:
    QSystemTrayIcon &icon();
    void rebuildMenu();

    QList<TrayMenuItem> m_items;     // what the menu shows
    QList<TrayMenuItem> m_pending;   // what it shows once it closes
    bool m_hasPending = false;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace vx
