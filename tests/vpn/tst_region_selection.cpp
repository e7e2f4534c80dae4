/*
 * Runs RegionSelection against TLS status servers on loopback and a simulated tunnel, with
 * recording fakes in place of the user, the dialogs and the error reports. Before each test,
 * init() builds the tunnel rig, the probe, the node service and the selection, in that order
 * because the later objects are constructed from the earlier ones. A test then makes nodes that
 * answer, stay silent or are unreachable, runs a selection or retest coroutine, and checks what is
 * left: the selection in memory and in the secure store, the tunnel state and the ordered list of
 * things shown. The random pick is replaced by a fixed rule, so the chosen node can be predicted.
 * Several checks look at the server added last, so the order in which a test creates its nodes
 * matters.
 */
#include "support/client_rig.h"
#include "core/alias_assets.h"
#include "support/loopback.h"
#include "support/model_fakes.h"
#include "support/node_tls_server.h"
#include "support/stepped_timers.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "api/api_client.h"
#include "api/host_state.h"
#include "core/logging.h"
#include "platform/secure_store.h"
#include "vpn/node_probe.h"
#include "vpn/node_service.h"
#include "vpn/region_selection.h"

#include <QJsonDocument>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {

// Finishes without ever suspending and reports nothing, so the node service gets no country from a
// lookup during these tests.
class NoDetection final : public CountryDetector
{
public:
    QCoro::Task<> detectCountryByIp() override { co_return; }
};

class PlainNodeUser final : public NodeUser
{
public:
    QString token() const override { return {}; }
    QString userTypeOf() const override { return QStringLiteral("free"); }
    bool isAdminUser() const override { return false; }
};

// The fields are public so that a test can change the plan after the selection has been built; the
// refused-region test relies on the new value being seen.
class FakeRegionUser final : public RegionUser
{
public:
    bool record = true;
    QString plan = QStringLiteral("free");
    // Keeps the optional as it was passed, so a refresh without a node stays distinct from one
    // with a node, and the list length gives the number of refreshes.
    QList<std::optional<QString>> refreshes;
    bool hasUserRecord() const override { return record; }
    QString planType() const override { return plan; }
    void refreshUserForNode(std::optional<QString> node) override { refreshes << node; }
};

// Records what the test shows; the test dialog's cancel button is pressed when the test asks.
class RecordingUi final : public RegionTestUi
{
public:
    // One list for all kinds of events, so comparing it checks their order as well as their
    // presence, for example that the tray refresh comes before the dialog is closed.
    QStringList shown;
    // Handles of dialogs that are neither closed nor cancelled yet. Tests wait for this to fill
    // before they press cancel.
    QList<int> open;
    std::function<void()> cancel;
    // The first dialog of a test gets handle 7, which is where the expected text "closed 7" comes
    // from; init() replaces the whole object, so the count starts at 7 again each time.
    int nextHandle = 7;

    void showUpsell(UpsellOffer offer, const QString &planType) override
    {
        shown << (offer == UpsellOffer::Svip ? QStringLiteral("svip upsell ") : QStringLiteral("vip upsell "))
                     + planType;
    }
    int openTestDialog(std::function<void()> onCancel) override
    {
        // Only the callback of the latest dialog is kept; an earlier one is overwritten.
        cancel = std::move(onCancel);
        open << nextHandle;
        shown << QStringLiteral("test dialog");
        return nextHandle++;
    }
    void closeTestDialog(int handle) override
    {
        // removeOne() is true only if the handle was still open, so closing a dialog twice, or
        // closing one that was already cancelled, adds no "closed" entry.
        if (open.removeOne(handle))
            shown << QStringLiteral("closed ") + QString::number(handle);
    }
    void pressCancel(int handle)
    {
        // The handle is removed before the callback runs, so the dialog already counts as gone if
        // the callback leads to closeTestDialog(). The handle does not choose the callback: the
        // stored one is called whatever number is passed.
        open.removeOne(handle);
        if (cancel)
            cancel();
    }
    void leaveRegionPage() override { shown << QStringLiteral("left page"); }
    void showNoServer() override { shown << QStringLiteral("no server"); }
    void refreshTrayMenu() override { shown << QStringLiteral("tray"); }
};

