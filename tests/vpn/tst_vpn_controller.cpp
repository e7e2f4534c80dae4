/*
 * Runs the tunnel controller against a simulated tunnel and checks which calls reach the channel,
 * in what order, and what state the controller ends in. A test typically builds a rig, gives it a
 * user and a server, runs a controller coroutine to its end, and compares the recorded calls with
 * expected text. Tests of overlapping work hold the simulated channel so that tasks pile up on the
 * controller's two locks, then release it and check the resulting order. Preferences are shared
 * through one store that is renewed before each test, while the log directory lasts for the whole
 * run.
 */
#include "support/test_main.h"
#include "support/stepped_timers.h"
#include "support/tunnel_rig.h"

#include "platform/analytics_service.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "core/telemetry.h"
#include "platform/vpn_channel_factory.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace vx;
using vx::test::TunnelRig;

namespace {

TunnelServer nodeN1()
{
    TunnelServer node;
    node.ip = QStringLiteral("n1.test");
    node.port = QStringLiteral("443");
    node.host = QStringLiteral("n1.test");
    node.tlsMode = QStringLiteral("2");
    node.ipv6Enable = true;
    return node;
}

// Knows two names; any other input gives nullopt, which is how the tests reach the branch where a
// lookup fails and the name is sent unchanged.
QCoro::Task<std::optional<QString>> stubResolve(QString host)
{
    if (host == QLatin1String("n1.test"))
        co_return QStringLiteral("127.0.0.1");
    if (host == QLatin1String("n2.test"))
        co_return QStringLiteral("127.0.0.2");
    co_return std::nullopt;
}

// A resolver that never answers.
QCoro::Task<std::optional<QString>> slowResolve(QString)
{
    // Static, so one latch serves all calls. Nothing here opens it, so the co_return below is not
    // reached and a caller gets on only through its own time limit.
    static Latch never;
    co_await never.wait();
    co_return QStringLiteral("10.0.0.1");
}

// Puts the session straight into the controller without causing a channel call, so a test sees
// just the calls of its own pushes. A nullopt stands for no user or no selected server. The id
// dev-1 comes back as device in set_token.
void plugSession(TunnelRig &rig, const std::optional<TunnelUser> &user, const std::optional<TunnelServer> &node)
{
    rig.ctl->setTunnelUser(user);
    rig.ctl->setSelectedServer(node);
    rig.device.device = TunnelDevice{"Desk", "Brand", "Model-X", "dev-1"};
}

// The connect procedure's pushes, started at the same moment, then the connect.
QCoro::Task<> connectLikeHome(VpnController *ctl)
{
    // QCoro tasks start running when they are created, so the three pushes are under way together
    // before the first await. Awaiting each call in turn instead would hide ordering mistakes
    // between them. The connect must come after all three have finished.
    auto token = ctl->pushTunnelToken();
    auto server = ctl->pushTunnelServer();
    auto routing = ctl->pushRoutingMode();
    co_await std::move(token);
    co_await std::move(server);
    co_await std::move(routing);
    co_await ctl->connectTunnel();
}

// Connects without pushing token, server or routing first, for tests that need a running tunnel
// but not those calls in the record.
QCoro::Task<> turnOn(VpnController *ctl)
{
    co_await ctl->connectTunnel();
}

// The counter sits in a function because countedSleep is a plain function and cannot capture a
// test's local variable. It keeps its value between data rows, so a test has to set it to 0 before
// use.
int &sleepCount()
{
    static int count = 0;
    return count;
}

// Finishes at once and ignores the requested duration, so a wait costs no time but is still
// counted.
QCoro::Task<> countedSleep(int)
{
    ++sleepCount();
    co_return;
}

// Reads the table from the source tree. A file that cannot be opened gives an empty array, which
// parses to an empty JSON object and so to an empty text; callers must check for that.
QByteArray translationTable(const QString &lang)
{
    QFile file(QStringLiteral(VX_SOURCE_DIR "/lib/l10n/%1.json").arg(lang));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The exception is caught inside the coroutine and turned into text, because the test wants the
// message as a value. Other exception types pass through to the waiter. The message is written
// only on failure and must outlive the task.
QCoro::Task<> connectCatching(VpnController *ctl, bool markVerified, QString *message)
{
    try {
        co_await ctl->connectTunnel(markVerified);
    } catch (const TunnelServiceMissing &e) {
        *message = QString::fromUtf8(e.what());
    }
}

// The message connectTunnel failed with; null when it returned.
QString connectFailure(VpnController *ctl, bool markVerified = false)
{
    QString message;
    // Blocks until the task has ended, which keeps the address of the local message valid for as
    // long as the coroutine uses it.
    QCoro::waitFor(connectCatching(ctl, markVerified, &message));
    return message;
}

} // namespace

// A slot whose name ends in _data fills the rows for the slot without that ending, which then runs
// once per row. QFETCH looks columns up by name and type, so both must match the addColumn calls.
class TestVpnController : public QObject
{
    Q_OBJECT

