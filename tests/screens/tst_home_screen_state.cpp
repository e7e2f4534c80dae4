// The home screen's state without a window: the press decisions, the connect procedure over the
// simulated tunnel with its events and dialogs, cancelling, the status table and the refresh.
#include "support/readability.h"
#include "support/test_main.h"

#include "core/async.h"
#include "screens/home/home_screen_state.h"
#include "support/home_fakes.h"
#include "support/manual_timeline.h"
#include "support/task_runner.h"
#include "support/tunnel_rig.h"

#include <QSignalSpy>

#include <memory>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {

// One home screen over the simulated tunnel, with fakes for everything else.
struct HomeRig : HomeFakes
{
    // Start-up work already reads the fakes: the tour, the update check, the popup and the expiry
    // notice all come out of start(). Values that should affect them have to be set in
    // beforeStart; setting them after construction is too late.
    explicit HomeRig(const QString &nativeVariant = {}, HomeScreenState::Timing timing = fastTiming(),
                     const std::function<void(HomeRig &)> &beforeStart = {})
        : tunnel(nativeVariant)
        , state(collaborators(*tunnel.ctl, world, clock), timing)
    {
        if (beforeStart)
            beforeStart(*this);
        state.start();
    }
    // Lets a test pass just the preparation, without spelling out the variant and the timing.
    explicit HomeRig(const std::function<void(HomeRig &)> &beforeStart) : HomeRig({}, fastTiming(), beforeStart) {}
    ~HomeRig()
    {
        // Order matters: the state is shut down first, then the tunnel gets time to finish what is
        // pending, while all members still exist.
        state.dispose();
        tunnel.settle();
    }

    static HomeScreenState::Timing fastTiming()
    {
        HomeScreenState::Timing t;
        // Shortens just the pause between looks at the verdict, so that waiting for it does not
        // slow the tests; the other intervals keep their defaults.
        t.verdictPoll = 5ms;
        return t;
    }

    // Presses the button and waits until the run it started has ended.
    bool pressAndSettle()
    {
        // The coroutine gets its pointers as parameters because the lambda is a temporary:
        // captures would be gone after the first suspension, while parameters live in the
        // coroutine's frame. The result is false when the run has not ended within 10 seconds or
        // the tunnel does not settle.
        bool done = false;
        startDetached([](HomeScreenState *s, bool *flag) -> QCoro::Task<> {
            co_await s->onConnectPressed();
            *flag = true;
        }(&state, &done));
        return QTest::qWaitFor([&] { return done; }, 10000) && tunnel.settle();
    }

    // Declaration order is construction order: the clock needs the timeline, and the state needs
    // the tunnel's controller and the clock. Destruction runs the other way, so the state goes
    // before what it uses. Moving a member breaks this without an error.
    ManualTimeline timeline;
    TimelineClock clock{timeline};
    TunnelRig tunnel;
    HomeScreenState state;
};

// Answers at once, without suspending. It also notifies the listeners, so the failure reaches the
// home screen by two ways: the waiting run and the tunnel listener.
QCoro::Task<> failVerdict(VpnController *controller, bool)
{
    controller->setInternetState(VpnController::InternetState::Failed);
    controller->notifyListeners();
    co_return;
}

// A check that gives its verdict only once the test releases it. Its state travels as parameters:
// a coroutine lambda's captures would go with the controller's copy of the lambda.
QCoro::Task<> verdictWhenReleased(VpnController *controller, std::shared_ptr<Latch> release,
                                  std::shared_ptr<bool> finished, std::optional<VpnController::InternetState> verdict)
{
    // Suspends until the test opens the latch, so the test decides whether the answer comes during
    // the run or after it.
    co_await release->wait();
    // A verdict for a tunnel that is already down is dropped. With std::nullopt the check ends
    // without giving one. Both cases still set finished, which the tests wait for before the rig
    // goes away.
    if (verdict && controller->tunneled())
        controller->setInternetState(*verdict);
    *finished = true;
}

} // namespace

