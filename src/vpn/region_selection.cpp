/*
 * Finds a working node in a region by probing the given nodes at the same time while a repeating
 * timer picks at random among those that have answered. One shared Test carries the state between
 * the coroutines: probes fill its ready and delayed lists, ticks read them, and a selection, a
 * failure or a cancel stops its timer. A running tunnel is stopped silently before the probes and
 * started again after a selection. The destructor clears a shared flag which the main coroutine
 * and the picks check after their waits before they touch members again.
 */
#include "vpn/region_selection.h"

#include "core/latin1.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"
#include "vpn/vpn_controller.h"

#include <QRandomGenerator>
#include <QStringList>

namespace vx {

namespace {


} // namespace

// The state of one test; every call of selectRegion has its own.
struct RegionSelection::Test
{
    QString type;
    QString region;
    QList<NodePtr> nodes;
    bool silent = false;
    std::function<bool()> isMounted;

    std::unique_ptr<OneShotTimer> timer;
    // Can be set before the timer exists, when the user cancels while the tunnel is still
    // stopping; selectRegion then returns without probing.
    bool timerCancelled = false;
    // Held from the choice of a node until its selection is settled; later ticks wait for it.
    bool picking = false;
    // Nodes that answered but are still within their delay or the short wait after it.
    int pending = 0;
    bool probesDone = false;
    int probesLeft = 0;
    Notifier probesNotifier;
    QList<NodePtr> ready;
    QList<NodePtr> delayed;
    bool tunnelWasUp = false;
    // Limits tellStoppedTunnel to one notification per test.
    bool stopTold = false;
    int remainingWaits = 6;
    int dialog = 0;
    // Picks past their wait for an earlier pick; the test ends after them.
    int activePicks = 0;
    Notifier picksNotifier;