class RecordingReports final : public TelemetryRecorder
{
public:
    bool on = true;
    QList<QVariantMap> records;
    // Logging counts as enabled for this one kind only, so code that asks about another kind is
    // told no.
    bool isLogEventOn(const QString &kind) const override { return on && kind == QLatin1String(kTelemetryNodeErrorRegion); }
    void record(const QVariantMap &record) override { records << record; }
};

// Builds the status answer of a healthy node: nodeReply(400) gives {"t":"node1.test","delay":400}.
// The name must stay equal to the host set in makeNode(); downNode() differs in just that field to
// be turned down.
QByteArray nodeReply(int delay)
{
    return QByteArrayLiteral("{\"t\":\"node1.test\",\"delay\":") + QByteArray::number(delay) + '}';
}

// Reads the store directly, so tests can compare it with what the node service holds in memory. A
// missing value and text that is not a JSON object both give an empty object, which isEmpty() then
// reports.
QJsonObject storedSelection(SecureValues &secure)
{
    const auto text = QCoro::waitFor(secure.read(QStringLiteral("node")));
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

// The arguments are taken by value because they have to live in the coroutine frame: callers pass
// temporaries and literals that are gone once the call expression ends, while the test may still
// be suspended.
QCoro::Task<> selectOnce(RegionSelection *selection, QString type, QString region, QList<NodePtr> nodes,
                         bool silent)
{
    // An empty function stands for having no page. It is a named local so that it stays alive
    // across the co_await.
    const std::function<bool()> noPage;
    co_await selection->selectRegion(type, region, nodes, noPage, silent);
}

// Runs a test and marks its end.
QCoro::Task<> selectAndMark(RegionSelection *selection, QString type, QString region, QList<NodePtr> nodes,
                            bool silent, bool *done)
{
    // The flag is set only after the whole selection has returned, so a false value means it is
    // still running. It belongs to the caller and has to outlive this coroutine.
    const std::function<bool()> noPage;
    co_await selection->selectRegion(type, region, nodes, noPage, silent);
    *done = true;
}

QCoro::Task<> retestOnce(RegionSelection *selection, QString type, QString region, QList<NodePtr> nodes)
{
    co_await selection->retestRegionSilently(type, region, nodes);
}

} // namespace

