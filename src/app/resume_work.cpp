/*
 * Carries out the single steps of the client's resume work by passing each to the service that
 * owns it, all reached through the shared m_s. The order of the steps is left to the caller. Steps
 * returning a task can be awaited, whereas the disconnect is only started.
 */
#include "app/resume_work.h"
#include "ui/adverts_host.h"

#include "account/user_model.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "ui/app_root_state.h"
#include "ui/app_router.h"
#include "screens/home/home_page_maker.h"
#include "screens/home/home_screen_state.h"
#include "screens/shared/host_recheck.h"
#include "screens/startup/startup_page_state.h"
#include "config/config_loader.h"
#include "core/async.h"
#include "platform/analytics_service.h"
#include "platform/preference_store.h"
#include "vpn/vpn_controller.h"

namespace vx {

bool ClientResumeWork::homeShown() const
{
    return m_s.router.stackHolds(routeName(RouteId::Home));
}

void ClientResumeWork::showInterstitialAd(const QString &event)
{
    m_s.adverts.showInterstitialAd(event);
}

QCoro::Task<bool> ClientResumeWork::takeInterstitialShownFlag()
{
    PreferenceStore &prefs = m_s.preferences;
    // Reads and clears the flag in one step, so one shown ad is reported once. An unset flag costs
    // no write.
    if (!prefs.value(pref::lastInterstitialAdOpened))
        co_return false;
    co_await prefs.set(pref::lastInterstitialAdOpened, false);
    co_return true;
}

QCoro::Task<> ClientResumeWork::recordLaunchTime()
{
    // The same text as the start page writes: the notification plan reads it.
    co_await m_s.preferences.set(pref::appLaunchTime, formatTimeText(m_s.clock()));
}

QCoro::Task<> ClientResumeWork::refreshTunnelStatus()
{
    VpnController &vpn = m_s.vpn;
    // With a native tunnel the refresh runs on its own, the caller does not wait for it, and no
    // access is requested here.
    if (vpn.useNativeTunnel()) {
        startDetached(vpn.refreshTunnelStatus(std::nullopt, true, true));
        co_return;
    }
    // The refresh has to finish first, because the next check decides from the tunnel state it
    // leaves whether to ask for access.
    co_await vpn.refreshTunnelStatus(std::nullopt, true, true);
    if (!vpn.tunneled())
        co_await vpn.requestTunnelAccess();
}

bool ClientResumeWork::hostChosen() const
{
    return m_s.hosts.hostChosen();
}

QCoro::Task<> ClientResumeWork::recheckHostsSilently()
{
    co_await m_s.rechecks.recheckHosts({true, true});
}

void ClientResumeWork::logEvent(const QString &name)
{
    m_s.analytics.logEvent(name);
}

bool ClientResumeWork::tunnelRunning() const
{
    return m_s.vpn.tunneled();
}

std::chrono::milliseconds ClientResumeWork::remainingTime() const
{
    return m_s.user.remainingTime();
}

void ClientResumeWork::disconnectTunnel()
{
    // Returns without waiting for the disconnect, so tunnelRunning may still answer true right
    // afterwards.
    startDetached(m_s.vpn.disconnectTunnel());
}

bool ClientResumeWork::isAccountValid() const
{
    return m_s.user.isAccountValid();
}

QCoro::Task<> ClientResumeWork::refreshUser(std::chrono::seconds minimumInterval)
{
    RefreshUserOptions options;
    options.minimumInterval = minimumInterval;
    co_await m_s.user.refreshUser(std::move(options));
}

QCoro::Task<> ClientResumeWork::refreshConfig(std::chrono::seconds maxAge)
{
    RefreshConfigOptions options;
    options.maxAge = maxAge;
    co_await m_s.config.refreshConfig(options);
}

void ClientResumeWork::checkDomainHealth()
{
    m_s.discovery.checkDomainHealth();
}

bool ClientResumeWork::homeOnTop() const
{
    const QList<RouteEntry> &stack = m_s.router.stack();
    // Only the last entry counts: with home below another page the answer is false, as it is for
    // an empty stack, which must be ruled out before last() is called.
    return !stack.isEmpty() && stack.last().page.name == routeName(RouteId::Home);
}

bool ClientResumeWork::homePopupOpen() const
{
    const HomeScreenState *home = m_s.homePages.shownHome();
    // There may be no home page state at the moment, which counts as no popup open.
    return home && home->homePopupOpen();
}

void ClientResumeWork::showHomePopup(bool alreadyShown)
{
    // Without a home page state the request is dropped, not kept for later.
    if (HomeScreenState *home = m_s.homePages.shownHome())
        home->showHomePopupOnResume(alreadyShown);
}

} // namespace vx