    std::shared_ptr<PreferenceStore> m_prefs;

private Q_SLOTS:
    // Runs once before the first test. The loggers have to exist by then, since one test reads the
    // log file back.
    void initTestCase()
    {
        m_logs.reset(new QTemporaryDir);
        createLoggers(m_logs->path());
    }

    // Runs before each test and each data row. Without a renewed store, the global mode saved as
    // false by one test would be read by the next, which may expect the unset default.
    void init()
    {
        m_prefs = test::resetTunnelServices();
    }

    // Covers two ways a push can fail: first the tunnel refuses the call, then no handler answers
    // at all. Both failure messages are built while the token is at hand, so the log is searched
    // for its text after both.
    void theTokenNeverReachesTheLog()
    {
        TunnelRig rig;
        plugSession(rig, TunnelUser{"tok-never-logged", "alice", "u"}, std::nullopt);
        rig.sim->scriptFailure("set_token", "E1", "token refused");
        QCoro::waitFor(rig.ctl->pushTunnelToken());
        rig.sim->setAvailable(false);
        QCoro::waitFor(rig.ctl->pushTunnelToken());
        QFile log(logFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        if (isDebugBuild()) // the failure itself goes to the debug log
            QVERIFY(text.contains("set_token not delivered"));
        QVERIFY(!text.contains("tok-never-logged"));
        // The refusal went back to the tunnel's log; the unavailable call could not.
        QCOMPARE(rig.sim->printed(), QStringList{"set_token: PlatformError(E1, token refused)"});
    }

    // The record shows the token as ***, so the real value is checked separately through
    // tokenArgs. uid is the name alice although the user also has the id u-7.
    void connectSendsTokenServerRoutingThenOn()
    {
        TunnelRig rig({}, {.resolve = &stubResolve});
        plugSession(rig, TunnelUser{"tok-secret", "alice", "u-7"}, nodeN1());
        QCoro::waitFor(connectLikeHome(rig.ctl.get()));
        QVERIFY(rig.settle());
        // Folding merges a run of repeated get_status polls into one entry. The number of polls
        // depends on how long the switch takes, so the unfolded list would not be stable.
        QCOMPARE(rig.foldedCalls(),
                 QStringList({"set_token {app=pirn, device=dev-1, token=***, uid=alice, version=" VX_APP_VERSION "}",
                              "set_hive {dnsProtocol=tls, hive=n1.test, ip=127.0.0.1, ipv6Enable=on, port=443}",
                              "set_force_routing {state=on}",
                              "on {dnsMode=hide, tlsMode=2}",
                              "get_status"}));
        QVERIFY(rig.ctl->tunneled());
        QVERIFY(rig.ctl->isConnected());
        QCOMPARE(rig.ctl->internetState(), VpnController::InternetState::Verified); // no internet test configured
        QCOMPARE(rig.ctl->serverKey(), QStringLiteral("127.0.0.1|n1.test|443"));
        QCOMPARE(rig.sim->tokenArgs().value("token").toString(), QStringLiteral("tok-secret"));
        QVERIFY(rig.changed->count() >= 1);
        QCOMPARE(rig.analytics.service.defaultParameters().value("tunneled").toBool(), true);
    }

    void disconnectSendsOffAndPollsUntilOff()
    {
        TunnelRig rig;
        QCoro::waitFor(turnOn(rig.ctl.get()));
        QVERIFY(rig.settle());
        // Forgets the calls and notifications of the connect, so the counts below belong to the
        // disconnect alone.
        rig.rec->clear();
        rig.changed->clear();
        QCoro::waitFor(rig.ctl->disconnectTunnel());
        QCOMPARE(rig.foldedCalls(), QStringList({"off", "get_status"}));
        // Three lines are the off call and at least two status polls, which shows that the first
        // answer still said on.
        QVERIFY(rig.rec->callLines().size() >= 3); // the switch takes a moment: polled
        QVERIFY(!rig.ctl->tunneled());
        QCOMPARE(rig.ctl->internetState(), VpnController::InternetState::Pending);
        QCOMPARE(rig.changed->count(), 1);
    }

    // Asking for the state the tunnel is already in must neither touch the channel nor notify.
    // Both directions are tried: off while off, then on while on.
    void switchingToTheCurrentStateSendsNothing()
    {
        TunnelRig rig;
        QCoro::waitFor(rig.ctl->disconnectTunnel(true));
        QVERIFY(rig.rec->calls().isEmpty());
        QCOMPARE(rig.changed->count(), 0);
        QCoro::waitFor(turnOn(rig.ctl.get()));
        QVERIFY(rig.settle());
        rig.rec->clear();
        rig.changed->clear();
        QCoro::waitFor(rig.ctl->connectTunnel(true));
        QVERIFY(rig.rec->calls().isEmpty());
        QCOMPARE(rig.changed->count(), 0);
    }

    // Pushing a server while the tunnel is on means off, set_hive, on. The off takes the tunnel
    // lock first, although the server's sends are already queued for it. The token push needs only
    // that lock, so it slips in between set_hive and on. The routing push needs the configuration
    // lock, which the server push keeps to its end, so set_force_routing comes last.
    void aDisconnectInsideAServerPushRunsBeforeItsSends()
    {
        TunnelRig rig({}, {.resolve = &stubResolve});
        plugSession(rig, TunnelUser{"t", "", "u-7"}, nodeN1());
        QCoro::waitFor(turnOn(rig.ctl.get()));
        QVERIFY(rig.settle());
        rig.rec->clear();

        // With the channel held, the off call stays unanswered, which freezes the tasks at a known
        // point where the locks can be inspected.
        rig.sim->hold();
        bool serverDone = false, tokenDone = false, routingDone = false;
        // The flag's address is passed as a parameter, because parameters are copied into the
        // coroutine frame, whereas captures would belong to the lambda object.
        const auto flag = [](QCoro::Task<> task, bool *done) -> QCoro::Task<> {
            co_await std::move(task);
            *done = true;
        };
        startDetached(flag(rig.ctl->pushTunnelServer(), &serverDone));
        startDetached(flag(rig.ctl->pushTunnelToken(), &tokenDone));
        startDetached(flag(rig.ctl->pushRoutingMode(), &routingDone));
        QTRY_COMPARE(rig.sim->heldCalls(), 1);
        QCOMPARE(rig.rec->methods(), QStringList{"off"});
        QVERIFY(rig.ctl->configLock().isLocked());
        QCOMPARE(rig.ctl->tunnelLock().waiting(), 2); // the server sends, then the token
        rig.sim->release();
        QTRY_VERIFY(serverDone && tokenDone && routingDone);
        QVERIFY(rig.settle());
        QCOMPARE(rig.foldedCalls(),
                 QStringList({"off", "get_status",
                              "set_hive {dnsProtocol=tls, hive=n1.test, ip=127.0.0.1, ipv6Enable=on, port=443}",
                              "set_token {app=pirn, device=dev-1, token=***, uid=u-7, version=" VX_APP_VERSION "}",
                              "on {dnsMode=hide, tlsMode=2}", "get_status", "set_force_routing {state=on}"}));
        QVERIFY(rig.ctl->tunneled());
    }

    // A routing push in split mode makes two calls, and another push must not come between them.
    // The first push holds the configuration lock and the other two wait, so the calls appear in
    // the order the pushes were started.
    void concurrentConfigurationPushesRunOneAfterTheOther()
    {
        TunnelRig rig({}, {.resolve = &stubResolve});
        plugSession(rig, std::nullopt, nodeN1());
        // Global mode would send set_force_routing alone; split mode adds set_rules, giving a pair
        // that could be torn apart.
        rig.ctl->setGlobalMode(false);
        rig.sim->hold();
        int done = 0;
        const auto count = [](QCoro::Task<> task, int *n) -> QCoro::Task<> {
            co_await std::move(task);
            ++*n;
        };
        startDetached(count(rig.ctl->pushRoutingMode(), &done));
        startDetached(count(rig.ctl->pushTunnelServer(), &done));
        startDetached(count(rig.ctl->pushRoutingMode(), &done));
        QTRY_COMPARE(rig.sim->heldCalls(), 1);
        QCOMPARE(rig.ctl->configLock().waiting(), 2);
        rig.sim->release();
        QTRY_COMPARE(done, 3);
        QCOMPARE(rig.rec->methods(), QStringList({"set_force_routing", "set_rules", "set_hive", "set_force_routing",
                                                  "set_rules"}));
    }

    void statusRefresh_data()
    {
        QTest::addColumn<int>("answer"); // 0 false, 1 true, 2 null, 3 platform error, 4 no handler
        QTest::addColumn<bool>("before");
        QTest::addColumn<int>("assumed"); // -1 none
        QTest::addColumn<bool>("after");
        QTest::newRow("true") << 1 << false << -1 << true;
        QTest::newRow("null counts as false") << 2 << true << -1 << false;
        QTest::newRow("refused, no assumption: unchanged") << 3 << true << -1 << true;
        QTest::newRow("no handler, no assumption: unchanged") << 4 << false << -1 << false;
        QTest::newRow("refused: the assumption") << 3 << false << 1 << true;
        QTest::newRow("answer wins over the assumption") << 0 << true << 1 << false;
    }

    // The tunnel's own answer decides if there is one, and null counts as off. If the call fails,
    // the assumed value is used, and without one the old state stays. Example: before false,
    // refused, assumed 1 gives true; before true, refused, assumed -1 stays true.
    void statusRefresh()
    {
        QFETCH(int, answer);
        QFETCH(bool, before);
        QFETCH(int, assumed);
        QFETCH(bool, after);
        TunnelRig rig;
        rig.ctl->setTunneled(before);
        // True only for answer 1. For answers 2 to 4 this value does not matter, since the lines
        // below replace the answer or make the call fail.
        rig.sim->forceState(answer == 1);
        if (answer == 2)
            rig.sim->setStatusAnswer(QVariant());
        if (answer == 3)
            rig.sim->scriptFailure("get_status", "E", "refused");
        if (answer == 4)
            rig.sim->setAvailable(false);
        // Maps the column to an optional: -1 becomes nullopt, 0 becomes false and 1 becomes true.
        QCoro::waitFor(rig.ctl->refreshTunnelStatus(assumed < 0 ? std::nullopt : std::optional<bool>(assumed == 1),
                                                    false, true));
        QCOMPARE(rig.ctl->tunneled(), after);
        // One notification comes in each row, even where the state before and after is the same.
        // It stems from the refresh, as setTunneled does not notify.
        QCOMPARE(rig.changed->count(), 1);
        QVERIFY(rig.sim->printed().isEmpty()); // a failed status is not reported back
    }

    // The check handler sets no verdict, so the Verified state must come from the refresh itself,
    // ahead of any check result.
    void refreshWithVerifyMarksAPendingVerdict()
    {
        TunnelRig rig;
        int checks = 0;
        test::answerInternetChecks(*rig.ctl, [&checks](VpnController *, bool force) -> QCoro::Task<> {
            Q_ASSERT(!force);
            ++checks;
            co_return;
        });
        rig.sim->forceState(true);
        QCoro::waitFor(rig.ctl->refreshTunnelStatus(std::nullopt, true, false));
        QCOMPARE(rig.ctl->internetState(), VpnController::InternetState::Verified);
        // The check may start after the refresh has returned, hence the retrying comparison.
        QTRY_COMPARE(checks, 1);
    }

    // The simulated switch never takes effect, so the controller must give up on its own. The
    // expected count is one status query plus the polling limit, read from the controller's
    // constant so the two cannot drift apart.
    void anOnThatNeverTakesEffectStopsAfterThirtyPolls()
    {
        TunnelRig rig;
        rig.sim->setSwitchDelays(-1, -1);
        QCoro::waitFor(rig.ctl->connectTunnel());
        QCOMPARE(rig.rec->methods().count("get_status"), 1 + VpnController::maxStatusPolls);
        QVERIFY(!rig.ctl->tunneled());
        QCOMPARE(rig.changed->count(), 0);
    }

    void aFailedOnIsNeverConnected_data()
    {
        QTest::addColumn<QString>("native");
        QTest::addColumn<bool>("refused"); // else: no handler at all
        QTest::newRow("refused") << QString();
        QTest::newRow("refused, native library") << QStringLiteral("full");
    }

    // The connect asks for the verdict to be marked verified, but a refused on must leave it
    // Pending and send no notification. The refusal is also reported back to the tunnel's log,
    // with and without the native library.
    void aFailedOnIsNeverConnected()
    {
        QFETCH(QString, native);
        TunnelRig rig(native);
        // A non-empty library path is what makes the controller use the native tunnel.
        QCOMPARE(rig.ctl->useNativeTunnel(), !native.isEmpty());
        rig.sim->scriptFailure("on", "E5", "no route", -1);
        QCoro::waitFor(rig.ctl->connectTunnel(true));
        QVERIFY(rig.settle());
        QVERIFY(!rig.ctl->tunneled());
        QVERIFY(!rig.ctl->isConnected());
        QCOMPARE(rig.ctl->internetState(), VpnController::InternetState::Pending);
        QCOMPARE(rig.changed->count(), 0);
        QCOMPARE(rig.sim->printed(), QStringList{"on: PlatformError(E5, no route)"});
    }

    // No tunnel service: nothing to wait for, the user is told why in their language.
    void withoutATunnelServiceConnectingFailsAtOnce_data()
    {
        QTest::addColumn<QString>("native");
        QTest::addColumn<QString>("lang");
        QTest::newRow("english") << QString() << "en";
        QTest::newRow("simplified chinese") << QString() << "zh_hans";
        QTest::newRow("native library") << QStringLiteral("full") << "en";
    }

    // With no handler, the controller must fail after a single on: no status polls, no sleeps, no
    // change of state. The user's message is compared with the translation table itself, so
    // rewording a text does not break the test.
    void withoutATunnelServiceConnectingFailsAtOnce()
    {
        QFETCH(QString, native);
        QFETCH(QString, lang);
        const QString expected = QJsonDocument::fromJson(translationTable(lang))
                                     .object().value(QLatin1String(kTunnelServiceMissingKey)).toString();
        // An empty expected text would also equal the message of a connect that did not fail, so
        // it has to be ruled out first.
        QVERIFY(!expected.isEmpty());
        sleepCount() = 0;
        TunnelRig rig(native, {.sleep = &countedSleep});
        rig.sim->setAvailable(false);
        // Both tables are loaded in each row, so the message depends on the language set below and
        // not on which table happens to be present.
        for (const QString table : {"en", "zh_hans"})
            rig.texts.mergeAssetTranslations(table, translationTable(table));
        rig.texts.setLanguage(lang);
        const QString message = connectFailure(rig.ctl.get(), true);
        QCOMPARE(message, expected);
        QVERIFY(rig.settle());
        QCOMPARE(sleepCount(), 0);
        QCOMPARE(rig.rec->methods(), QStringList{"on"});
        QVERIFY(!rig.ctl->tunneled());
        QVERIFY(!rig.ctl->isConnected());
        QCOMPARE(rig.ctl->internetState(), VpnController::InternetState::Pending);
        QCOMPARE(rig.changed->count(), 0);
        // An unset parameter converts to 0, so this accepts both "not reported" and "reported as
        // 0".
        QVERIFY(rig.analytics.service.defaultParameters().value("connected").toInt() < 1);
    }

    // The controller's own channel: the tunnel service unless the simulated tunnel is asked for.
    void theSimulatedTunnelRunsOnlyWhenAskedFor()
    {
        // The variable may be set in the environment the tests were started from, which would
        // change what the first controller chooses.
        qunsetenv(tunnelChoiceVariable);
        // These helpers are declared ahead of both controllers and so are destroyed after them.
        vx::test::FakeTunnelDevice device;
        vx::test::TunnelPages pages;
        vx::test::TestAnalytics analytics;
        vx::test::EnglishTexts texts;
        Telemetry telemetry;
        const vx::test::ConfigMap config;
        VpnController service(*m_prefs, device, pages, analytics.service, texts, telemetry, config,
                              {.nativeTunnelPath = QString()});
        QCoro::waitFor(service.initTunnel());
        // Passes the current state as the assumption, so a status call nobody answers leaves the
        // controller off.
        QCoro::waitFor(service.refreshTunnelStatus(service.tunneled(), true, true));
        QCOMPARE(connectFailure(&service), texts.translate(kTunnelServiceMissingKey));
        QVERIFY(!service.tunneled());
        QVERIFY(!service.isConnected());

        qputenv(tunnelChoiceVariable, simulatedTunnelChoice);
        VpnController simulated(*m_prefs, device, pages, analytics.service, texts, telemetry, config,
                                {.nativeTunnelPath = QString()});
        simulated.channel(); // chosen at first use
        // The choice has been made and is kept, so the variable can go now and does not reach
        // later tests.
        qunsetenv(tunnelChoiceVariable);
        QCoro::waitFor(simulated.initTunnel());
        QCOMPARE(connectFailure(&simulated), QString());
        QVERIFY(simulated.tunneled());
        QCoro::waitFor(simulated.disconnectTunnel());
    }

    // The native tunnel is not polled: the controller takes the state it asked for as the result.
    // That is why connect succeeds here although the same delays make it give up without the
    // library.
    void theNativeLibraryTakesTheAssumedStatus()
    {
        TunnelRig rig(QStringLiteral("full"));
        rig.sim->setSwitchDelays(-1, -1); // the channel never reports on
        QCoro::waitFor(rig.ctl->connectTunnel());
        QVERIFY(rig.settle());
        QVERIFY(rig.ctl->tunneled());
        QVERIFY(!rig.rec->methods().contains("get_status"));
        QCoro::waitFor(rig.ctl->disconnectTunnel());
        QVERIFY(!rig.ctl->tunneled());
        QCOMPARE(rig.rec->methods(), QStringList({"on", "off"}));
    }

    void tokenArguments_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << true << "alice" << "set_token {app=pirn, device=dev-1, token=***, uid=alice, version=" VX_APP_VERSION "}";
        QTest::newRow("no name: uid") << true << "" << "set_token {app=pirn, device=dev-1, token=***, uid=u-7, version=" VX_APP_VERSION "}";
        QTest::newRow("no user") << false << "" << "set_token {app=pirn, device=dev-1, token=, uid=, version=" VX_APP_VERSION "}";
    }