// Region tests against node status servers on loopback and the simulated tunnel.
class TestRegionSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The directory is a member rather than a local because it is deleted with its object, and
        // the loggers write there for the whole run.
        m_logs.reset(new QTemporaryDir);
        createLoggers(m_logs->path());
        // Every node server needs these certificates, so a failure here stops the run with the
        // reason instead of letting each test fail on its own.
        QVERIFY2(testPki().isValid(), qPrintable(testPki().error));
    }

    void init()
    {
        resetTunnelServices();
        m_clientRig.hosts.setChosenHost(QStringLiteral("https://127.0.0.1:1"), true);
        NodeProbeSettings env;
        // The servers present certificates from the test authority, which no system store knows;
        // without this the probe would reject nodes that answer.
        env.extraCaCertificates = {testPki().ca};
        // Two seconds per phase bounds a probe of a node that never replies and stays well under
        // the 15 seconds the longer tests allow.
        env.connectTimeout = 2000ms;
        env.handshakeTimeout = 2000ms;
        env.readTimeout = 2000ms;
        m_rig = std::make_unique<TunnelRig>();
        m_probeTunnel = std::make_unique<ControllerProbeTunnel>(*m_rig->ctl);
        m_probe = std::make_unique<NodeProbe>(*m_probeTunnel, m_rig->telemetry, env);
        // The fakes are assigned in place, not recreated, which keeps their addresses and drops
        // the events, cancel callback and handle count of the previous test.
        m_ui = RecordingUi{};
        m_user = FakeRegionUser{};
        m_reports.records.clear();
        m_nodes = std::make_unique<NodeService>(m_client, *m_rig->ctl, m_nodeUser, m_clientRig.countries, m_country,
                                                *m_probe, m_pages, m_rig->analytics.service, m_clientRig.secure,
                                                m_aliases);
        // The region test the node service asks for, once it exists.
        QObject::connect(m_nodes.get(), &NodeService::regionRetestDue, m_nodes.get(),
                         [this](const QString &type, const QString &region, const QList<NodePtr> &nodes) {
                             // m_selection is looked up when the signal arrives, not when it is
                             // connected, so a selection replaced by makeSelection() is used. It
                             // is null until init() has made one and again once cleanup() has
                             // begun.
                             if (m_selection)
                                 startDetached(m_selection->retestRegionSilently(type, region, nodes));
                         });
        m_randomCounts.clear();
        makeSelection();
        m_servers.clear();
    }

    void cleanup()
    {
        // Users go before what they use: the selection works on the node service and the tunnel
        // controller, and the node service on the controller that the rig owns. The servers go
        // last, so they outlive both.
        m_selection.reset();
        m_nodes.reset();
        m_rig.reset();
        m_servers.clear();
    }

    void thePlanDecidesWhichTypesAreReached_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("record");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("refusal");

        // The rows without a record show that only the free types pass then; other types get the
        // vip offer, even vip itself. With a record the offer is one step up: regular on a free
        // plan offers vip, vip on a regular plan offers svip. A type outside these passes once
        // there is a record.
        QTest::newRow("free without a record") << "free" << false << "free" << "";
        QTest::newRow("free_signup without a record") << "free_signup" << false << "free" << "";
        QTest::newRow("regular for a free plan") << "regular" << true << "free" << "vip";
        QTest::newRow("regular for a regular plan") << "regular" << true << "regular" << "";
        QTest::newRow("regular without a record") << "regular" << false << "free" << "vip";
        QTest::newRow("vip for a regular plan") << "vip" << true << "regular" << "svip";
        QTest::newRow("vip for a vip plan") << "vip" << true << "vip" << "";
        QTest::newRow("vip without a record") << "vip" << false << "free" << "vip";
        QTest::newRow("another type with a record") << "test" << true << "free" << "";
        QTest::newRow("another type without a record") << "test" << false << "free" << "vip";
    }

    void thePlanDecidesWhichTypesAreReached()
    {
        QFETCH(QString, type);
        QFETCH(bool, record);
        QFETCH(QString, plan);
        QFETCH(QString, refusal);
        const auto offer = RegionSelection::planRefusal(type, record, plan);
        // No offer becomes an empty string, so "allowed" fits in the same text column as the two
        // kinds of refusal.
        const QString got = !offer ? QString() : (*offer == UpsellOffer::Svip ? "svip" : "vip");
        QCOMPARE(got, refusal);
    }

    void aRefusedRegionOffersTheUpgradeAndChangesNothing_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QStringList>("shown");
        // The fake writes the offer followed by the plan type, so "svip upsell regular" means the
        // svip offer shown to a user on the regular plan. A silent run is refused in the same way
        // but shows nothing.
        QTest::newRow("interactive") << false << QStringList{"svip upsell regular"};
        QTest::newRow("silent") << true << QStringList{};
    }

    void aRefusedRegionOffersTheUpgradeAndChangesNothing()
    {
        QFETCH(bool, silent);
        QFETCH(QStringList, shown);
        // The plan is raised from free to regular because a vip region then leads to the svip
        // offer; on the default plan the text would differ.
        m_user.plan = QStringLiteral("regular");
        const NodePtr node = answeringNode(0);
        QVERIFY(runTask(selectOnce(m_selection.get(), "vip", "jp_tokyo", {node}, silent)));
        QCOMPARE(m_ui.shown, shown);
        QVERIFY(!m_nodes->selection());
        // Zero connections show that the refusal comes before any probing, although the node would
        // have answered.
        QCOMPARE(m_servers.front()->connectionCount(), 0);
        QVERIFY(!m_nodes->interactiveTestRunning());
        QVERIFY(!m_nodes->silentTestRunning());
    }

    // With the tunnel up: stop, pick at random among the nodes that answered, start again,
    // refresh the user with the new node and leave the page.
    void aSuccessfulTestSelectsAndRestartsTheTunnel()
    {
        // The dead node is left out of the pick, so two candidates remain. The fixed pick returns
        // count - 1, here 2 - 1 = 1, which is node "b".
        const QList<NodePtr> nodes{answeringNode(0, "a"), answeringNode(0, "b"), deadNode()};
        switchOn();
        QVERIFY(runTask(selectOnce(m_selection.get(), "free", "us_west", nodes, false), 15000));

        QVERIFY(m_nodes->selection());
        QCOMPARE(m_nodes->selection()->selected, nodes.at(1)); // the last of the two that answered
        QCOMPARE(m_randomCounts.constFirst(), 2);
        QCOMPARE(storedSelection(m_clientRig.secure).value("selected").toObject().value("id").toString(), QStringLiteral("b"));
        QVERIFY(m_rig->ctl->tunneled());
        QCOMPARE(m_rig->ctl->internetState(), VpnController::InternetState::Verified);
        // The refresh text is the node's name and type joined by a bar: "Node b" and "free".
        QCOMPARE(m_user.refreshes, QList<std::optional<QString>>{QStringLiteral("Node b|free")});
        QCOMPARE(m_ui.shown, QStringList({"test dialog", "tray", "closed 7", "left page"}));
        QVERIFY(!m_nodes->interactiveTestRunning());
        const QStringList calls = m_rig->foldedCalls();
        const qsizetype off = calls.indexOf("off");
        QVERIFY(off >= 0);
        // The latest match is compared with the first stop, since switchOn() has already brought
        // the tunnel up once and may have left earlier matches. The port identifies the node,
        // because all test nodes share one address.
        QVERIFY(calls.lastIndexOf(QRegularExpression("set_hive .*port=" + *nodes.at(1)->port + "}")) > off);
        QVERIFY(calls.lastIndexOf(QRegularExpression("on .*")) > off);
    }

    // A region where no node answers: no selection in memory or store, the tunnel stays off
    // and its listeners hear of it, the user sees why.
    void aRegionWithoutAnswersFails()
    {
        const QList<NodePtr> nodes{deadNode(), downNode()};
        // An old selection is put in memory and awaited into the store first; otherwise the checks
        // for an empty result could pass simply because nothing had ever been there.
        m_nodes->onSelectedNodeChanged(NodeSelection{"free", "us_west", answeringNode(0, "old")});
        QVERIFY(runTask(m_nodes->putSelectionBack(*m_nodes->selection())));
        switchOn();
        // Taken after switchOn(), so notifications from connecting are not mistaken for the one
        // about the failed test.
        const int changesBefore = m_rig->changed->count();

        QVERIFY(runTask(selectOnce(m_selection.get(), "free", "jp_tokyo", nodes, false), 15000));
        // Polled rather than checked once, because the clearing may still be under way when the
        // selection task returns.
        QTRY_VERIFY(!m_nodes->selection());
        QTRY_VERIFY(storedSelection(m_clientRig.secure).isEmpty());
        QVERIFY(!m_rig->ctl->tunneled());
        QVERIFY(m_rig->changed->count() > changesBefore);
        QCOMPARE(m_ui.shown, QStringList({"test dialog", "closed 7", "no server"}));
        QCOMPARE(m_reports.records.size(), 1);
        QCOMPARE(m_reports.records.constFirst().value("message").toString(),
                 QStringLiteral("No server in the region: free - jp_tokyo"));
        QCOMPARE(m_reports.records.constFirst().value("node_name").toStringList(),
                 QStringList({"Node dead", "Node down"}));
        QVERIFY(!m_nodes->interactiveTestRunning());
    }

    // Only a node asking for a delay answers: it is picked once the delay has passed, and the
    // test does not fail meanwhile.
    void aDelayedNodeIsPickedAfterItsDelay()
    {
        const auto timers = std::make_shared<SteppedTimers>();
        // Replaces the selection made by init() with one whose waits move only when the test
        // advances them. The probes still use real sockets, so the event loop has to run for their
        // answers to arrive.
        makeSelection(timers);
        // Four ticks long, so the node's own delay can be told apart from the 100 ms waits in the
        // pending list.
        const std::chrono::milliseconds delay = 400ms;
        const NodePtr slow = answeringNode(int(delay.count()), "slow");
        bool done = false;
        startDetached(selectAndMark(m_selection.get(), "free", "us_west", {slow, deadNode()}, true, &done));
        // Both probes are back: the ticks, the wait after the last probe, the node's delay.
        QTRY_COMPARE(timers->pending(), QList<std::chrono::milliseconds>({kTick, kTick, delay}));
        // The condition lists what must not happen before the 400 ms are over: the test ending, a
        // node being selected, or a dialog or message appearing.
        QVERIFY(timers->advanceNoSooner(delay, [&] { return done || m_nodes->selection() || !m_ui.shown.isEmpty(); }));
        // The first tick after the delay picks it.
        QVERIFY(runQueuedCalls());
        timers->advance(kTick);
        QTRY_VERIFY(m_nodes->selection());
        QCOMPARE(m_nodes->selection()->selected, slow);
        // Once the pick has finished, the test ends at the end of its current wait.
        QTRY_VERIFY(!m_nodes->silentTestRunning());
        timers->advance(kTick);
        QTRY_VERIFY(done);
        QVERIFY(m_ui.shown.isEmpty()); // silent
    }

    void cancellingLeavesTheSelectionAndTellsOfTheStop_data()
    {
        QTest::addColumn<bool>("duringTheStop");
        QTest::newRow("while the nodes are probed") << false;
        QTest::newRow("while the tunnel stops") << true;
    }

    void cancellingLeavesTheSelectionAndTellsOfTheStop()
    {
        QFETCH(bool, duringTheStop);
        const NodePtr old = answeringNode(0, "old");
        m_nodes->onSelectedNodeChanged(NodeSelection{"free", "us_west", old});
        QVERIFY(runTask(m_nodes->putSelectionBack(*m_nodes->selection())));
        switchOn();
        // With the simulator holding calls, the stop cannot complete, which keeps the test in that
        // stage until release() and makes the moment of the cancel exact.
        if (duringTheStop)
            m_rig->sim->hold();
        const int changesBefore = m_rig->changed->count();
        // Must be created after the old node: the connection check below reads m_servers.back(),
        // which then belongs to this one. It never replies, so probing lasts long enough to be
        // cancelled.
        const NodePtr silent = silentNode();

        bool done = false;
        QCoro::Task<> task = selectAndMark(m_selection.get(), "free", "jp_tokyo", {silent}, false, &done);
        QTRY_VERIFY(!m_ui.open.isEmpty());
        if (!duringTheStop)
            QTRY_COMPARE(m_servers.back()->connectionCount(), 1);
        else
            QTRY_COMPARE(m_rig->sim->heldCalls(), 1);
        // Cancel is pressed before the simulator lets go, so in the second case it arrives while
        // the stop is pending. By then one connection or one held call has proved which stage the
        // test is in.
        m_ui.pressCancel(m_ui.open.constFirst());
        m_rig->sim->release();
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);

        QCOMPARE(m_nodes->selection()->selected, old);
        QCOMPARE(storedSelection(m_clientRig.secure).value("selected").toObject().value("id").toString(), QStringLiteral("old"));
        QVERIFY(!m_rig->ctl->tunneled());
        // Exactly one more notification: listeners hear that the tunnel has stopped, and hear it
        // once. The tunnel stays off although the old selection is kept.
        QCOMPARE(m_rig->changed->count(), changesBefore + 1);
        QVERIFY(!m_nodes->interactiveTestRunning());
        QVERIFY(!m_ui.shown.contains("no server"));
    }

    void aSecondTapDuringATestDoesNothing()
    {
        // A node that never replies keeps the first test running while the second is tried.
        const NodePtr silent = silentNode();
        bool done = false;
        QCoro::Task<> first = selectAndMark(m_selection.get(), "free", "jp_tokyo", {silent}, false, &done);
        QTRY_VERIFY(m_nodes->interactiveTestRunning());
        QVERIFY(runTask(selectOnce(m_selection.get(), "free", "us_west", {answeringNode(0)}, false)));
        QCOMPARE(m_ui.shown, QStringList({"test dialog"}));
        // The second call's node was created last, so back() is its server; no connection means
        // that it was never probed, and the single dialog shows that no second one was opened.
        QCOMPARE(m_servers.back()->connectionCount(), 0);
        // The first test is ended before the function returns, because it still writes to the
        // local flag.
        m_ui.pressCancel(m_ui.open.constFirst());
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
    }

    // The silent retest of a selection whose node asked for a delay: when nothing is picked,
    // the kept selection is back in memory and in store.
    void aRetestThatPicksNothingKeepsTheSelectionInMemoryAndStore()
    {
        const NodePtr kept = answeringNode(0, "kept");
        m_nodes->onSelectedNodeChanged(NodeSelection{"free", "us_west", kept});
        QVERIFY(runTask(m_nodes->putSelectionBack(*m_nodes->selection())));
        // Created after the setup calls have been made, so the count is about the retest and not
        // about putting the selection in place.
        QSignalSpy notified(m_nodes.get(), &NodeService::changed);

        QVERIFY(runTask(retestOnce(m_selection.get(), "free", "us_west", {deadNode(), downNode()}), 15000));
        QVERIFY(m_nodes->selection());
        QCOMPARE(m_nodes->selection()->selected, kept);
        QTRY_COMPARE(storedSelection(m_clientRig.secure).value("selected").toObject().value("id").toString(), QStringLiteral("kept"));
        QVERIFY(notified.count() > 0);
    }

    void aRetestPicksAnotherNode()
    {
        const NodePtr kept = answeringNode(0, "kept");
        m_nodes->onSelectedNodeChanged(NodeSelection{"free", "us_west", kept});
        const NodePtr other = answeringNode(0, "other");
        // Only one node answers, so the pick is index 0 of 1. The kept node is not among those
        // passed in, so ending on "other" shows that the selection was really replaced.
        QVERIFY(runTask(retestOnce(m_selection.get(), "free", "us_west", {deadNode(), other}), 15000));
        QCOMPARE(m_nodes->selection()->selected, other);
        QTRY_COMPARE(storedSelection(m_clientRig.secure).value("selected").toObject().value("id").toString(), QStringLiteral("other"));
    }

    // A silent test gives way to an interactive one and to a selection made meanwhile.
    void aSilentTestGivesWay()
    {
        // The node answers at once but asks for 300 ms, during which it cannot be picked. That
        // leaves time to make another selection while the silent test is running.
        const NodePtr slow = answeringNode(300, "slow");
        bool done = false;
        QCoro::Task<> silentTest = selectAndMark(m_selection.get(), "free", "us_west", {slow}, true, &done);
        QTRY_VERIFY(m_nodes->silentTestRunning());
        m_nodes->onSelectedNodeChanged(NodeSelection{"free", "jp_tokyo", answeringNode(0, "chosen")});
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        // Waiting for the end first matters: a late pick of the slow node would have overwritten
        // "chosen" by now.
        QCOMPARE(m_nodes->selection()->selected->id, std::optional<QString>("chosen"));
        QVERIFY(!m_nodes->silentTestRunning());
    }