    bool mounted() const { return !isMounted || isMounted(); }
    bool timerRunning() const { return timer && !timerCancelled; }
    void cancelTimer()
    {
        timerCancelled = true;
        if (timer)
            timer->stop();
    }
};

RegionSelection::RegionSelection(NodeService &nodes, VpnController &vpn, NodeTester &tester, RegionUser &user,
                                 RegionTestUi &ui, TelemetryRecorder &reports, PagePresence &pages)
    : RegionSelection(nodes, vpn, tester, user, ui, reports, pages, Options{})
{
}

RegionSelection::RegionSelection(NodeService &nodes, VpnController &vpn, NodeTester &tester, RegionUser &user,
                                 RegionTestUi &ui, TelemetryRecorder &reports, PagePresence &pages, Options options)
    : m_nodes(nodes)
    , m_vpn(vpn)
    , m_tester(tester)
    , m_user(user)
    , m_ui(ui)
    , m_reports(reports)
    , m_pages(pages)
    , m_options(std::move(options))
    , m_timers(m_options.timers ? m_options.timers : std::make_shared<SystemTimers>())
{
}

RegionSelection::~RegionSelection()
{
    *m_alive = false;
}

// An empty result means the type is allowed. A user with a record on the regular plan who asks for
// a VIP node is offered Svip, while someone without a record is offered Vip for the same node.
std::optional<UpsellOffer> RegionSelection::planRefusal(const QString &type, bool hasUserRecord,
                                                        const QString &planType)
{
    if (type == QLatin1String(nodeTypeFree) || type == QLatin1String(nodeTypeFreeSignup))
        return std::nullopt;
    if (type == QLatin1String(nodeTypeRegular)) {
        if (hasUserRecord && planType != QLatin1String(nodeTypeFree))
            return std::nullopt;
        return UpsellOffer::Vip;
    }
    if (type == QLatin1String(nodeTypeVip)) {
        if (hasUserRecord && planType == QLatin1String(nodeTypeVip))
            return std::nullopt;
        return hasUserRecord ? UpsellOffer::Svip : UpsellOffer::Vip;
    }
    // A type not named above needs a user record but no particular plan.
    return hasUserRecord ? std::nullopt : std::optional<UpsellOffer>(UpsellOffer::Vip);
}

int RegionSelection::randomIndex(int count) const
{
    // The clamp keeps a supplied function inside the list: with a count of 3, an answer of 7
    // becomes 2. The count must be at least 1.
    if (m_options.randomIndex)
        return std::clamp(m_options.randomIndex(count), 0, count - 1);
    QRandomGenerator generator(QRandomGenerator::system()->generate());
    return int(generator.bounded(quint32(count)));
}

QCoro::Task<> RegionSelection::selectRegion(QString type, QString region, QList<NodePtr> nodes,
                                            std::function<bool()> isMounted, bool silent)
{
    if (m_nodes.interactiveTestRunning())
        co_return;
    const QString planType = m_user.planType();
    if (const std::optional<UpsellOffer> refusal = planRefusal(type, m_user.hasUserRecord(), planType)) {
        if (!silent)
            m_ui.showUpsell(*refusal, planType);
        co_return;
    }
    if (silent) {
        m_nodes.setSilentTestRunning(true);
    } else {
        // A silent test that is still ticking sees the interactive flag at its next pick and ends
        // itself.
        m_nodes.setInteractiveTestRunning(true);
        m_nodes.setSilentTestRunning(false);
    }

    // The coroutine's own share of the flag, still readable after the object is gone.
    const std::shared_ptr<bool> alive = m_alive;
    auto test = std::make_shared<Test>();
    test->type = type;
    test->region = region;
    test->nodes = nodes;
    test->silent = silent;
    test->isMounted = std::move(isMounted);
    test->remainingWaits = m_options.pendingWaits;

    if (!silent) {
        // Held weakly, so the dialog's callback does not prolong the test and finds nothing once
        // the test is gone.
        const std::weak_ptr<Test> weak = test;
        test->dialog = m_ui.openTestDialog([this, alive, weak] {
            const std::shared_ptr<Test> cancelled = weak.lock();
            if (*alive && cancelled)
                cancelTest(cancelled);
        });
    }

    test->tunnelWasUp = m_vpn.tunneled();
    if (test->tunnelWasUp) {
        // Stopped without a notification, since the tunnel normally comes back; tellStoppedTunnel
        // makes up for it when it does not.
        co_await m_vpn.disconnectTunnel(false);
        if (!*alive)
            co_return;
        // A cancel during the stop came before anyone could be told.
        if (test->timerCancelled)
            tellStoppedTunnel(test);
    }
    if (test->timerCancelled)
        co_return;

    // Set before the first probe starts, because a probe counts it down when it ends and may do so
    // at once.
    test->probesLeft = int(nodes.size());
    for (const NodePtr &node : nodes)
        startDetached(probeNode(test, node));

    // A tick each interval until it is cancelled.
    const std::weak_ptr<Test> weak = test;
    // The test owns this timer, so a strong pointer in the callback would keep both alive for
    // ever.
    test->timer = m_timers->makeTimer([this, alive, weak] {
        const std::shared_ptr<Test> ticked = weak.lock();
        if (!*alive || !ticked)
            return;
        // Armed again before the pick starts: a pick may cancel the timer, and a later start would
        // set it going again.
        ticked->timer->start(m_options.tick);
        startDetached(pickTestedNode(ticked));
    });
    test->timer->start(m_options.tick);

    // A cancel does not cut this wait short; failed probes count down as well, so it ends with the
    // last of them.
    while (test->probesLeft > 0)
        co_await test->probesNotifier.wait();
    test->probesDone = true;

    // The wait after the last probe: ends once the timer is cancelled, or after the waits
    // without a pending node.
    while (*alive && test->timerRunning() && test->remainingWaits >= 0) {
        // Passes with a pending node are free. With 6 waits and a tick of 1000 ms, the values 6
        // down to 0 give seven passes, so about seven seconds without a pending node.
        if (test->pending == 0)
            --test->remainingWaits;
        co_await m_timers->sleep(m_options.tick);
    }
    // A pick that cancelled the timer finishes (the tunnel back, the dialogs) before the test ends.
    while (*alive && test->activePicks > 0)
        co_await test->picksNotifier.wait();
}

QCoro::Task<> RegionSelection::probeNode(std::shared_ptr<Test> test, NodePtr node)
{
    const std::shared_ptr<bool> alive = m_alive;
    NodeProbeResult result;
    // An exception must not skip the countdown below, or selectRegion would wait for ever.
    try {
        result = co_await m_tester.testNode(node);
    } catch (...) {
        result = NodeProbeResult{};
    }
    if (*alive && result.succeeded()) {
        // A delay below 1 makes the node available at once. With a delay of 300 it joins the
        // delayed list after 300 ms and, by default, stays pending until 800 ms.
        if (result.delay < 1)
            test->ready.append(node);
        else
            startDetached(collectDelayedNode(test, node, result.delay));
    }
    --test->probesLeft;
    test->probesNotifier.notifyAll();
}

QCoro::Task<> RegionSelection::collectDelayedNode(std::shared_ptr<Test> test, NodePtr node, qint64 delayMs)
{
    // Raised before the first wait, so the test does not look finished between the end of the last
    // probe and this node's arrival.
    ++test->pending;
    co_await m_timers->sleep(std::chrono::milliseconds(delayMs));
    test->delayed.append(node);
    // Stays pending a little longer, so that a tick can choose the node before a tick may declare
    // the region failed.
    co_await m_timers->sleep(m_options.afterDelay);
    --test->pending;
}

QCoro::Task<> RegionSelection::pickTestedNode(std::shared_ptr<Test> test)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Ticks pile up here while an earlier one selects. If that one succeeds, the timer is
    // cancelled and they leave at the check below.
    while (test->picking) {
        co_await m_timers->sleep(m_options.pickWait);
        if (!*alive)
            co_return;
    }
    // A silent test gives way to an interactive one and to a selection made elsewhere.
    if (test->silent && (m_nodes.interactiveTestRunning() || m_nodes.selection())) {
        test->cancelTimer();
        m_nodes.setSilentTestRunning(false);
        test->picking = false;
        co_return;
    }
    if (!test->timerRunning())
        co_return;