    // uid is the name if there is one, otherwise the id: alice, then u-7 for an empty name. With
    // no user the call is still sent, with token and uid empty; the mask *** appears only for a
    // token that has a value.
    void tokenArguments()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        TunnelRig rig;
        plugSession(rig, signedIn ? std::optional<TunnelUser>(TunnelUser{"tok", name, "u-7"}) : std::nullopt, std::nullopt);
        QCoro::waitFor(rig.ctl->pushTunnelToken());
        QCOMPARE(rig.rec->callLines(), QStringList{expected});
    }

    // Arguments are built only while a page is on screen; otherwise the last built ones are sent
    // again. After the switch to bob and no server, the calls still carry alice and n1.test, and
    // the TLS mode stays 2.
    void withoutAViewThePreviousMapsAreResent()
    {
        TunnelRig rig({}, {.resolve = &stubResolve});
        // A reference into the rig, so assigning to it changes what the controller sees.
        bool &mounted = rig.pages.onScreen;
        mounted = false;
        plugSession(rig, TunnelUser{"tok", "alice", "u"}, nodeN1());
        QCoro::waitFor(rig.ctl->pushTunnelToken());
        QCoro::waitFor(rig.ctl->pushTunnelServer());
        QCOMPARE(rig.rec->callLines(), QStringList({"set_token", "set_hive"})); // empty before the first build
        mounted = true;
        QCoro::waitFor(rig.ctl->pushTunnelToken());
        QCoro::waitFor(rig.ctl->pushTunnelServer());
        mounted = false;
        plugSession(rig, TunnelUser{"other", "bob", "u"}, std::nullopt);
        rig.rec->clear();
        QCoro::waitFor(rig.ctl->pushTunnelToken());
        QCoro::waitFor(rig.ctl->pushTunnelServer());
        QCOMPARE(rig.rec->callLines().at(0), QStringLiteral("set_token {app=pirn, device=dev-1, token=***, uid=alice, version=" VX_APP_VERSION "}"));
        QVERIFY(rig.rec->callLines().at(1).contains("hive=n1.test"));
        QCOMPARE(rig.ctl->tlsMode(), QStringLiteral("2"));
    }