private:
    // Shared by the options and by the stepped-timer test, whose expected list of pending waits is
    // written in these units.
    static constexpr std::chrono::milliseconds kTick = 100ms;

    // The selection under test, timed on the given timers (none: the event loop's).
    void makeSelection(std::shared_ptr<TimerSource> timers = {})
    {
        RegionSelection::Options options;
        options.tick = kTick;
        options.pickWait = 20ms;
        options.afterDelay = 50ms;
        // Always takes the last candidate and notes how many there were, so a test can check both
        // the choice and the number of nodes that answered: for 2 it returns index 1. The lambda
        // uses the fixture, so the selection must not outlive it.
        options.randomIndex = [this](int count) {
            m_randomCounts << count;
            return count - 1;
        };
        options.timers = std::move(timers);
        m_selection = std::make_unique<RegionSelection>(*m_nodes, *m_rig->ctl, *m_probe, m_user, m_ui, m_reports,
                                                        m_pages, options);
    }

    // Nodes differ only in id, name and port. Host and address are the same for all, so the port
    // decides which server a probe reaches. The region is fixed to us_west even where a test asks
    // for jp_tokyo; the tested region is the one passed in the call.
    NodePtr makeNode(const QString &id, quint16 port)
    {
        auto node = std::make_shared<Node>();
        node->type = QStringLiteral("free");
        node->id = id;
        node->name = QStringLiteral("Node ") + id;
        node->host = QStringLiteral("node1.test");
        node->ip = QStringLiteral("127.0.0.1");
        node->status_ip = node->ip;
        node->port = QString::number(port);
        node->region = QStringLiteral("us_west");
        return node;
    }

    // The servers are held by pointer, so the returned address stays valid when the vector grows.
    // It is usable until m_servers is cleared in init() or cleanup().
    NodeTlsServer *server()
    {
        m_servers.push_back(std::make_unique<NodeTlsServer>(testPki().nodeCert, testPki().nodeKey));
        NodeTlsServer *srv = m_servers.back().get();
        if (!srv->listenLoopback())
            qWarning("node server did not listen");
        return srv;
    }

    // The server answers at once in any case; the delay is only a number in its reply, which the
    // selection has to wait out.
    NodePtr answeringNode(int delay, const QString &id = QStringLiteral("n"))
    {
        NodeTlsServer *srv = server();
        srv->setJsonReply(nodeReply(delay));
        return makeNode(id, srv->serverPort());
    }

    // Differs from deadNode() in that the connection is made and counted, while no reply follows.
    // Tests use that count to know that probing has begun.
    NodePtr silentNode()
    {
        NodeTlsServer *srv = server();
        srv->setBehaviour(NodeTlsServer::Behaviour::Silent);
        return makeNode(QStringLiteral("silent"), srv->serverPort());
    }

    // Nothing listens.
    NodePtr deadNode() { return makeNode(QStringLiteral("dead"), closedLoopbackPort()); }

    // Answers, but not for this node.
    NodePtr downNode()
    {
        // The reply is well formed and asks for no delay; only the name differs from the node's
        // host, so the mismatch alone makes the node count as not answering.
        NodeTlsServer *srv = server();
        srv->setJsonReply(QByteArrayLiteral("{\"t\":\"elsewhere.test\",\"delay\":0}"));
        return makeNode(QStringLiteral("down"), srv->serverPort());
    }

    // Returns once the controller reports the tunnel as up and the rig has settled, so counts read
    // afterwards start from a quiet state.
    void switchOn()
    {
        QVERIFY(runTask(m_rig->ctl->connectTunnel()));
        QTRY_VERIFY(m_rig->ctl->tunneled());
        QVERIFY(m_rig->settle());
    }

    std::unique_ptr<QTemporaryDir> m_logs;
    test::ClientRig m_clientRig;
    std::shared_ptr<ApiClient> m_clientRef = m_clientRig.makeClient();
    // Bound to the object owned by the shared pointer above, so it has to be declared after it;
    // members are initialised in the order of declaration.
    ApiClient &m_client = *m_clientRef;
    PlainNodeUser m_nodeUser;
    NoDetection m_country;
    FakePages m_pages;
    FakeRegionUser m_user;
    RecordingUi m_ui;
    RecordingReports m_reports;
    QList<int> m_randomCounts;
    std::unique_ptr<TunnelRig> m_rig;
    std::unique_ptr<ControllerProbeTunnel> m_probeTunnel;
    std::unique_ptr<NodeProbe> m_probe;
    // Built from the client rig's texts and handed to the node service, so it stands between the
    // two: made after the rig, destroyed after the service.
    AliasAssets m_aliases{&AliasAssets::isBundledAsset, m_clientRig.texts};
    std::unique_ptr<NodeService> m_nodes;
    std::unique_ptr<RegionSelection> m_selection;
    std::vector<std::unique_ptr<NodeTlsServer>> m_servers;
};

// The test class with its Q_OBJECT macro is declared in this source file and not in a header, so
// the moc output has to be included here, below the class definition.
VX_TEST_MAIN(TestRegionSelection)
#include "tst_region_selection.moc"
