/*
 * Repairs the connection to the API host: it stops the tunnel, probes the chosen host, and on
 * success brings the tunnel back if it was on before. repairNetwork() repeats repairAttempt() with
 * gaps between, then lets host discovery look for another host and tries once more if one was
 * chosen. A shared Run carries the page check, the busy dialog and the earlier tunnel state
 * through the attempts. After waits the alive flag is tested before members are used, since the
 * repair object may have been destroyed.
 */
#include "vpn/network_repair.h"

#include "core/latin1.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"
#include "platform/analytics_service.h"
#include "vpn/vpn_controller.h"

#include <QStringList>

namespace vx {

namespace {


// The failure kinds of the transports that mean no answer came at all: the HTTP client's own
// ("error_7400", "error_7408"), a time-out, a failed TLS handshake and a socket that never
// connected.
const QStringList &reachFailureTypes()
{
    static const QStringList types{latin1("ClientException"), latin1("TimeoutException"),
                                   latin1("HandshakeException"), latin1("SocketException")};
    return types;
}

} // namespace

// State of one repair, shared by its attempts so that the tunnel's original state and the shown
// success carry over from one to the next.
struct NetworkRepair::Run
{
    // An empty function counts as a page that is still there.
    std::function<bool()> isMounted;
    bool tunnelWasOn = false;
    // The value showBusy() returned, handed back to closeBusy() to name this run's own dialog.
    int busy = 0;
    bool successShown = false;

