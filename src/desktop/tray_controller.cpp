/*
 * Keeps the tray's icon, menu and tooltip in step with the tunnel and the window, and turns tray
 * clicks into showing, hiding or quitting. Set-up installs a plain menu and connects the signals;
 * from then on every change of the tunnel rebuilds menu and tooltip and resolves the icon anew.
 * Quitting always goes through the tunnel's disconnect before the exit callback runs. Errors while
 * building the menu or the icon are logged and do not reach the caller.
 */
#include "desktop/tray_controller.h"

#include "core/async.h"
#include "core/logging.h"
#include "platform/main_window.h"
#include "platform/tray_backend.h"
#include "vpn/vpn_controller.h"

#include <QPointer>

namespace vx {

TrayController::TrayController(VpnController &vpn, TrayInfo &info, TrayBackend &tray, AppWindow &window,
                               const Translator &texts, std::function<void(int status)> exitApp, QObject *parent)
    : QObject(parent)
    , m_vpn(vpn)
    , m_info(info)
    , m_tray(tray)
    , m_window(window)
    , m_texts(texts)
    , m_exitApp(std::move(exitApp))
{
}

void TrayController::setUpTray()
{
    if (m_setUp)
        return;
    m_setUp = true;
    const bool available = m_tray.isAvailable();
    // No invisible process: without a tray, closing the window is the way out, and it quits
    // as the tray's quit does, turning the tunnel off first.
    m_window.setHidesOnClose(available);
    if (!available) {
        m_window.onCloseRequested(this, [this] { startDetached(quitFromTray()); });
        logDebug(QStringLiteral("No system tray: closing the window quits"));
    }
    startDetached(updateTrayIcon());
    try {
        m_menu = initialTrayMenu();
        m_tray.setMenu(m_menu);
    } catch (const std::exception &e) {
        logTrayError(QString::fromUtf8(e.what()));
    }
    connect(&m_tray, &TrayBackend::leftClicked, this, &TrayController::showWindowFromTray);
    connect(&m_tray, &TrayBackend::itemClicked, this, &TrayController::onItemClicked);
    // The icon is resolved asynchronously and the menu is rebuilt at once, so the two may change
    // at slightly different moments.
    connect(&m_vpn, &VpnController::changed, this, [this] {
        startDetached(updateTrayIcon());
        refreshTrayMenu();
    });
    // A refresh asked for before the set-up was only noted; doing it now replaces the initial
    // English labels with translated ones.
    if (m_refreshPending)
        refreshTrayMenu();
}

TrayConnection TrayController::connection() const
{
    TrayConnection state;
    state.connected = m_vpn.isConnected();
    state.runningChecks = m_vpn.runningChecks();
    state.tunneled = m_vpn.tunneled();
    state.internetState = m_vpn.internetState();
    // The region is looked up only while connected, since the disconnected text does not name it.
    if (state.connected)
        state.regionLabel = m_info.selectedRegionLabel();
    return state;
}

void TrayController::refreshTrayMenu()
{
    // Before the set-up there is no tray to show the menu: it is built with the tray.
    if (!m_setUp) {
        m_refreshPending = true;
        return;
    }
    try {
        m_status = trayStatusLine(m_texts, connection());
        // The hide item depends on the window's visibility, which is why showing and hiding the
        // window both end in a refresh.
        m_menu = trayMenu(m_texts, m_status, m_window.isWindowVisible());
        m_tray.setMenu(m_menu);
        m_toolTip = trayToolTip(m_texts, m_info.appDisplayName(), m_status);
        m_tray.setToolTip(m_toolTip);
    } catch (const std::exception &e) {
        logTrayError(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> TrayController::updateTrayIcon()
{
    // The controller may be destroyed while the icon is being resolved; after the wait nothing of
    // it is touched unless this pointer is still set.
    const QPointer<TrayController> self(this);
    try {
        const QString icon =
            co_await m_info.resolveIcon(trayIconTemplate(m_vpn.tunneled(), m_vpn.internetState()));
        if (!self)
            co_return;
        m_tray.setIcon(icon);
    } catch (const std::exception &e) {
        if (self)
            logTrayError(QString::fromUtf8(e.what()));
    }
}

void TrayController::showWindowFromTray()
{
    m_window.showWindow();
    refreshTrayMenu();
}

void TrayController::hideWindowFromTray()
{
    m_window.hideWindow();
    refreshTrayMenu();
}

QCoro::Task<> TrayController::quitFromTray()
{
    if (m_quitting)
        co_return;
    // Never reset, because both outcomes end in the exit callback: a second quit during the
    // disconnect returns without effect.
    m_quitting = true;
    QString failure;
    try {
        co_await m_vpn.disconnectTunnel();
        // A disconnect can return without an exception and still leave the tunnel on, so the state
        // is checked as well and counts as a failure.
        if (m_vpn.tunneled())
            failure = QStringLiteral("the tunnel is still on");
    } catch (...) {
        failure = describeCurrentException();
    }
    if (failure.isEmpty()) {
        m_exitApp(0);
        co_return;
    }
    logTrayError(QStringLiteral("quit: disconnect failed: ") + failure);
    logMessage(QStringLiteral("Quit with the tunnel not disconnected: ") + failure);
    m_exitApp(kQuitDisconnectFailedExitCode);
}

void TrayController::onItemClicked(int id)
{
    switch (id) {
    case TrayShowItem:
        showWindowFromTray();
        break;
    case TrayHideItem:
        hideWindowFromTray();
        break;
    case TrayQuitItem:
        startDetached(quitFromTray());
        break;
    // The status line and the separator have ids too, but no action.
    default:
        break;
    }
}

void TrayController::logTrayError(const QString &error)
{
    logDebug(QStringLiteral("Tray error: ") + error);
}

} // namespace vx
