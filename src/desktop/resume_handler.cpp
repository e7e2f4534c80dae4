/*
 * Runs the work due when the app returns to the foreground as one coroutine whose steps are
 * awaited in turn: ad, launch time, tunnel status, hosts, then account and configuration. It ends
 * by starting the delayed popup check and the domain check, and by restarting the timer that
 * searches for a host while none is chosen.
 */
#include "desktop/resume_handler.h"

#include "core/async.h"

namespace vx {

namespace {

using namespace std::chrono_literals;

} // namespace

ResumeHandler::ResumeHandler(ResumeWork &work, std::chrono::milliseconds retryInterval, Sleep sleep, QObject *parent)
    : QObject(parent), m_work(work), m_sleep(std::move(sleep)), m_retryInterval(retryInterval)
{
}

void ResumeHandler::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive && m_work.homeShown())
        startDetached(onAppResumed());
}

QCoro::Task<> ResumeHandler::onAppResumed()
{
    QPointer<ResumeHandler> self(this);
    const bool popupWasOpen = m_work.homePopupOpen();
    if (!co_await m_work.takeInterstitialShownFlag())
        m_work.showInterstitialAd(QStringLiteral("wakeup"));
    co_await m_work.recordLaunchTime();
    co_await m_work.refreshTunnelStatus();
    // Read before the recheck: a host found by that recheck does not lead to the account and
    // configuration refresh in this pass.
    const bool hostWasChosen = m_work.hostChosen();
    if (!hostWasChosen)
        co_await m_work.recheckHostsSilently();
    m_work.logEvent(QString::fromLatin1(kEventAppOpen));
    if (!self || !m_work.homeShown())
        co_return;
    if (hostWasChosen) {
        // With 999 ms left the time counts as used up: a running tunnel is disconnected and the
        // account's minimum refresh interval drops from 300 to 15 seconds.
        const bool noTimeLeft = m_work.remainingTime() < 1s;
        if (m_work.tunnelRunning() && noTimeLeft)
            m_work.disconnectTunnel();
        if (m_work.isAccountValid())
            co_await m_work.refreshUser(noTimeLeft ? 15s : 300s);
        co_await m_work.refreshConfig(60s);
    }
    if (!self)
        co_return;
    if (m_work.homeOnTop())
        startDetached(showHomePopupLater(popupWasOpen));
    m_work.checkDomainHealth();
    startDomainRetryTimer();
}

QCoro::Task<> ResumeHandler::showHomePopupLater(bool alreadyShown)
{
    QPointer<ResumeHandler> self(this);
    QCoro::Task<> pause = m_sleep(300ms);
    co_await std::move(pause);
    // Not over a page the user has moved to meanwhile.
    if (self && m_work.homeOnTop())
        m_work.showHomePopup(alreadyShown);
}

void ResumeHandler::startDomainRetryTimer()
{
    // Each resume comes through here, so the previous timer is dropped first and at most one keeps
    // ticking.
    if (m_retryTimer) {
        m_retryTimer->stop();
        m_retryTimer->deleteLater();
        m_retryTimer = nullptr;
    }
    if (m_work.hostChosen())
        return;
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(m_retryInterval);
    connect(m_retryTimer, &QTimer::timeout, this, &ResumeHandler::onDomainRetryTick);
    m_retryTimer->start();
}

void ResumeHandler::onDomainRetryTick()
{
    // A host may have been chosen since the last tick; the timer then stops itself.
    if (m_work.hostChosen()) {
        if (m_retryTimer)
            m_retryTimer->stop();
        return;
    }
    startDetached(m_work.recheckHostsSilently());
}

} // namespace vx