    bool mounted() const { return !isMounted || isMounted(); }
};

HostSelectionAccess::HostSelectionAccess(HostSelection &selection, HubDiscovery &discovery)
    : m_selection(selection)
    , m_discovery(discovery)
{
}

bool HostSelectionAccess::hostChosen() const
{
    return m_selection.state().hostChosen();
}

QString HostSelectionAccess::chosenHost() const
{
    return m_selection.state().chosenHost();
}

QCoro::Task<QVariantMap> HostSelectionAccess::probeHost(QString host)
{
    // The probe's result is taken from the returned value, so the handler has nothing to do.
    const ProbeResultHandler ignore = [](const QVariantMap &) {};
    const std::optional<QVariantMap> answer = co_await m_selection.probeHost(host, ignore);
    co_return answer.value_or(QVariantMap{});
}

QCoro::Task<> HostSelectionAccess::discoverHosts(std::function<void()> onChosen)
{
    DiscoveryOptions options;
    options.onChosen = std::move(onChosen);
    co_await m_discovery.discoverHubHosts(std::move(options));
}

NetworkRepair::NetworkRepair(VpnController &vpn, ApiHostAccess &hosts, RepairUi &ui, AnalyticsService &analytics,
                             TimerSource &timers)
    : NetworkRepair(vpn, hosts, ui, analytics, timers, Options{})
{
}

NetworkRepair::NetworkRepair(VpnController &vpn, ApiHostAccess &hosts, RepairUi &ui, AnalyticsService &analytics,
                             TimerSource &timers, Options options)
    : m_vpn(vpn)
    , m_hosts(hosts)
    , m_ui(ui)
    , m_analytics(analytics)
    , m_timers(timers)
    , m_options(options)
{
}

NetworkRepair::~NetworkRepair()
{
    *m_alive = false;
}

bool NetworkRepair::isReachFailure(const QVariantMap &answer)
{
    // Missing levels read as empty maps, so an answer without error.raw.type is no reach failure.
    // A host that replied with some other error therefore counts as reached.
    const QVariantMap error = answer.value(latin1("error")).toMap();
    const QString type = error.value(latin1("raw")).toMap().value(latin1("type")).toString();
    return reachFailureTypes().contains(type);
}

QCoro::Task<> NetworkRepair::offerRepair(std::function<bool()> isMounted)
{
    const std::shared_ptr<bool> alive = m_alive;
    const bool confirmed = co_await m_ui.askToRepair();
    if (!*alive || !confirmed)
        co_return;
    // Started detached, so the offer completes once the user has answered while the repair goes
    // on.
    startDetached(repairNetwork(std::move(isMounted)));
    m_analytics.logEvent(latin1(kEventRepairNetwork));
}

QCoro::Task<> NetworkRepair::repairNetwork(std::function<bool()> isMounted)
{
    const std::shared_ptr<bool> alive = m_alive;
    auto run = std::make_shared<Run>();
    run->isMounted = std::move(isMounted);
    run->busy = m_ui.showBusy();

    // Read before the stop below, which would otherwise hide that the tunnel has to be brought
    // back.
    run->tunnelWasOn = m_vpn.tunneled();
    co_await m_vpn.disconnectTunnel(false);
    if (!*alive)
        co_return;

    Attempt result = Attempt::NotRepaired;
    for (int attempt = 1; attempt <= m_options.attempts; ++attempt) {
        result = co_await repairAttempt(run);
        if (!*alive)
            co_return;
        // Abandoned ends the loop just as Repaired does; only an unreachable or missing host is
        // worth another try.
        if (result != Attempt::NotRepaired)
            break;
        // There is no gap after the last attempt: three attempts wait at most twice.
        if (attempt < m_options.attempts) {
            co_await m_timers.sleep(m_options.gap);
            // The repair may have gone with its root meanwhile.
            if (!*alive)
                co_return;
        }
    }

    if (result == Attempt::NotRepaired || !m_hosts.hostChosen()) {
        // Shared with the callback handed to the discovery, so the flag does not depend on this
        // coroutine's frame.
        auto chosen = std::make_shared<bool>(false);
        const std::function<void()> onChosen = [chosen] { *chosen = true; };
        co_await m_hosts.discoverHosts(onChosen);
        if (!*alive)
            co_return;
        // The extra attempt runs only when the discovery reported a choice; otherwise the earlier
        // result stands.
        if (*chosen)
            result = co_await repairAttempt(run);
        if (!*alive)
            co_return;
    }

    // Its own busy dialog closes even when the page has gone: nothing else could close it.
    if (result != Attempt::Repaired)
        m_ui.closeBusy(run->busy);
    // The stop was silent; a tunnel that stays off is told now.
    if (run->tunnelWasOn && !m_vpn.tunneled())
        m_vpn.notifyListeners();
}

QCoro::Task<NetworkRepair::Attempt> NetworkRepair::repairAttempt(std::shared_ptr<Run> run)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString host = m_hosts.chosenHost();
    // No host to reach yet: only the discovery can help.
    if (host.isEmpty())
        co_return run->mounted() ? Attempt::NotRepaired : Attempt::Abandoned;
    const QVariantMap answer = co_await m_hosts.probeHost(host);
    if (!*alive || !run->mounted())
        co_return Attempt::Abandoned;
    if (isReachFailure(answer))
        co_return Attempt::NotRepaired;

    // A tunnel that is already on again is not connected a second time.
    if (run->tunnelWasOn && !m_vpn.tunneled()) {
        // The tasks start when called, so the three pushes overlap; awaiting them all makes the
        // connect begin only after token, server and routing mode have been handed over.
        QCoro::Task<> token = m_vpn.pushTunnelToken();
        QCoro::Task<> server = m_vpn.pushTunnelServer();
        QCoro::Task<> routing = m_vpn.pushRoutingMode();
        co_await std::move(token);
        co_await std::move(server);
        co_await std::move(routing);
        try {
            co_await m_vpn.connectTunnel(true);
        } catch (...) {
            // A failed connect is only logged. Repaired says that the host was reached, and
            // repairNetwork() tells the listeners if the tunnel stayed off.
            logMessage(latin1("[repair] the tunnel did not come back: ") + describeCurrentException());
        }
        if (!*alive)
            co_return Attempt::Abandoned;
    }

    // Only its own busy dialog is closed, and the success shown once per run, however many
    // attempts succeed.
    if (run->mounted()) {
        m_ui.closeBusy(run->busy);
        if (!run->successShown) {
            run->successShown = true;
            m_ui.showRepaired();
        }
    }
    co_return Attempt::Repaired;
}

} // namespace vx