class TestHomeScreenState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and again before each data row, so no row
    // starts with services left by the one before.
    void init() { resetTunnelServices(); }

    void pressDecides_data()
    {
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<bool>("tunnelOn");

        const QStringList connects{"connection_click on", "connection_on"};
        QTest::newRow("signed in") << true << true << 3600 << "10 GB" << connects
                                   << QStringList{"interstitial connect"} << true;
        // The word "host" in this row's name has an effect: the test sets hosts.chosen to false
        // for it. That is why a plan with nothing left still connects here.
        QTest::newRow("signed in, plan out before a host answered")
            << true << true << 0 << "0 B" << connects << QStringList{"interstitial connect"} << true;
        QTest::newRow("guest with time and data") << true << false << 60 << "1 GB" << connects
                                                  << QStringList{"interstitial connect"} << true;
        // A refused press leaves no events and no interstitial, just the dialog that says what is
        // missing.
        QTest::newRow("nobody") << false << false << 0 << "0 B" << QStringList{} << QStringList{"guestOffer 1"} << false;
        QTest::newRow("guest without time") << true << false << 0 << "1 GB" << QStringList{}
                                            << QStringList{"guestOffer 1"} << false;
        // Time left but no data leads to the account prompt, not to the guest offer that a guest
        // without time gets.
        QTest::newRow("guest without data") << true << false << 60 << "0 B" << QStringList{}
                                            << QStringList{"accountPrompt 0"} << false;
    }
    void pressDecides()
    {
        QFETCH(bool, hasUser);
        QFETCH(bool, valid);
        QFETCH(int, secondsLeft);
        QFETCH(QString, data);
        QFETCH(QStringList, events);
        QFETCH(QStringList, dialogs);
        QFETCH(bool, tunnelOn);

        HomeRig rig;
        // The setup depends on the row's name: a tag containing "host" means that no host was
        // chosen. Renaming a row can change what it tests.
        rig.hosts.chosen = QString::fromLatin1(QTest::currentDataTag()).contains("host") ? false : true;
        rig.account.user = hasUser;
        rig.account.valid = valid;
        rig.account.remaining = std::chrono::seconds(secondsLeft);
        rig.account.data = data;
        QVERIFY(rig.pressAndSettle());
        QCOMPARE(rig.events.events, events);
        QCOMPARE(rig.dialogs.shown, dialogs);
        QCOMPARE(rig.tunnel.ctl->tunneled(), tunnelOn);
        // Only a signed-in user is refreshed, with the selection and the used traffic.
        QCOMPARE(rig.account.refreshNodes.size(), valid ? 1 : 0);
        if (valid)
            QCOMPARE(rig.account.refreshNodes.first(), std::optional<QString>("Tokyo 1|free"));
        QCOMPARE(rig.state.statusKey(), QString(tunnelOn ? "connected" : "disconnected"));
        QVERIFY(!rig.state.toggleInProgress());
    }

    void connectsThenDisconnects()
    {
        HomeRig rig;
        // Starts without a chosen host; the run is expected to ask for exactly one recheck,
        // counted below.
        rig.hosts.chosen = false;
        // The entry sits one list deeper, as grouped menus do. Having it in the menu is what
        // brings the topSites dialog before the interstitial.
        rig.settings.menu = QVariantList{QVariantList{QVariantMap{{"route", "top-sites"}}}};
        rig.state.connectPressed();
        // Checked without running the event loop: the button must show the new status as soon as
        // the press returns, not when the tunnel answers.
        QCOMPARE(rig.state.statusKey(), QString("connecting"));
        QVERIFY(rig.state.spinning());
        QVERIFY(!rig.state.reverse());
        QTRY_COMPARE(rig.state.statusKey(), QString("connected"));
        // Waited for separately, because the status can read "connected" while the run is still
        // busy with its last steps. A press before this point would meet a run in progress.
        QTRY_VERIFY(!rig.state.toggleInProgress());
        QVERIFY(rig.state.glowing());
        QCOMPARE(rig.state.arcCount(), 30);
        QCOMPARE(rig.state.ringOpacity(), 1.0);
        QVERIFY(rig.state.statusRefreshRunning());
        QCOMPARE(rig.hosts.rechecks, 1);
        QCOMPARE(rig.dialogs.shown, QStringList({"topSites", "interstitial connect"}));
        QCOMPARE(rig.events.telemetry, QStringList{"vpn_connect_success: VPN Connected"});
        // Token and routing are pushed before the tunnel is switched on.
        const QStringList methods = rig.tunnel.rec->methods();
        // These two checks are needed by the comparisons after them: indexOf() gives -1 for a
        // missing call, and -1 is smaller than the position of "on", so a call that was not made
        // would pass as an early one.
        QVERIFY(methods.contains("set_token"));
        QVERIFY(methods.contains("set_force_routing"));
        QVERIFY(methods.indexOf("set_token") < methods.indexOf("on"));
        QVERIFY(methods.indexOf("set_force_routing") < methods.indexOf("on"));

        rig.dialogs.shown.clear();
        // Emptied so that the comparison below sees the events of the disconnecting half alone.
        rig.events.events.clear();
        rig.state.connectPressed();
        // The same button now takes the other direction, chosen from the tunnel being up;
        // reverse() follows it.
        QCOMPARE(rig.state.statusKey(), QString("disconnecting"));
        QVERIFY(rig.state.reverse());
        QTRY_COMPARE(rig.state.statusKey(), QString("disconnected"));
        QTRY_VERIFY(!rig.state.toggleInProgress());
        QCOMPARE(rig.events.events, QStringList({"connection_click off", "connection_off"}));
        QVERIFY(!rig.tunnel.ctl->tunneled());
        // The periodic refresh belongs to a connected tunnel and has to stop with it.
        QVERIFY(!rig.state.statusRefreshRunning());
        QCOMPARE(rig.state.ringOpacity(), 0.5);
        QCOMPARE(rig.state.arcCount(), 12);
    }

    void planExpired_data()
    {
        QTest::addColumn<bool>("hostChosen");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<bool>("tunnelOn");
        // The run starts, finds nothing left after its refresh and cancels before the tunnel is
        // switched on. The interstitial still follows, since the press itself was allowed.
        QTest::newRow("host confirmed, signed in")
            << true << true << QStringList{"connection_click on", "connection_cancel plan expired"}
            << QStringList{"planExpired 1", "interstitial connect"} << false;
        // The same used-up plan does not stop the run while no host is chosen, so the tunnel comes
        // up.
        QTest::newRow("no host yet") << false << true << QStringList{"connection_click on", "connection_on"}
                                     << QStringList{"interstitial connect"} << true;
    }
    void planExpired()
    {
        QFETCH(bool, hostChosen);
        QFETCH(bool, valid);
        QFETCH(QStringList, events);
        QFETCH(QStringList, dialogs);
        QFETCH(bool, tunnelOn);
        HomeRig rig;
        rig.hosts.chosen = hostChosen;
        rig.account.valid = valid;
        // The refresh finds the plan used up.
        rig.account.onRefresh = [&rig] { rig.account.data = QStringLiteral("0 B"); };
        // The data runs out during the refresh, not before the press, so the run has to look at
        // the plan again after refreshing.
        QVERIFY(rig.pressAndSettle());
        QCOMPARE(rig.events.events, events);
        QCOMPARE(rig.dialogs.shown, dialogs);
        QCOMPARE(rig.tunnel.ctl->tunneled(), tunnelOn);
        // Reads as "if the tunnel should stay off, it was not even told to switch on". A tunnel
        // switched on and quickly off again would pass the tunneled() check above but not this
        // one.
        QVERIFY(!rig.tunnel.rec->methods().contains("on") || tunnelOn);
    }

    void noSelection()
    {
        HomeRig rig;
        rig.nodes.selected = false;
        // The plan is passed on to the dialog, which is why "vip" appears in the expected entry.
        rig.account.plan = QStringLiteral("vip");
        QVERIFY(rig.pressAndSettle());
        QCOMPARE(rig.events.events, QStringList({"connection_click on", "connection_cancel invalid node"}));
        QCOMPARE(rig.dialogs.shown, QStringList({"noLocation vip", "interstitial connect"}));
        QVERIFY(!rig.tunnel.rec->methods().contains("on"));
        QCOMPARE(rig.state.statusKey(), QString("disconnected"));
    }

    void secondPressCancels()
    {
        HomeRig rig;
        // The run waits on the tunnel's answers until the test lets them through.
        rig.tunnel.sim->hold();
        rig.state.connectPressed();
        // Waits for a call to be held, so that the second press meets a run that has already
        // reached the tunnel and cannot go on.
        QTRY_VERIFY(rig.tunnel.sim->heldCalls() > 0);
        QCOMPARE(rig.state.statusKey(), QString("connecting"));
        rig.state.connectPressed();
        // The button turns at once, although the run itself is still stuck on the held call and
        // ends after release().
        QCOMPARE(rig.state.statusKey(), QString("disconnecting"));
        QVERIFY(rig.state.cancelRequested());
        // A third press in the same run does nothing.
        rig.state.connectPressed();
        rig.tunnel.sim->release();
        QTRY_VERIFY(!rig.state.toggleInProgress());
        // The run has ended, but calls it made may still be on their way; the lists are compared
        // once these are done.
        QVERIFY(rig.tunnel.settle());
        QCOMPARE(rig.events.events,
                 QStringList({"connection_click on", "connection_click cancel", "connection_cancel user action"}));
        // The run stops before switching the tunnel on.
        QVERIFY(!rig.tunnel.rec->methods().contains("on"));
        QVERIFY(!rig.tunnel.ctl->tunneled());
        QCOMPARE(rig.state.statusKey(), QString("disconnected"));
        // The interstitial follows every allowed press, the cancelling ones too.
        QCOMPARE(rig.dialogs.shown, QStringList(3, "interstitial connect"));
    }

    // A cancel that comes once the tunnel is switching on takes it down again.
    void cancelWhileSwitchingOn()
    {
        HomeRig rig;
        bool done = false;
        // The cancelling press comes when the tunnel reports itself up, before any verdict.
        QObject::connect(rig.tunnel.ctl.get(), &VpnController::changed, &rig.state, [&rig] {
            // All three conditions are needed. The tunnel must be up and the run unfinished, or
            // the press would be an ordinary one. The last condition keeps it to a single cancel,
            // since changed() comes again later in the same run.
            if (rig.tunnel.ctl->tunneled() && rig.state.toggleInProgress() && !rig.state.cancelRequested())
                rig.state.connectPressed();
        });
        rig.tunnel.ctl->setInternetTestSettings({"https://127.0.0.1:1/"}, true, true);
        // Closed until the test opens it, so there is no verdict while the run is being cancelled.
        auto release = std::make_shared<Latch>();
        auto finished = std::make_shared<bool>(false);
        answerInternetChecks(*rig.tunnel.ctl, [release, finished](VpnController *c, bool) {
            return verdictWhenReleased(c, release, finished, VpnController::InternetState::Verified);
        });
        // Calls toggleConnection() directly, without the button's handling around it. The opening
        // step therefore adds no interstitial, and the one expected below belongs to the
        // cancelling press.
        startDetached([](HomeScreenState *s, bool *flag) -> QCoro::Task<> {
            co_await s->toggleConnection();
            *flag = true;
        }(&rig.state, &done));
        // The run has to end with the latch still closed: a cancelled run does not wait for its
        // verdict.
        QTRY_VERIFY(done);
        // The late answer finds the tunnel down and is dropped, so it cannot bring the connection
        // back. Waiting for finished also makes sure that no check is left suspended when the rig
        // goes.
        release->open();
        QTRY_VERIFY(*finished);
        QVERIFY(rig.tunnel.settle());
        // The order shows how it went: the cancel is logged while the tunnel is coming up,
        // switching on then completes and is logged as well, and after that the tunnel is taken
        // down with "cancel" as its reason.
        QCOMPARE(rig.events.events,
                 QStringList({"connection_click on", "connection_click cancel", "connection_cancel user action",
                              "connection_on", "connection_off cancel"}));
        QVERIFY(!rig.tunnel.ctl->tunneled());
        QCOMPARE(rig.state.statusKey(), QString("disconnected"));
        // No failure dialog for a cancelled run; the cancelling press is followed by its interstitial.
        QCOMPARE(rig.dialogs.shown, QStringList{"interstitial connect"});
    }

    void pressWhileConnectedRunDoesNothing()
    {
        HomeRig rig;
        // Puts the state in the middle of a run by hand, with the tunnel already up and verified.
        // That is the short time between being connected and the end of the run.
        rig.state.beginConnectionToggle();
        rig.tunnel.ctl->setTunneled(true);
        rig.tunnel.ctl->setInternetState(VpnController::InternetState::Verified);
        // Runs the event loop until the coroutine ends. In this state it has to return without
        // logging anything and without taking the press for a cancel.
        QCoro::waitFor(rig.state.toggleConnection());
        QVERIFY(rig.events.events.isEmpty());
        QVERIFY(!rig.state.cancelRequested());
        // The flags set by hand are put back, so that the rig is taken down from an idle state.
        rig.tunnel.ctl->setTunneled(false);
        rig.state.endConnectionToggle();
    }

    void refusedOn_data()
    {
        QTest::addColumn<QString>("native");
        // The variant is empty here and "full" in the next row. Both ways of reaching the tunnel
        // must give the same outcome, so the expectations are in the test and not in columns.
        QTest::newRow("channel only") << QString();
        QTest::newRow("native library") << QStringLiteral("full");
    }
    void refusedOn()
    {
        QFETCH(QString, native);
        HomeRig rig(native);
        rig.tunnel.sim->scriptFailure("on", "E5", "no route", -1);
        QVERIFY(rig.pressAndSettle());
        QVERIFY(!rig.tunnel.ctl->tunneled());
        // connection_on stands for a tunnel that really came up, so a refused attempt must not log
        // it.
        QVERIFY(!rig.events.events.contains("connection_on"));
        QCOMPARE(rig.dialogs.shown, QStringList({"connectionFailed", "interstitial connect"}));
        QCOMPARE(rig.events.telemetry, QStringList{"vpn_connect_fail: VPN connection failed"});
        QCOMPARE(rig.state.statusKey(), QString("disconnected"));
    }

    void noTunnelService()
    {
        HomeRig rig;
        rig.tunnel.sim->setAvailable(false);
        QVERIFY(rig.pressAndSettle());
        // The failure dialog and the interstitial. The message itself is not compared; it just has
        // to be longer than its "failure " prefix, so that the user is not shown an empty reason.
        QCOMPARE(rig.dialogs.shown.size(), 2);
        QVERIFY(rig.dialogs.shown.first().startsWith("failure "));
        QVERIFY(rig.dialogs.shown.first().size() > QString("failure ").size());
        QCOMPARE(rig.state.statusKey(), QString("disconnected"));
    }

    void failedVerdict_data()
    {
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("unverifiedRow");
        QTest::addColumn<QStringList>("dialogs");
        QTest::newRow("failure disconnects") << true << "disconnected" << false
                                             << QStringList{"connectionFailed", "interstitial connect"};
        // With this setting a failed check leaves the tunnel up, and a row on the screen tells
        // about it instead of a dialog.
        QTest::newRow("failure only warns") << false << "connected" << true << QStringList{"interstitial connect"};
    }
    void failedVerdict()
    {
        QFETCH(bool, disconnectOnFailure);
        QFETCH(QString, status);
        QFETCH(bool, unverifiedRow);
        QFETCH(QStringList, dialogs);
        HomeRig rig;
        rig.tunnel.ctl->setInternetTestSettings({"https://127.0.0.1:1/"}, true, disconnectOnFailure);
        // Set before the press, so the run's own check already gets the failing answer.
        answerInternetChecks(*rig.tunnel.ctl, &failVerdict);
        QVERIFY(rig.pressAndSettle());
        QTRY_COMPARE(rig.state.statusKey(), status);
        QCOMPARE(rig.state.showInternetUnverified(), unverifiedRow);
        // Holds for both rows: the tunnel was up before the verdict came, so connection_on is
        // logged even when the failure then disconnects.
        QVERIFY(rig.events.events.contains("connection_on"));
        // The procedure and the tunnel listener both see the failure: one dialog, once what the
        // failed check started has ended.
        QVERIFY(rig.tunnel.settle());
        QCOMPARE(rig.dialogs.shown, dialogs);
    }

    void verdictWaitIsBounded()
    {
        HomeRig rig;
        // The bound comes from the internet check, as long as the configured check can take.
        rig.internet.bound = 100ms;
        rig.tunnel.ctl->setInternetTestSettings({"https://127.0.0.1:1/"}, true, true);
        auto release = std::make_shared<Latch>();
        auto finished = std::make_shared<bool>(false);
        // With std::nullopt the check gives no verdict even after its release, so what ends the
        // wait is the bound alone.
        answerInternetChecks(*rig.tunnel.ctl, [release, finished](VpnController *c, bool) {
            return verdictWhenReleased(c, release, finished, std::nullopt);
        });
        // Returns with the latch still closed, which is the proof that the wait ended by itself.
        // Running out of time is then handled like a failed verdict: tunnel down, one dialog.
        QVERIFY(rig.pressAndSettle());
        QVERIFY(!rig.tunnel.ctl->tunneled());
        QCOMPARE(rig.dialogs.shown, QStringList({"connectionFailed", "interstitial connect"}));
        QCOMPARE(rig.state.statusKey(), QString("disconnected"));
        // Lets the suspended check finish while the controller it points to still exists.
        release->open();
        QTRY_VERIFY(*finished);
    }

    void statusTable_data()
    {
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<bool>("tunneled");
        // The number is cast to InternetState in the test; by the rows, -1 is failed, 0 is pending
        // and 1 is verified.
        QTest::addColumn<int>("internet");
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::addColumn<QString>("key");
        QTest::newRow("idle, off") << false << false << 0 << true << "disconnected";
        // tunnelStatusKey() goes by the tunnel, so a run with the tunnel down reads
        // "disconnecting" whatever its direction. statusKey() differs: right after a connecting
        // press it says "connecting".
        QTest::newRow("run, not yet up") << true << false << 0 << true << "disconnecting";
        QTest::newRow("run, up") << true << true << 1 << true << "connecting";
        QTest::newRow("idle, verified") << false << true << 1 << true << "connected";
        // A failed verdict does not change the status by itself; as long as the tunnel is up it
        // reads "connected".
        QTest::newRow("idle, failed verdict") << false << true << -1 << true << "connected";
        // A pending verdict can still take the tunnel down here, so it is too early to say
        // "connected". In the next row a failure would just warn, and the same state already
        // counts as connected.
        QTest::newRow("idle, verdict pending, failures disconnect") << false << true << 0 << true << "connecting";
        QTest::newRow("idle, verdict pending, failures warn") << false << true << 0 << false << "connected";
    }
    void statusTable()
    {
        QFETCH(bool, toggle);
        QFETCH(bool, tunneled);
        QFETCH(int, internet);
        QFETCH(bool, disconnectOnFailure);
        QFETCH(QString, key);
        HomeRig rig;
        VpnController &vpn = *rig.tunnel.ctl;
        vpn.setInternetTestSettings({}, true, disconnectOnFailure);
        // Marks a run as going on without starting one, so nothing moves the values that the row
        // sets.
        if (toggle)
            rig.state.beginConnectionToggle();
        vpn.setTunneled(tunneled);
        vpn.setInternetState(VpnController::InternetState(internet));
        vpn.notifyListeners();
        QCOMPARE(rig.state.tunnelStatusKey(), key);
        // Turns the tunnel off again before the rig's destructor settles it.
        vpn.setTunneled(false);
    }

    void tunnelDropAfterFailedVerdictShowsDialogOnce()
    {
        HomeRig rig;
        VpnController &vpn = *rig.tunnel.ctl;
        vpn.setInternetTestSettings({}, true, true);
        vpn.setTunneled(true);
        vpn.setInternetState(VpnController::InternetState::Failed);
        // The failure is noticed while the tunnel is still up; the drop follows in a second
        // notification, as when the tunnel goes down because of the verdict.
        vpn.notifyListeners();
        vpn.setTunneled(false);
        vpn.notifyListeners();
        // A repeated notification with nothing changed. A listener that looked at the current
        // values alone would show the dialog a second time.
        vpn.notifyListeners();
        QCOMPARE(rig.dialogs.shown, QStringList{"connectionFailed"});
        QCOMPARE(rig.state.statusKey(), QString("disconnected"));
    }

    void statusRefreshWhileConnected()
    {
        HomeScreenState::Timing timing = HomeRig::fastTiming();
        // The default interval would be too long to wait for in a test. The timing goes in through
        // the constructor, before start().
        timing.statusRefresh = 30ms;
        HomeRig rig({}, timing);
        QVERIFY(rig.pressAndSettle());
        QVERIFY(rig.state.statusRefreshRunning());
        // Counted after connecting, because the run itself already refreshes and asks for the
        // status. Just what comes on top of these numbers is the timer's work.
        const int refreshes = rig.account.refreshIntervals.size();
        const int polls = rig.tunnel.rec->methods().count("get_status");
        QTRY_VERIFY(rig.account.refreshIntervals.size() > refreshes);
        QTRY_VERIFY(rig.tunnel.rec->methods().count("get_status") > polls);
        // The timer's pace and the interval handed to the account are two things: the timer fires
        // after 30 ms here, yet the account is still asked with 300 seconds.
        QCOMPARE(rig.account.refreshIntervals.last(), std::optional<std::chrono::milliseconds>(300s));
        // The tunnel dropping from outside stops the refresh and shows the button off.
        rig.tunnel.sim->forceState(false);
        QTRY_COMPARE(rig.state.statusKey(), QString("disconnected"));
        // Nobody pressed the button, so stopping the refresh has to come from the tunnel listener
        // and not from a disconnecting run.
        QVERIFY(!rig.state.statusRefreshRunning());
    }

    void userChangeDropsPaidSelection_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("selection");
        // How often the selection is cleared: once if the node's type is above the plan, in the
        // order free, regular, vip, and not at all if they are equal. A regular user keeps a
        // regular node but loses a vip one.
        QTest::addColumn<int>("clears");
        QTest::newRow("free user, regular node") << "free" << "regular" << 1;
        QTest::newRow("free user, vip node") << "free" << "vip" << 1;
        QTest::newRow("regular user, vip node") << "regular" << "vip" << 1;
        QTest::newRow("regular user, regular node") << "regular" << "regular" << 0;
        QTest::newRow("vip user, vip node") << "vip" << "vip" << 0;
        QTest::newRow("free user, free node") << "free" << "free" << 0;
    }
    void userChangeDropsPaidSelection()
    {
        QFETCH(QString, plan);
        QFETCH(QString, selection);
        QFETCH(int, clears);
        HomeRig rig;
        // Set after the rig has started, so the state meets the new plan through the changed()
        // signal below, as with a user who signs in later.
        rig.account.plan = plan;
        rig.nodes.type = selection;
        // The page asks for its guided tour when it starts, and again for every user.
        QCOMPARE(rig.dialogs.tours, QStringList{"home"});
        QSignalSpy user(&rig.state, &HomeScreenState::userChanged);
        Q_EMIT rig.account.changed();
        QCOMPARE(user.size(), 1);
        QCOMPARE(rig.dialogs.tours, (QStringList{"home", "home"}));
        // The selection is cleared after the change, from a queued call.
        QVERIFY(runQueuedCalls());
        QCOMPARE(rig.nodes.clears, clears);
    }

    void buttonLook_data()
    {
        QTest::addColumn<bool>("alt");
        QTest::addColumn<bool>("global");
        QTest::addColumn<QColor>("mode");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<qreal>("ring");
        QTest::addColumn<qreal>("stroke");
        QTest::addColumn<QString>("image");
        // The two flags work apart from each other. The look decides background, ring size, stroke
        // and the image's folder; global mode decides the accent colour and adds "_global" to the
        // image's name.
        QTest::newRow("default, split") << false << false << QColor(0xFF0EBA6C) << QColor(0xFF122439) << 140.0 << 10.0
                                        << "assets/images/themes/velmorix/connection.png";
        QTest::newRow("default, global") << false << true << QColor(0xFFF76525) << QColor(0xFF122439) << 140.0 << 10.0
                                         << "assets/images/themes/velmorix/connection_global.png";
        QTest::newRow("alt, split") << true << false << QColor(0xFFEB363A) << QColor(0xFFE6E5E0) << 144.0 << 6.0
                                    << "assets/images/themes/pirn/connection.png";
        QTest::newRow("alt, global") << true << true << QColor(0xFFF8B500) << QColor(0xFFE6E5E0) << 144.0 << 6.0
                                     << "assets/images/themes/pirn/connection_global.png";
    }
    void buttonLook()
    {
        QFETCH(bool, alt);
        QFETCH(bool, global);
        QFETCH(QColor, mode);
        QFETCH(QColor, background);
        QFETCH(qreal, ring);
        QFETCH(qreal, stroke);
        QFETCH(QString, image);
        HomeRig rig;
        QSignalSpy modeChanged(&rig.state, &HomeScreenState::modeChanged);
        rig.state.setAltFlavor(alt);
        rig.tunnel.ctl->setGlobalMode(global);
        // The controller's setter is followed by an explicit notification, which is how the state
        // learns about the new mode.
        rig.tunnel.ctl->notifyListeners();
        QCOMPARE(rig.state.globalMode(), global);
        QCOMPARE(rig.state.modeColor(), mode);
        QCOMPARE(rig.state.buttonBackground(), background);
        // The glyph on the button is a large one: 3:1.
        QVERIFY(vx::test::contrastRatio(rig.state.glyphColor(), background) >= 3);
        QCOMPARE(rig.state.ringSize(), ring);
        QCOMPARE(rig.state.ringStroke(), stroke);
        QCOMPARE(rig.state.connectionImage(), image);
    }

    void signInButton_data()
    {
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<QString>("shown");
        // The offer is the one a refused connect press shows, but with 0 where that press gives 1,
        // so the dialog can tell the two ways in apart.
        QTest::newRow("nobody") << false << 0 << "guestOffer 0";
        QTest::newRow("guest out of time") << true << 0 << "guestOffer 0";
        QTest::newRow("guest with time") << true << 60 << "guestStatus";
    }
    void signInButton()
    {
        QFETCH(bool, hasUser);
        QFETCH(int, secondsLeft);
        QFETCH(QString, shown);
        HomeRig rig;
        rig.account.user = hasUser;
        // Covers people who are not signed in: nobody at all, or a guest with or without time
        // left.
        rig.account.valid = false;
        rig.account.remaining = std::chrono::seconds(secondsLeft);
        rig.state.signInPressed();
        // Added to the same list, so the comparison also shows that the first press opened one
        // thing and no more.
        rig.state.menuPressed();
        QCOMPARE(rig.dialogs.shown, QStringList({shown, "route menu"}));
    }

    void topSitesInMenu_data()
    {
        QTest::addColumn<QVariantList>("menu");
        QTest::addColumn<bool>("found");
        const auto item = [](const char *route) { return QVariant(QVariantMap{{"route", route}}); };
        QTest::newRow("empty") << QVariantList{} << false;
        // The entry is two lists down and behind another one, so the search has to go into nested
        // lists and past items that do not match.
        QTest::newRow("camel case, nested") << QVariantList{QVariantList{item("faq"), QVariantList{item("topSites")}}} << true;
        QTest::newRow("kebab case") << QVariantList{item("top-sites")} << true;
        // Case, separators and digits do not count: TOP_SITES2, top-sites and topSites are all the
        // same route.
        QTest::newRow("upper case with digits") << QVariantList{item("TOP_SITES2")} << true;
        // Part of the name is not enough: "sites" alone does not match.
        QTest::newRow("other routes only") << QVariantList{QVariantList{item("faq"), item("sites")}} << false;
        // Just the route is looked at; a title with the same word does not count.
        QTest::newRow("no route") << QVariantList{QVariantMap{{"title", "topSites"}}} << false;
    }
    void topSitesInMenu()
    {
        QFETCH(QVariantList, menu);
        QFETCH(bool, found);
        QCOMPARE(menuContainsTopSites(menu), found);
    }

    // Once per page and quietly: no busy dialog, no configuration fetch, no popup without an
    // update, and the forced-update mode whatever the channel.
    void startChecksForUpdateQuietly()
    {
        HomeRig rig;
        // The rig's constructor has already called start(), so the one check is there before the
        // test does anything.
        QCOMPARE(rig.updates.started.size(), 1);
        const UpdateCheckOptions options = rig.updates.started.constFirst();
        QVERIFY(!options.channelRule);
        QVERIFY(!options.refresh);
        QVERIFY(!options.interactive);
        // A second start of the same state must not check again.
        rig.state.start();
        QCOMPARE(rig.updates.started.size(), 1);
    }

    // The notice bar in the default look, the search bar in the other one (unless switched off).
    void barsByLook_data()
    {
        QTest::addColumn<bool>("alt");
        QTest::addColumn<QVariant>("searchStatus");
        QTest::addColumn<bool>("noticeBar");
        QTest::addColumn<bool>("searchBar");
        const QVariant absent;
        QTest::newRow("default look") << false << absent << true << false;
        QTest::newRow("other look") << true << absent << false << true;
        QTest::newRow("other look, search on") << true << QVariant("true") << false << true;
        // "0" switches the search bar off. A missing value and "true" both leave it on, so it is
        // shown unless told otherwise.
        QTest::newRow("other look, search off") << true << QVariant("0") << false << false;
        // The look decides first: switching search on does not bring the bar to the default look,
        // nor does it take the notice bar's place.
        QTest::newRow("default look, search on") << false << QVariant("1") << true << false;
    }
    void barsByLook()
    {
        QFETCH(bool, alt);
        QFETCH(QVariant, searchStatus);
        HomeRig rig;
        // The notice has a text in every row, so an absent notice bar can be due to the look
        // alone.
        rig.world.config.insert(QString::fromLatin1(kConfigHomeNoticeBar), QStringLiteral("Hello"));
        if (searchStatus.isValid())
            rig.world.config.insert(QString::fromLatin1(kConfigSearchBarStatus), searchStatus.toString());
        QSignalSpy bars(&rig.state, &HomeScreenState::barsChanged);
        rig.state.setAltFlavor(alt);
        // The rig starts in the default look, so setting alt to false changes nothing and must
        // stay silent; setting it to true has to be announced.
        QCOMPARE(bars.isEmpty(), !alt);
        QTEST(rig.state.noticeBarShown(), "noticeBar");
        QTEST(rig.state.searchBarShown(), "searchBar");
    }

    // Once the home screen is up: a paid plan with a week or less left says how many whole days.
    void planExpiryNotice_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<std::optional<QString>>("plan");
        QTest::addColumn<qint64>("remainingMinutes");
        QTest::addColumn<QList<int>>("notices");
        const std::optional<QString> vip = QStringLiteral("vip");
        constexpr qint64 day = 24 * 60;
        // 7 * 1440 + 1380 = 11460 minutes, a little under 8 days. Whole days are counted
        // downwards, so this is 7 and still inside the week.
        QTest::newRow("7 days 23 hours") << true << vip << 7 * day + 23 * 60 << QList<int>{7};
        // 8 * 1440 = 11520 minutes make 8 whole days, the first value that gives no notice.
        QTest::newRow("8 days") << true << vip << 8 * day << QList<int>{};
        // Half an hour is 0 whole days, and 0 is still reported, so it must not be taken for
        // "nothing to say".
        QTest::newRow("under a day") << true << vip << qint64(30) << QList<int>{0};
        // -2880 minutes would be -2 days; a plan that has ended is reported as 0, not as a
        // negative number.
        QTest::newRow("ended two days ago") << true << vip << -2 * day << QList<int>{0};
        QTest::newRow("free plan") << true << std::optional<QString>(QStringLiteral("free")) << day << QList<int>{};
        // An unknown plan type is treated like the free one: no notice, although one day is left.
        QTest::newRow("no plan type") << true << std::optional<QString>() << day << QList<int>{};
        QTest::newRow("signed out") << false << vip << day << QList<int>{};
    }
    void planExpiryNotice()
    {
        QFETCH(bool, valid);
        QFETCH(std::optional<QString>, plan);
        QFETCH(qint64, remainingMinutes);
        // The notice comes out of start(), so the account has to be ready before it. The lambda's
        // references stay valid because the constructor runs it right away.
        HomeRig rig([&](HomeRig &r) {
            r.account.valid = valid;
            r.account.plan = plan;
            r.account.remaining = std::chrono::minutes(remainingMinutes);
        });
        QTEST(rig.dialogs.expiryNotices, "notices");
    }

    // The first frame asks for the popup; the share button opens the share page.
    void popupAtStartAndShare()
    {
        HomeRig rig;
        // Without a configured text, starting opens no popup.
        QCOMPARE(rig.dialogs.popups.size(), 0);
        HomeRig withPopup([](HomeRig &r) { r.world.config.insert(QString::fromLatin1(kConfigHomePopup), QStringLiteral("Hi")); });
        // Already there when the constructor returns; no event has to be processed first.
        QCOMPARE(withPopup.dialogs.popups.size(), 1);
        QVERIFY(withPopup.state.homePopupOpen());
        // Coming back to the app while the popup is open must not put a second one over it.
        withPopup.state.showHomePopupOnResume(true);
        QCOMPARE(withPopup.dialogs.popups.size(), 1);
        withPopup.state.sharePressed();
        // Popups are kept in a list of their own, so the share page is the sole entry here
        // although a popup was opened before.
        QCOMPARE(withPopup.dialogs.shown, QStringList{QStringLiteral("route share")});
    }
};

VX_TEST_MAIN(TestHomeScreenState)
#include "tst_home_screen_state.moc"