    void serverArguments_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("dns");
        QTest::addColumn<QString>("expected");
        // One bad field blanks the whole server, not just that field, and the remaining values
        // fall back to tls and off. The call itself is still made.
        const QString none = "set_hive {dnsProtocol=tls, hive=, ip=, ipv6Enable=off, port=}";
        QTest::newRow("resolved") << "n2.test" << "8443" << "n2.test" << "udp"
                                  << "set_hive {dnsProtocol=udp, hive=n2.test, ip=127.0.0.2, ipv6Enable=off, port=8443}";
        // stubResolve has no answer for n3.test, so the name itself takes the place of the
        // address.
        QTest::newRow("unresolved name sent as is") << "n3.test" << "1" << "n3.test" << ""
                                                    << "set_hive {dnsProtocol=tls, hive=n3.test, ip=n3.test, ipv6Enable=off, port=1}";
        QTest::newRow("missing values") << "" << "" << "" << "" << none;
        // 70000 is above 65535, the highest port number.
        QTest::newRow("port out of range") << "10.0.0.1" << "70000" << "n.test" << "" << none;
        QTest::newRow("port not a number") << "10.0.0.1" << "44a" << "n.test" << "" << none;
        QTest::newRow("address with a command") << "1.2.3.4;reboot" << "443" << "n.test" << "" << none;
        QTest::newRow("host with a blank") << "10.0.0.1" << "443" << "n test" << "" << none;
        QTest::newRow("host with a line break") << "10.0.0.1" << "443" << "n.test\nx" << "" << none;
        QTest::newRow("dns protocol with a quote") << "10.0.0.1" << "443" << "n.test" << "tls\"" << none;
    }

    void serverArguments()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, host);
        QFETCH(QString, dns);
        QFETCH(QString, expected);
        TunnelRig rig({}, {.resolve = &stubResolve});
        TunnelServer node;
        node.ip = ip;
        node.port = port;
        node.host = host;
        node.dnsProtocol = dns;
        plugSession(rig, std::nullopt, node);
        QCoro::waitFor(rig.ctl->pushTunnelServer());
        QCOMPARE(rig.rec->callLines(), QStringList{expected});
    }

    // A server passed as argument is sent before the selected one. A malformed one is dropped
    // without a call, unlike a malformed selected server, which is sent as blanks.
    void aPassedNodeGoesFirstAndAMalformedOneNotAtAll()
    {
        TunnelRig rig({}, {.resolve = &stubResolve});
        rig.config.values.insert("tls_mode", "1");
        TunnelServer selected = nodeN1();
        // With no TLS mode on the selected server, the configured tls_mode of 1 applies.
        selected.tlsMode.clear();
        plugSession(rig, std::nullopt, selected);
        TunnelServer passed;
        passed.ip = "n2.test";
        passed.port = "80";
        passed.host = "n2.test";
        QCoro::waitFor(rig.ctl->pushTunnelServer(passed));
        QCOMPARE(rig.rec->callLines(),
                 QStringList({"set_hive {dnsProtocol=tls, hive=n2.test, ip=127.0.0.2, ipv6Enable=off, port=80}",
                              "set_hive {dnsProtocol=tls, hive=n1.test, ip=127.0.0.1, ipv6Enable=on, port=443}"}));
        QCOMPARE(rig.ctl->tlsMode(), QStringLiteral("1"));
        rig.rec->clear();
        // Port 0 is outside the accepted range, so the single set_hive that follows is for the
        // selected server.
        passed.port = "0";
        QCoro::waitFor(rig.ctl->pushTunnelServer(passed));
        QCOMPARE(rig.rec->methods(), QStringList{"set_hive"});
    }

    void aSlowResolverCannotHoldTheTunnelLock()
    {
        const auto timers = std::make_shared<test::SteppedTimers>();
        // Default seams, built just to read the lookup's time limit. The rig leaves that field at
        // its default too, so both use the same number.
        const TunnelSeams seams;
        const std::chrono::milliseconds bound(seams.dnsTimeoutMs);
        TunnelRig rig({}, {.resolve = &slowResolve, .timers = timers});
        plugSession(rig, std::nullopt, nodeN1());
        QCoro::waitFor(turnOn(rig.ctl.get()));
        QVERIFY(rig.settle());
        bool pushed = false, off = false;
        const auto flag = [](QCoro::Task<> task, bool *done) -> QCoro::Task<> {
            co_await std::move(task);
            *done = true;
        };
        startDetached(flag(rig.ctl->pushTunnelServer(), &pushed));
        startDetached(flag(rig.ctl->disconnectTunnel(), &off));
        // The push waits on the lookup under the lock, the stop behind it, until the lookup's
        // bound and not sooner; then both go through at once.
        QTRY_COMPARE(timers->pending(), QList<std::chrono::milliseconds>{bound});
        // Steps the clock up to the limit and checks that neither task finishes early, which would
        // mean that the limit was not what released them.
        QVERIFY(timers->advanceNoSooner(bound, [&] { return pushed || off; }));
        QTRY_VERIFY(pushed && off);
        // A lookup that runs out of time ends like a failed one: the name n1.test is sent as the
        // address.
        QVERIFY(rig.rec->callLines().contains("set_hive {dnsProtocol=tls, hive=n1.test, ip=n1.test, ipv6Enable=on, port=443}"));
    }

    void routingModes_data()
    {
        QTest::addColumn<bool>("global");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("global: no rules") << true << "a.test" << QStringList{"set_force_routing {state=on}"};
        QTest::newRow("split: the configured rules")
            << false << "domain:a.test\nip:10.0.0.0/8" << QStringList{"set_force_routing {state=off}", "set_rules {rules=domain:a.test\nip:10.0.0.0/8}"};
        // The literal is split because b is a hex digit: written in one piece, \x01b would be a
        // single escape. The control character empties the whole rule text, while the line break
        // in the row above is accepted as a separator.
        QTest::newRow("split: control characters refused")
            << false << QString("a\x01" "b") << QStringList{"set_force_routing {state=off}", "set_rules {rules=}"};
    }

    void routingModes()
    {
        QFETCH(bool, global);
        QFETCH(QString, rules);
        QFETCH(QStringList, expected);
        TunnelRig rig;
        rig.config.values.insert("split_tunnel_rules", rules);
        rig.ctl->setGlobalMode(global);
        QCoro::waitFor(rig.ctl->pushRoutingMode());
        QCOMPARE(rig.rec->callLines(), expected);
        if (global)
            QVERIFY(rig.ctl->lastRulesArgs().isEmpty());
    }

    void applyingARoutingChangeRestartsTheNativeTunnel_data()
    {
        QTest::addColumn<bool>("change");
        QTest::newRow("changed") << true;
        QTest::newRow("unchanged") << false;
    }

    // A changed mode needs off, the new settings, then on, in that order. An unchanged mode sends
    // set_force_routing alone and leaves the tunnel running.
    void applyingARoutingChangeRestartsTheNativeTunnel()
    {
        QFETCH(bool, change);
        TunnelRig rig(QStringLiteral("full"));
        // Gives the controller a routing mode already sent, against which the later push is
        // compared.
        QCoro::waitFor(rig.ctl->pushRoutingMode());
        QCoro::waitFor(turnOn(rig.ctl.get()));
        QVERIFY(rig.settle());
        rig.rec->clear();
        if (change)
            rig.ctl->setGlobalMode(false);
        QCoro::waitFor(rig.ctl->pushRoutingMode(true));
        QVERIFY(rig.settle());
        const QString state = change ? "off" : "on";
        QStringList expected{"set_force_routing {state=" + state + "}"};
        // No rules are configured and no server is selected, hence the empty rules and TLS mode 0.
        if (change)
            expected = QStringList{"off", expected.first(), "set_rules {rules=}", "on {dnsMode=hide, tlsMode=0}"};
        QCOMPARE(rig.rec->callLines(), expected);
        QVERIFY(rig.ctl->tunneled());
    }

    // Setting the mode saves it and updates analytics and telemetry but sends nothing to the
    // tunnel; that takes a push. Setting the same value again does not notify.
    void globalModeSetting()
    {
        TunnelRig rig;
        QVERIFY(rig.ctl->globalMode()); // unset: global
        rig.ctl->setGlobalMode(false);
        // The preference may be written after the setter has returned, so the check retries.
        QTRY_COMPARE(m_prefs->getPrefBool("globalMode"), std::optional<bool>(false));
        QCOMPARE(rig.analytics.service.defaultParameters().value("global_mode").toInt(), 0);
        QCOMPARE(rig.telemetry.attributes().value("global_mode").toBool(), false);
        QCOMPARE(rig.changed->count(), 1);
        rig.ctl->setGlobalMode(false);
        QCOMPARE(rig.changed->count(), 1);
        QVERIFY(rig.rec->calls().isEmpty());

        TunnelRig fresh;
        QVERIFY(!fresh.ctl->globalMode()); // read from the preference
    }

    // Turning the tunnel off also resets the verdict from Verified to Pending, so an old verdict
    // cannot carry over, and the reported connected value goes from 1 to 0.
    void stateSetters()
    {
        TunnelRig rig;
        rig.ctl->setTunneled(true);
        rig.ctl->setInternetState(VpnController::InternetState::Verified);
        QCOMPARE(rig.analytics.service.defaultParameters().value("connected").toInt(), 1);
        QCOMPARE(rig.telemetry.attributes().value("connected").toInt(), 1);
        rig.ctl->setTunneled(false);
        QCOMPARE(rig.ctl->internetState(), VpnController::InternetState::Pending);
        QCOMPARE(rig.analytics.service.defaultParameters().value("connected").toInt(), 0);
        QCOMPARE(rig.changed->count(), 0); // setters never notify
    }

    void connectedWhileTheVerdictIsPending_data()
    {
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("connected");
        QTest::newRow("marks only, pending") << false << 0 << true;
        QTest::newRow("disconnects, pending") << true << 0 << false;
        QTest::newRow("disconnects, verified") << true << 1 << true;
        QTest::newRow("disconnects, failed") << true << -1 << false;
    }

    // If a failed check would disconnect, the tunnel counts as connected only once verified;
    // otherwise a pending verdict is enough. The numbers are InternetState values: 0 pending, 1
    // verified, -1 failed. A failed verdict still counts as verifying, since -1 is below 1.
    void connectedWhileTheVerdictIsPending()
    {
        QFETCH(bool, disconnectOnFailure);
        QFETCH(int, state);
        QFETCH(bool, connected);
        TunnelRig rig;
        rig.ctl->setInternetTestSettings({}, false, disconnectOnFailure);
        rig.ctl->setTunneled(true);
        rig.ctl->setInternetState(VpnController::InternetState(state));
        QCOMPARE(rig.ctl->isConnected(), connected);
        QCOMPARE(rig.ctl->isVerifyingInternet(), state < 1);
    }

    // The replaced check sets Failed without any network request, and the controller must then
    // switch off by itself. The connect completes first, so on and its polls precede off in the
    // record.
    void aFailedVerdictDisconnectsWhenConfigured()
    {
        TunnelRig rig;
        rig.ctl->setInternetTestSettings({"https://127.0.0.1:1/"}, true, true);
        test::answerInternetChecks(*rig.ctl, [](VpnController *ctl, bool) -> QCoro::Task<> {
            ctl->setInternetState(VpnController::InternetState::Failed);
            co_return;
        });
        QCoro::waitFor(turnOn(rig.ctl.get()));
        // The disconnect can follow after turnOn has returned, so the state is polled for.
        QTRY_VERIFY(!rig.ctl->tunneled());
        QVERIFY(rig.settle());
        QCOMPARE(rig.foldedCalls(), QStringList({"on {dnsMode=hide, tlsMode=0}", "get_status", "off", "get_status"}));
    }

private:
    // Owns the log directory, which is deleted together with the test object, after the last test
    // has run.
    std::unique_ptr<QTemporaryDir> m_logs;
};

// The class is declared in a source file, so its moc output has to be included here for Q_OBJECT
// to link.
VX_TEST_MAIN(TestVpnController)
#include "tst_vpn_controller.moc"
