#pragma once

#include "desktop/tray_menu.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

class AppWindow;
class TrayBackend;
class VpnController;

// The exit status of a quit whose tunnel disconnect failed (the tunnel may still be on).
inline constexpr int kQuitDisconnectFailedExitCode = 2;

// What the tray shows of the app besides the connection.
class TrayInfo
{
public:
    virtual ~TrayInfo() = default;
    // The selected region's name; empty without a selection or a region.
    virtual QString selectedRegionLabel() const = 0;
    virtual QString appDisplayName() const = 0;
    // The asset path an icon template resolves to.
    virtual QCoro::Task<QString> resolveIcon(QString iconTemplate) = 0;
};

// The tray icon and its menu, kept in step with the tunnel; shows, hides and quits the app.
// Without a tray on the desktop the window stays the way into the app, and closing it quits.
class TrayController : public QObject
{
    Q_OBJECT

public:
    // exitApp ends the application with an exit status.
    TrayController(VpnController &vpn, TrayInfo &info, TrayBackend &tray, AppWindow &window, const Translator &texts,
                   std::function<void(int status)> exitApp, QObject *parent = nullptr);

    // Icon, the initial menu and the click handling; once.
    void setUpTray();
    // The status line, menu and tooltip from the tunnel's state and the window's visibility.
    void refreshTrayMenu();
    QCoro::Task<> updateTrayIcon();

    void showWindowFromTray();
    void hideWindowFromTray();
    // The quit item, and closing the window when there is no tray. Disconnects the tunnel,
    // then exits: with status 0 when the tunnel went off, else with
    // kQuitDisconnectFailedExitCode and the failure in the log.
    QCoro::Task<> quitFromTray();

    // What the tray was given last.
    QList<TrayMenuItem> menu() const { return m_menu; }
    QString toolTip() const { return m_toolTip; }
    QString statusLine() const { return m_status; }

private:
    void onItemClicked(int id);
    void logTrayError(const QString &error);
    TrayConnection connection() const;

    VpnController &m_vpn;
    TrayInfo &m_info;
    TrayBackend &m_tray;
    AppWindow &m_window;
    const Translator &m_texts;
    std::function<void(int)> m_exitApp;
    bool m_setUp = false;
    bool m_refreshPending = false;
    bool m_quitting = false;
    QList<TrayMenuItem> m_menu;
    QString m_toolTip;
    QString m_status;
};

} // namespace vx
