/*
 * Ties the main window, the tray and the updater together. The constructor hands the tray its
 * window and information source and has node and locale changes refresh the tray menu.
 * attachWindow then brings in the real window: icon loading starts at once, while tray set-up
 * waits until after the first frame.
 */
#include "desktop/desktop_shell.h"

#include "ui/first_frame.h"
#include "core/alias_assets.h"
#include "core/web_address.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "platform/in_app_update_channel.h"
#include "vpn/node_service.h"

#include <QDesktopServices>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QWindow>

namespace vx {

bool openWebLink(const QString &link)
{
    const QUrl url(link);
    if (!isWebAddress(url))
        return false;
    return QDesktopServices::openUrl(url);
}

QString NodeTrayInfo::selectedRegionLabel() const
{
    const std::optional<NodeSelection> &selection = m_nodes.selection();
    if (!selection)
        return {};
    return trayRegionLabel(m_locale, selection->region, m_nodes.regionNames().value(m_locale.language()));
}

QString NodeTrayInfo::appDisplayName() const
{
    return m_locale.appDisplayName();
}

QCoro::Task<QString> NodeTrayInfo::resolveIcon(QString iconTemplate)
{
    const std::optional<QString> path = co_await m_aliases.resolvePath(iconTemplate);
    // A template that resolves to nothing gives the fallback asset, so callers get a path either
    // way.
    co_return path.value_or(QString::fromLatin1(kFallbackIconAsset));
}

QNetworkAccessManager &DesktopShell::network()
{
    // Made for the first download only: a network manager costs start-up time and memory.
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

DesktopShell::DesktopShell(VpnController &vpn, NodeService &nodes, LocaleModel &locale, UpdateHost &updateHost,
                           DialogHost &dialogs, std::function<void(int status)> exitApp, AliasAssets &aliases,
                           RemoteConfig &config)
    : m_trayInfo(nodes, locale, aliases)
    , m_tray(vpn, m_trayInfo, m_trayBackend, m_window, locale, std::move(exitApp))
    , m_updates(dialogs, updateHost, UpdateInstallSetup{[this]() -> QNetworkAccessManager & { return network(); },
                                                        createInAppUpdateChannel(), QString()},
                locale, config)
{
    // m_tray is the context object of both connections, so Qt drops them when the tray is
    // destroyed.
    QObject::connect(&nodes, &NodeService::changed, &m_tray, [this] { m_tray.refreshTrayMenu(); });
    QObject::connect(&locale, &LocaleModel::changed, &m_tray, [this] { m_tray.refreshTrayMenu(); });
}

DesktopShell::~DesktopShell() = default;

void DesktopShell::setUpWindow()
{
    m_window.setBounds(MainWindow::fixedSize);
    // Equal minimum and maximum sizes leave nothing to resize.
    m_window.setMinimumSize(MainWindow::fixedSize);
    m_window.setMaximumSize(MainWindow::fixedSize);
}

QCoro::Task<> DesktopShell::showAppIcon()
{
    // The brand's own icon, the one the tray shows while not connected.
    const QPointer<MainWindow> window(&m_window);
    // The shell may be destroyed during this wait, so the code after it uses only locals and the
    // guarded pointer, not m_window.
    const QString path = co_await m_trayInfo.resolveIcon(trayIconTemplate(false, VpnController::InternetState::Pending));
    // The resolved path is relative to the Qt resource root. An image that fails to load is null,
    // and the window then keeps its present icon.
    const QPixmap image(QStringLiteral(":/") + path);
    if (window && !image.isNull())
        window->setIcon(QIcon(image));
}

void DesktopShell::attachWindow(QWindow *window)
{
    m_window.attach(window);
    // Runs detached, so attaching does not wait for the icon.
    startDetached(showAppIcon());
    // The menu is refreshed whenever the window is shown or hidden; a null window has no signal to
    // connect.
    if (window)
        QObject::connect(window, &QWindow::visibleChanged, &m_tray, [this] { m_tray.refreshTrayMenu(); });
    // The tray's widgets are not part of the first frame.
    afterFirstFrame(window, &m_tray, [this] { m_tray.setUpTray(); });
}

} // namespace vx
