/*
 * Implements the ResumeWork interface over references to the client's services, with plain queries
 * next to awaitable refreshes. Everything it needs comes in through one Services bundle, so the
 * object creates none of the services and holds only the clock by value.
 */
#pragma once

#include "desktop/resume_handler.h"
#include "core/time_text.h"

namespace vx {

class AnalyticsService;
class AppRouter;
class ConfigLoader;
class HostRecheck;
class HostState;
class HomeScreenServices;
class InterstitialAds;
class HubDiscovery;
class PreferenceStore;
class UserModel;
class VpnController;

// What a return to the foreground refreshes in the client, over its services.
class ClientResumeWork final : public ResumeWork
{
public:
    // The reference members bind once, when the struct is filled, and must refer to objects that
    // outlive this worker and its running tasks. Const marks the services that are only read
    // through this bundle.
    struct Services
    {
        const AppRouter &router;
        PreferenceStore &preferences;
        ClockSource clock;
        VpnController &vpn;
        const HostState &hosts;
        HostRecheck &rechecks;
        HubDiscovery &discovery;
        UserModel &user;
        ConfigLoader &config;
        AnalyticsService &analytics;
        const HomeScreenServices &homePages;
        InterstitialAds &adverts;
    };

    // Moving the bundle copies the references and moves only the clock.
    explicit ClientResumeWork(Services services) : m_s(std::move(services)) {}

    bool homeShown() const override;
    QCoro::Task<bool> takeInterstitialShownFlag() override;
    void showInterstitialAd(const QString &event) override;
    QCoro::Task<> recordLaunchTime() override;
    QCoro::Task<> refreshTunnelStatus() override;
    bool hostChosen() const override;
    QCoro::Task<> recheckHostsSilently() override;
    void logEvent(const QString &name) override;
    bool tunnelRunning() const override;
    std::chrono::milliseconds remainingTime() const override;
    void disconnectTunnel() override;
    bool isAccountValid() const override;
    QCoro::Task<> refreshUser(std::chrono::seconds minimumInterval) override;
    QCoro::Task<> refreshConfig(std::chrono::seconds maxAge) override;
    void checkDomainHealth() override;
    bool homeOnTop() const override;
    bool homePopupOpen() const override;
    void showHomePopup(bool alreadyShown) override;

private:
    Services m_s;
};

} // namespace vx