    // Counts through its destructor, so an early return or an exception also wakes selectRegion,
    // which waits for the count to reach zero.
    struct ActivePick
    {
        std::shared_ptr<Test> test;
        explicit ActivePick(std::shared_ptr<Test> t) : test(std::move(t)) { ++test->activePicks; }
        ~ActivePick()
        {
            --test->activePicks;
            test->picksNotifier.notifyAll();
        }
    };
    const ActivePick active(test);

    // Delayed nodes are considered only while no node is ready. The list is a copy, so probes that
    // end meanwhile do not change it.
    const QList<NodePtr> candidates = !test->ready.isEmpty() ? test->ready : test->delayed;
    if (!candidates.isEmpty()) {
        test->picking = true;
        const NodePtr node = candidates.at(randomIndex(int(candidates.size())));
        const QString type = test->type;
        const QString region = test->region;
        const bool selected = co_await m_nodes.selectNode(type, region, node);
        if (!*alive)
            co_return;
        if (selected) {
            co_await finishRegionSelection(test);
            if (!*alive)
                co_return;
        } else {
            // Lets a later tick draw again; the refused node stays in the list and may be drawn
            // once more.
            test->picking = false;
        }
    }
    // A success has already cancelled the timer and does not get here. A refused choice fails the
    // test at once when no probe or pending node is left.
    if (test->timerRunning() && test->probesDone && test->pending == 0)
        failRegionSelection(test);
}

