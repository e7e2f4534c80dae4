#pragma once

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vx {

class AnalyticsService;
class HostSelection;
class HubDiscovery;
class TimerSource;
class VpnController;

// The in-app action that offers the repair, and its analytics event.
inline constexpr const char *kActionRepairNetwork = "repairNetwork";
inline constexpr const char *kEventRepairNetwork = "repair_network";

// What a repair asks of the backend host in use.
class ApiHostAccess
{
public:
    virtual ~ApiHostAccess() = default;
    virtual bool hostChosen() const = 0;
    virtual QString chosenHost() const = 0;
    // The host's ping answer, or a map whose "error" says why there is none.
    virtual QCoro::Task<QVariantMap> probeHost(QString host) = 0;
    // Searches for a host; onChosen runs when the search has chosen one.
    virtual QCoro::Task<> discoverHosts(std::function<void()> onChosen) = 0;
};

// The host selection and discovery of the API layer.
class HostSelectionAccess : public ApiHostAccess
{
public:
    HostSelectionAccess(HostSelection &selection, HubDiscovery &discovery);

    bool hostChosen() const override;
    QString chosenHost() const override;
    QCoro::Task<QVariantMap> probeHost(QString host) override;
    QCoro::Task<> discoverHosts(std::function<void()> onChosen) override;

private:
    HostSelection &m_selection;
    HubDiscovery &m_discovery;
};

// What a repair shows.
class RepairUi
{
public:
    virtual ~RepairUi() = default;
    // The prompt; true when its button was pressed.
    virtual QCoro::Task<bool> askToRepair() = 0;
    // The busy dialog nobody but the repair closes; answers its handle.
    virtual int showBusy() = 0;
    // Closes that dialog only, when it is still open.
    virtual void closeBusy(int handle) = 0;
    virtual void showRepaired() = 0;
};

// A user-started recovery: switches the tunnel off, checks that the chosen API host can be
// reached, searches for a new host when it cannot, and puts the tunnel back the way it was.
class NetworkRepair
{
public:
    enum class Attempt { Abandoned = -1, NotRepaired = 0, Repaired = 1 };

    struct Options
    {
        int attempts = 10;
        std::chrono::milliseconds gap{1000};
    };

    // The gaps between attempts are timed on the timers.
    NetworkRepair(VpnController &vpn, ApiHostAccess &hosts, RepairUi &ui, AnalyticsService &analytics,
                  TimerSource &timers);
    NetworkRepair(VpnController &vpn, ApiHostAccess &hosts, RepairUi &ui, AnalyticsService &analytics,
                  TimerSource &timers, Options options);
    ~NetworkRepair();
    NetworkRepair(const NetworkRepair &) = delete;
    NetworkRepair &operator=(const NetworkRepair &) = delete;

    // The "repairNetwork" action: the prompt, then, when confirmed, the run (not awaited).
    // isMounted: whether the page it started from is still there (none: it is).
    QCoro::Task<> offerRepair(std::function<bool()> isMounted = {});
    // The run; completes when it is over.
    QCoro::Task<> repairNetwork(std::function<bool()> isMounted = {});

    // Whether a probe's answer says the host could not be reached at all: no connection, a
    // time-out or a failed TLS handshake.
    static bool isReachFailure(const QVariantMap &answer);

private:
    struct Run;

    QCoro::Task<Attempt> repairAttempt(std::shared_ptr<Run> run);

    VpnController &m_vpn;
    ApiHostAccess &m_hosts;
    RepairUi &m_ui;
    AnalyticsService &m_analytics;
    TimerSource &m_timers;
    Options m_options;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx
