#pragma once

#include "platform/tray_backend.h"
#include "core/translation.h"
#include "vpn/vpn_controller.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vx {

// The fixed ids of the tray menu's items.
enum TrayItemId : int { TrayStatusItem = 1, TrayShowItem, TrayHideItem, TraySeparatorItem, TrayQuitItem };

// The connection as the tray shows it.
struct TrayConnection
{
    bool connected = false;     // the tunnel controller's isConnected
    int runningChecks = 0;      // internet checks still running
    bool tunneled = false;
    VpnController::InternetState internetState = VpnController::InternetState::Pending;
    QString regionLabel;        // the selected region's name; empty without one
};

// The menu before the first refresh: show, hide, separator, quit, with English labels.
QList<TrayMenuItem> initialTrayMenu();
// The status line: the connected texts name the region; otherwise the disconnected text.
QString trayStatusLine(const Translator &texts, const TrayConnection &connection);
// Status, separator, show, hide (only while the window is visible), separator, quit.
QList<TrayMenuItem> trayMenu(const Translator &texts, const QString &statusLine, bool windowVisible);
// The "tray_tooltip" translation, or "<app name> ( <status> )" without one.
QString trayToolTip(const Translator &texts, const QString &appName, const QString &statusLine);
// The icon template: with "_check" only while the tunnel runs and the internet is verified.
QString trayIconTemplate(bool tunneled, VpnController::InternetState internetState);
// A region's name: its entry (or its location code's) in the names of the current language,
// else its translation, else the region id itself.
QString trayRegionLabel(const Translator &texts, const QString &region, const QJsonObject &regionNames);

} // namespace vx
