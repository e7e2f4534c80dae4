#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/async.h"

#include <chrono>

#include <qcoro/qcorotask.h>

namespace vx {

// The analytics event of every return to the foreground.
inline constexpr auto kEventAppOpen = "app_open";

// What a return to the foreground refreshes. The composition root implements it over the real
// services; tests pass their own.
class ResumeWork
{
public:
    virtual ~ResumeWork() = default;

    // The home page is on the router's stack.
    virtual bool homeShown() const = 0;
    // Reads and clears "lastInterstitialAdOpened"; true when it was set.
    virtual QCoro::Task<bool> takeInterstitialShownFlag() = 0;
    virtual void showInterstitialAd(const QString &event) = 0;
    virtual QCoro::Task<> recordLaunchTime() = 0;
    // The tunnel status with its internet check; waited for only without the native library.
    virtual QCoro::Task<> refreshTunnelStatus() = 0;
    virtual bool hostChosen() const = 0;
    virtual QCoro::Task<> recheckHostsSilently() = 0;
    virtual void logEvent(const QString &name) = 0;
    virtual bool tunnelRunning() const = 0;
    virtual std::chrono::milliseconds remainingTime() const = 0;
    virtual void disconnectTunnel() = 0;
    virtual bool isAccountValid() const = 0;
    // A dead session ends through the account's own policy; other failures are the account's.
    virtual QCoro::Task<> refreshUser(std::chrono::seconds minimumInterval) = 0;
    virtual QCoro::Task<> refreshConfig(std::chrono::seconds maxAge) = 0;
    virtual void checkDomainHealth() = 0;
    // The home page is the page on top.
    virtual bool homeOnTop() const = 0;
    // The home page's popup is open.
    virtual bool homePopupOpen() const = 0;
    // The home page's popup check; alreadyShown: the popup was open when the app came back.
    virtual void showHomePopup(bool alreadyShown) = 0;
};

// Runs the resume work each time the application becomes active while the home page exists,
// and retries the host search every minute while no host is chosen.
class ResumeHandler : public QObject
{
    Q_OBJECT

public:
    // sleep: how the popup check waits after the return.
    explicit ResumeHandler(ResumeWork &work, std::chrono::milliseconds retryInterval = std::chrono::seconds(60),
                           Sleep sleep = &sleepFor, QObject *parent = nullptr);

    // The application's new state; only the active state starts the work.
    void onApplicationStateChanged(Qt::ApplicationState state);
    QCoro::Task<> onAppResumed();
    // Restarts the host retry timer, which runs only while no host is chosen.
    void startDomainRetryTimer();
    bool retryTimerActive() const { return m_retryTimer && m_retryTimer->isActive(); }

private:
    void onDomainRetryTick();
    QCoro::Task<> showHomePopupLater(bool alreadyShown);

    ResumeWork &m_work;
    Sleep m_sleep;
    std::chrono::milliseconds m_retryInterval;
    QPointer<QTimer> m_retryTimer;
};

} // namespace vx
