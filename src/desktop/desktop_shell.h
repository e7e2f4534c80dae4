#pragma once

#include "ui/action_dispatcher.h"
#include "desktop/tray_controller.h"
#include "desktop/update_check.h"
#include "platform/main_window.h"
#include "platform/system_tray_backend.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <functional>
#include <memory>

class QWindow;

namespace vx {

class DialogHost;
class RemoteConfig;
class AliasAssets;
class LocaleModel;
class NodeService;
class VpnController;

// Opens an http or https link in the desktop's browser; any other link is refused (false).
bool openWebLink(const QString &link);

// What the tray shows of the node selection, the language and the brand.
class NodeTrayInfo : public TrayInfo
{
public:
    NodeTrayInfo(NodeService &nodes, LocaleModel &locale, AliasAssets &aliases)
        : m_nodes(nodes), m_locale(locale), m_aliases(aliases)
    {
    }

    QString selectedRegionLabel() const override;
    QString appDisplayName() const override;
    QCoro::Task<QString> resolveIcon(QString iconTemplate) override;

private:
    NodeService &m_nodes;
    LocaleModel &m_locale;
    AliasAssets &m_aliases;
};

// The client's place on the desktop: its one window, the tray icon with its menu, and the
// update check with the installer download. Built once by the composition root.
class DesktopShell
{
public:
    DesktopShell(VpnController &vpn, NodeService &nodes, LocaleModel &locale, UpdateHost &updateHost,
                 DialogHost &dialogs, std::function<void(int status)> exitApp, AliasAssets &aliases,
                 RemoteConfig &config);
    ~DesktopShell();
    DesktopShell(const DesktopShell &) = delete;
    DesktopShell &operator=(const DesktopShell &) = delete;

    // The window's fixed size, before the root view loads.
    void setUpWindow();
    // The loaded root window takes the fixed size; the tray is set up after its first frame, and
    // its menu follows the window's visibility, the connection, the selected region and the
    // language.
    void attachWindow(QWindow *window);

    MainWindow &window() { return m_window; }
    TrayController &tray() { return m_tray; }
    UpdateChecker &updates() { return m_updates; }

private:
    QCoro::Task<> showAppIcon();

    NodeTrayInfo m_trayInfo;
    MainWindow m_window;
    SystemTrayBackend m_trayBackend;
    TrayController m_tray;
    QNetworkAccessManager &network();

    std::unique_ptr<QNetworkAccessManager> m_network;
    UpdateChecker m_updates;
};

} // namespace vx
