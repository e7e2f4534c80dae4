/*
 * Wires a controller to a simulated tunnel through a recording channel, with status polls paced by
 * the simulator's signals instead of fixed pauses. A test that wants registered preferences calls
 * resetTunnelServices() before it builds a rig, since the rig looks the store up once, during
 * construction. Work the controller has detached can outlast a call, so settle() is the point
 * after which results can be compared.
 */
#include "support/tunnel_rig.h"

#include "support/task_runner.h"

#include "core/async.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "core/service_locator.h"

#include <QTest>

namespace vx::test {

namespace {

// The controller's pause between status polls: over once the simulated tunnel's pending switch
// has taken effect or was called off, so the next poll sees where it went; with none pending,
// one turn of the event loop.
QCoro::Task<> untilSwitchSettled(SimulatedTunnel *tunnel)
{
    if (!tunnel->switchPending()) {
        co_await nextTurn();
        co_return;
    }
    Latch settled;
    const QMetaObject::Connection connection =
        QObject::connect(tunnel, &SimulatedTunnel::switchSettled, [&settled] { settled.open(); });
    co_await settled.wait();
    // The lambda refers to the local latch, so the connection has to go before the latch does.
    QObject::disconnect(connection);
}

std::shared_ptr<PreferenceStore> servicesPreferences()
{
    std::shared_ptr<PreferenceStore> store = ServiceLocator::instance().tryGet<PreferenceStore>();
    return store ? store : std::make_shared<PreferenceStore>();
}

} // namespace

std::shared_ptr<PreferenceStore> resetTunnelServices()
{
    auto &locator = ServiceLocator::instance();
    locator.reset();
    auto store = std::make_shared<PreferenceStore>();
    // Loading completes while the event loop runs. After five seconds a warning is logged and the
    // reset carries on.
    if (!QTest::qWaitFor([&store] { return store->isLoaded(); }, 5000))
        qWarning("preference store did not load");
    // Preferences outlive a store: start every test from unset tunnel preferences.
    for (const char *key : {"privacyPolicyAgreed", "globalMode", "dnsMode"})
        QCoro::waitFor(store->removePref(QString::fromLatin1(key)));
    locator.registerSingleton(store);
    return store;
}

QString TunnelRig::stubExecutableDir(const QString &variant)
{
#ifdef VX_TUNNEL_STUB_DIR
    return QStringLiteral(VX_TUNNEL_STUB_DIR "/") + variant + QStringLiteral("/bin/");
#else
    return QStringLiteral("/nonexistent/") + variant + QStringLiteral("/bin/");
#endif
}

namespace {

TunnelSeams rigSeams(TunnelSeams seams, std::shared_ptr<RecordingChannel> channel, SimulatedTunnel *tunnel,
                     const QString &nativeVariant)
{
    seams.channel = std::move(channel);
    // Only an empty sleep is replaced; a test's own keeps its pacing. The replacement ignores the
    // requested duration and holds a plain pointer, so the simulator must outlive the controller.
    // TunnelRig declares sim before ctl, which destroys them in that order.
    if (!seams.sleep)
        seams.sleep = [tunnel](int) { return untilSwitchSettled(tunnel); };
    seams.nativeTunnelPath = nativeVariant.isEmpty()
                                 ? QString()
                                 : VpnController::nativeTunnelPathFor(TunnelRig::stubExecutableDir(nativeVariant));
    return seams;
}

} // namespace

TunnelRig::TunnelRig(const QString &nativeVariant, TunnelSeams seams)
    : prefs(servicesPreferences())
    , sim(std::make_shared<SimulatedTunnel>())
    , rec(std::make_shared<RecordingChannel>(sim.get()))
    , ctl(std::make_unique<VpnController>(*prefs, device, pages, analytics.service, texts, telemetry, config,
                                          rigSeams(std::move(seams), rec, sim.get(), nativeVariant)))
{
    sim->setSwitchDelays(5, 5);
    // The spy is attached after construction, so it counts only signals emitted from here on.
    changed = std::make_unique<QSignalSpy>(ctl.get(), &VpnController::changed);
}

TunnelRig::~TunnelRig()
{
    // Detached coroutines may still be using the controller and the members it refers to. The
    // result is ignored: after the default five seconds, destruction goes ahead.
    settle();
}

bool TunnelRig::settle(int timeoutMs)
{
    // Detached work (internet check, queued disconnects) ends with both locks free.
    return QTest::qWaitFor(
        [this] {
            return !ctl->tunnelLock().isLocked() && !ctl->configLock().isLocked() && sim->heldCalls() == 0;
        },
        timeoutMs);
}

QStringList TunnelRig::foldedCalls() const
{
    QStringList folded;
    for (const QString &line : rec->callLines()) {
        // How many polls fit into a wait depends on timing, so only neighbouring repeats are
        // dropped: two polls, another call and one more poll give three lines. Repeats of other
        // calls stay.
        if (line == QLatin1String("get_status") && !folded.isEmpty() && folded.last() == line)
            continue;
        folded << line;
    }
    return folded;
}

namespace {

// Parameters are taken by value so that the coroutine's frame keeps the check and the latch alive
// while it is suspended. The guard opens the latch even when the check throws, so a waiter is not
// left hanging.
QCoro::Task<> runCheck(InternetCheckFn check, VpnController *controller, bool force, std::shared_ptr<Latch> done)
{
    const ScopeExit open([done] { done->open(); });
    co_await check(controller, force);
}

} // namespace

void answerInternetChecks(VpnController &controller, InternetCheckFn check)
{
    // The controller is also the connection's context, so the connection ends with it.
    VpnController *asking = &controller;
    QObject::connect(asking, &VpnController::internetCheckDue, asking,
                     [asking, check](bool force, std::shared_ptr<Latch> done) {
                         startDetached(runCheck(check, asking, force, std::move(done)));
                     });
}

} // namespace vx::test