QCoro::Task<> RegionSelection::finishRegionSelection(std::shared_ptr<Test> test)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Cancelled before picking is released, so that waiting ticks find the timer stopped and do
    // not select a second node.
    test->cancelTimer();
    m_nodes.setSilentTestRunning(false);
    test->picking = false;
    m_nodes.setInteractiveTestRunning(false);

    if (test->tunnelWasUp && !m_vpn.tunneled()) {
        std::optional<QString> nodeParam;
        if (const std::optional<NodeSelection> &selection = m_nodes.selection(); selection && selection->selected) {
            const Node &node = *selection->selected;
            // A node named "A" of type "vip" gives "A|vip"; without a type no node is passed.
            if (node.type)
                nodeParam = node.name.value_or(QString()) + QLatin1Char('|') + *node.type;
        }
        m_user.refreshUserForNode(nodeParam);
        // The selection stands even when the tunnel fails to start, so the error is logged and the
        // dialogs are still closed.
        try {
            co_await m_vpn.connectTunnel(true);
        } catch (...) {
            logMessage(latin1("[nodes] the tunnel did not come back after the region test: ")
                       + describeCurrentException());
        }
        if (!*alive)
            co_return;
        tellStoppedTunnel(test);
        m_ui.refreshTrayMenu();
    }

    if (!test->silent && test->mounted()) {
        m_ui.closeTestDialog(test->dialog);
        if (m_pages.pageOnScreen())
            m_ui.leaveRegionPage();
    }
}

void RegionSelection::failRegionSelection(const std::shared_ptr<Test> &test)
{
    test->cancelTimer();
    m_nodes.setSilentTestRunning(false);
    startDetached(m_nodes.clearNodeSelection());
    test->picking = false;
    m_nodes.setInteractiveTestRunning(false);
    // Comes before the return for silent tests, because listeners must learn of the stopped tunnel
    // in either case.
    tellStoppedTunnel(test);

    if (test->silent || !test->mounted())
        return;
    m_ui.closeTestDialog(test->dialog);
    if (m_reports.isLogEventOn(latin1(kTelemetryNodeErrorRegion))) {
        QStringList names;
        QStringList hosts;
        for (const NodePtr &node : test->nodes) {
            names << node->name.value_or(QString());
            hosts << node->host.value_or(QString());
        }
        m_reports.record({{latin1("region"), test->region},
                          {latin1("message"), latin1("No server in the region: ") + test->type + latin1(" - ") + test->region},
                          {latin1("node_name"), names},
                          {latin1("node_host"), hosts}});
    }
    m_ui.showNoServer();
}

void RegionSelection::cancelTest(const std::shared_ptr<Test> &test)
{
    // Probes under way run on, but their nodes are no longer picked once the timer is cancelled.
    // The tunnel is not started again.
    test->cancelTimer();
    test->picking = false;
    m_nodes.setInteractiveTestRunning(false);
    tellStoppedTunnel(test);
}

void RegionSelection::tellStoppedTunnel(const std::shared_ptr<Test> &test)
{
    // While the tunnel is still up nothing is marked as told, so a cancel during the stop can be
    // followed by a second call once it is down.
    if (!test->tunnelWasUp || test->stopTold || m_vpn.tunneled())
        return;
    test->stopTold = true;
    m_vpn.notifyListeners();
}

QCoro::Task<> RegionSelection::retestRegionSilently(QString type, QString region, QList<NodePtr> nodes)
{
    if (!m_pages.pageOnScreen())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<NodeSelection> kept = m_nodes.selection();
    // The silent test would end at its first pick if a selection were present.
    m_nodes.onSelectedNodeChanged(std::nullopt);
    const std::function<bool()> noPage;
    co_await selectRegion(type, region, nodes, noPage, true);
    if (!*alive)
        co_return;
    // A selection made during the test wins over the kept one.
    if (!m_nodes.selection() && kept)
        co_await m_nodes.putSelectionBack(*kept);
    m_nodes.notifyListeners();
}

} // namespace vx
