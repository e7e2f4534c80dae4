/*
 * Runs InternetVerifier against test addresses and checks the verdict it leaves in VpnController.
 * Most tests probe TLS servers on loopback through ApiTestAddressFetch; others put in
 * ScriptedFetch to script outcomes or HangingFetch to run on simulated time. A typical test writes
 * the test settings to the controller, calls switchOn() so that the controller sees the tunnel as
 * on, runs one check to its end and reads the result. The state, the number of running checks and
 * the fastest-address records live in the controller, so a test can prepare them by hand or use a
 * verifier of its own on the same rig.
 */
#include "support/config_map.h"
#include "support/client_rig.h"
#include "support/connect_proxy.h"
#include "support/loopback.h"
#include "support/manual_timeline.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/tls_test_server.h"
#include "support/tunnel_rig.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "vpn/internet_verifier.h"


using namespace vx;
using namespace std::chrono_literals;
using vx::test::ConnectProxy;
using vx::test::HttpReply;
using vx::test::RecordedRequest;
using vx::test::TlsTestServer;
using vx::test::TunnelRig;
using State = VpnController::InternetState;

namespace {

// Short waits keep failing checks quick. aCheckEndsWithinTheVerdictBound() adds these numbers up
// by hand, so a change here has to be carried over there.
InternetVerifier::Timings quickTimings()
{
    InternetVerifier::Timings t;
    t.sweepGap = 50ms;
    t.fastPathMargin = 300ms;
    t.fastPathDefault = 300ms;
    t.verdictMargin = 200ms;
    return t;
}

// Wraps the check in a task that runTask() can drive. The frame keeps just the pointer, so the
// verifier has to live until the task ends.
QCoro::Task<> verifyOnce(InternetVerifier *verifier, bool force)
{
    co_await verifier->verifyInternet(force);
}

// A counting fetch whose outcome is scripted per URL: answered unless listed as failing.
class ScriptedFetch final : public TestAddressFetch
{
public:
    // The URL is taken by value, so the coroutine frame owns it. The call is logged before the
    // outcome is decided, so failing addresses are counted too, and the exception reaches the
    // caller through the returned task.
    QCoro::Task<> fetchTestAddress(QString url, bool) override
    {
        calls << url;
        if (failing.contains(url))
            throw std::runtime_error("no answer");
        // Nothing is awaited here, so this statement is what makes the function a coroutine. The
        // fetch ends without waiting for the event loop.
        co_return;
    }
    std::chrono::milliseconds fetchTimeout() const override { return 100ms; }

    QStringList calls;
    QStringList failing;
};

// A fetch that runs into its time-out every time, on the test's timeline.
class HangingFetch final : public TestAddressFetch
{
public:
    explicit HangingFetch(test::ManualTimeline &time) : m_time(time) {}

    QCoro::Task<> fetchTestAddress(QString url, bool) override
    {
        calls << url;
        // The sleep lasts exactly fetchTimeout(), so a fetch fails 300 ms later on the manual
        // timeline and costs no real waiting.
        co_await m_time.sleep(fetchTimeout());
        throw std::runtime_error("timed out");
    }
    std::chrono::milliseconds fetchTimeout() const override { return 300ms; }

    QStringList calls;

private:
    test::ManualTimeline &m_time;
};

// The flag is set after the check has returned, which tells the timeline loop when to stop. Both
// pointers have to outlive the detached coroutine.
QCoro::Task<> verifyAndFlag(InternetVerifier *verifier, bool *ended)
{
    co_await verifier->verifyInternet(true);
    *ended = true;
}

} // namespace

// The check against test addresses served over TLS on loopback, reachable only while the
// simulated tunnel is on, as through a real tunnel.
class TestInternetVerifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_logs.reset(new QTemporaryDir);
        createLoggers(m_logs->path());
        QVERIFY2(m_server.certificatesReady(), qPrintable(m_server.certificateError()));
        QVERIFY(m_server.start());
        // The handler looks m_rig up at each request, because init() builds a new rig for each row
        // and cleanup() leaves the pointer null. With no rig, or with its tunnel off, the request
        // gets no answer.
        m_server.setHandler([this](const RecordedRequest &request) {
            if (!m_rig || !m_rig->sim->isOn())
                return HttpReply::noAnswer();
            // An error status from a server that was reached. The verdict rows use it to show that
            // a 404 counts as an answer.
            if (request.path() == "/missing")
                return HttpReply::json(R"({"error":"not here"})", 404, "Not Found");
            return HttpReply::rawBytes("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        });
        // No handler is set here: the client trusts just the authority of m_server, so a
        // connection to this server is expected to fail before any request.
        QVERIFY(m_untrusted.certificatesReady());
        QVERIFY(m_untrusted.start());
    }

    // The order matters: the fetch and the rig's controller have to exist before the verifier that
    // is built on them. Clearing the server last makes requestCount() start at 0 for the test.
    void init()
    {
        test::resetTunnelServices();
        m_rig = std::make_unique<TunnelRig>();
        m_fetch = std::make_unique<ApiTestAddressFetch>(m_client, m_proxyAddress, 2000ms);
        m_verifier = std::make_unique<InternetVerifier>(*m_rig->ctl, *m_fetch, quickTimings());
        m_server.clear();
    }

    void cleanup()
    {
        // The verifier goes before the rig whose controller it works on. The fetch can stay, since
        // the next init() replaces it at a time when no verifier uses it.
        m_verifier.reset();
        m_rig.reset();
    }

    // Before each row the controller holds the earlier domain with both switches on. A value that
    // is applied therefore has to turn switches off visibly, and a refused one leaves all three
    // settings alone.
    void settingsFromTheConfiguration_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("domains");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("disconnect");

        const QStringList earlier{"https://earlier.test/"};
        QTest::newRow("complete") << R"({"domains":["https://a.test/","https://b.test/"],"status":"on","on_fail_action":"disconnect"})"
                                  << QStringList{"https://a.test/", "https://b.test/"} << true << true;
        QTest::newRow("status true as a JSON boolean") << R"({"domains":["https://a.test/"],"status":true})"
                                                        << QStringList{"https://a.test/"} << true << false;
        QTest::newRow("status 1 as a number") << R"({"domains":["https://a.test/"],"status":1})"
                                               << QStringList{"https://a.test/"} << true << false;
        QTest::newRow("status off") << R"({"domains":["https://a.test/"],"status":"off"})"
                                     << QStringList{"https://a.test/"} << false << false;
        // The status alone does not enable the check: without a usable domain it stays off,
        // although "true" is accepted as on.
        QTest::newRow("on, but no domains") << R"({"domains":[],"status":"true"})" << QStringList{} << false << false;
        QTest::newRow("domains not a list") << R"({"domains":"https://a.test/","status":"true"})" << QStringList{}
                                             << false << false;
        QTest::newRow("another failure action") << R"({"domains":["https://a.test/"],"status":"1","on_fail_action":"mark"})"
                                                 << QStringList{"https://a.test/"} << true << false;
        // An empty object is valid and is applied, so it clears the earlier settings. Text that is
        // not a JSON object leaves them.
        QTest::newRow("empty object") << "{}" << QStringList{} << false << false;
        // Refused values keep what was there.
        QTest::newRow("not JSON") << "{domains" << earlier << true << true;
        QTest::newRow("JSON, not an object") << R"(["https://a.test/"])" << earlier << true << true;
        // One entry of the wrong type refuses the whole value. The good domain beside the 7 is not
        // taken over, and neither is the status.
        QTest::newRow("a domain that is no text") << R"({"domains":["https://a.test/",7],"status":"on"})" << earlier
                                                   << true << true;
    }

    void settingsFromTheConfiguration()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, domains);
        QFETCH(bool, enabled);
        QFETCH(bool, disconnect);
        VpnController &ctl = *m_rig->ctl;
        ctl.setInternetTestSettings({"https://earlier.test/"}, true, true);
        test::ConfigMap config;
        // The value goes in as JSON text, so parsing and its failures are part of what is tested.
        config.values.insert(QString::fromLatin1(kConfigInternetTest), value);
        m_verifier->applyInternetTestConfig(config);
        QCOMPARE(ctl.internetTestDomains(), domains);
        QCOMPARE(ctl.internetTestEnabled(), enabled);
        QCOMPARE(ctl.disconnectOnTestFailure(), disconnect);
    }

    // The addresses are short names that urlOf() turns into URLs when the row runs.
    void verdict_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("tunneled");

        QTest::newRow("the only address answers") << QStringList{"ok"} << true << State::Verified << true;
        QTest::newRow("a later address answers") << QStringList{"closed", "untrusted", "ok"} << true
                                                  << State::Verified << true;
        QTest::newRow("an error status is still an answer") << QStringList{"missing"} << true << State::Verified
                                                             << true;
        QTest::newRow("none answers, failure marks") << QStringList{"closed", "untrusted"} << false << State::Failed
                                                      << true;
        // Disconnecting takes the place of the failure mark: the tunnel goes off and the state
        // ends as Pending, not Failed.
        QTest::newRow("none answers, failure disconnects") << QStringList{"closed", "untrusted"} << true
                                                            << State::Pending << false;
        QTest::newRow("a certificate of an unknown authority fails") << QStringList{"untrusted"} << false
                                                                      << State::Failed << true;
    }

    void verdict()
    {
        QFETCH(QStringList, addresses);
        QFETCH(bool, disconnectOnFailure);
        QFETCH(State, state);
        QFETCH(bool, tunneled);
        QStringList urls;
        for (const QString &address : addresses)
            urls << urlOf(address);
        m_rig->ctl->setInternetTestSettings(urls, true, disconnectOnFailure);
        switchOn();

        // The limit of 15000 ms is real time, since these probes go over actual sockets; a check
        // that hangs fails the test here.
        QVERIFY(test::runTask(verifyOnce(m_verifier.get(), true), 15000));
        // The disconnect may take effect after the check has ended, so the tunnel state is polled.
        // The internet state is read after that, once the tunnel has settled.
        QTRY_COMPARE(m_rig->ctl->tunneled(), tunneled);
        QCOMPARE(m_rig->ctl->internetState(), state);
        // The check counts itself in while it runs and has to count itself out again, on success
        // and on failure alike.
        QCOMPARE(m_rig->ctl->runningChecks(), 0);
        // switchOn() cleared the signal record, so whatever is counted here came from the check.
        QVERIFY(m_rig->changed->count() > 0);
    }

    void aDisabledCheckMarksATunnelThatIsOnAtOnce()
    {
        // With the check disabled the verdict depends on the tunnel alone: Pending while it is off
        // and Verified once it is on, with no request sent in either case.
        m_rig->ctl->setInternetTestSettings({}, false, true);
        QVERIFY(test::runTask(verifyOnce(m_verifier.get(), false)));
        QCOMPARE(m_rig->ctl->internetState(), State::Pending); // the tunnel is off
        switchOn();
        QVERIFY(test::runTask(verifyOnce(m_verifier.get(), false)));
        QCOMPARE(m_rig->ctl->internetState(), State::Verified);
        QCOMPARE(m_server.requestCount(), 0);
    }

    // Without a record of a fastest address (always so after start-up) the optimistic verdict
    // is withdrawn and the sweep probes: a verdict only ever comes from a probe.
    void anOptimisticVerdictNeedsAProbe()
    {
        m_rig->ctl->setInternetTestSettings({urlOf("closed")}, true, false);
        switchOn();
        // Sets the optimistic verdict by hand. The single address refuses connections, so a check
        // that trusted the state it found would leave Verified instead of Failed.
        m_rig->ctl->setInternetState(State::Verified);
        QVERIFY(test::runTask(verifyOnce(m_verifier.get(), true), 15000));
        QCOMPARE(m_rig->ctl->internetState(), State::Failed);

        m_rig->ctl->setInternetTestSettings({urlOf("ok")}, true, false);
        m_rig->ctl->setInternetState(State::Verified);
        QVERIFY(test::runTask(verifyOnce(m_verifier.get(), true), 15000));
        QCOMPARE(m_rig->ctl->internetState(), State::Verified);
        // The state was Verified before and after this second check, so the one request is the
        // proof that an address was really probed.
        QCOMPARE(m_server.requestCount(), 1);
    }

    void theFastestAddressIsTriedFirstNextTime()
    {
        const QString fast = urlOf("ok");
        // The first address fails and the second answers, so the record has to name the one that
        // answered, not the first in the list.
        m_rig->ctl->setInternetTestSettings({urlOf("closed"), fast}, true, false);
        switchOn();
        QVERIFY(test::runTask(verifyOnce(m_verifier.get(), true), 15000));
        QCOMPARE(m_rig->ctl->internetState(), State::Verified);
        // Records are kept per server key, and host holds the full URL of the address, not a bare
        // host name.
        const QVariantMap record = m_rig->ctl->fastestProbes().value(m_rig->ctl->serverKey()).toMap();
        QCOMPARE(record.value("host").toString(), fast);
        QVERIFY(record.value("duration").toLongLong() >= 0);

        // Next time: the fast address alone, no sweep.
        m_rig->ctl->setInternetTestSettings({urlOf("missing"), fast}, true, false);
        m_server.clear();
        // The state is still Verified from the first check; without this reset the comparison
        // below would pass even if nothing ran.
        m_rig->ctl->setInternetState(State::Pending);
        QVERIFY(test::runTask(verifyOnce(m_verifier.get(), true), 15000));
        QCOMPARE(m_rig->ctl->internetState(), State::Verified);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().path(), QByteArray("/ok"));

        // Dropped from the configuration, it is not tried first any more.
        m_server.clear();
        // The record still names the dropped address, so it has to be matched against the current
        // domains before it is used.
        m_rig->ctl->setInternetTestSettings({urlOf("missing")}, true, false);
        m_rig->ctl->setInternetState(State::Pending);
        QVERIFY(test::runTask(verifyOnce(m_verifier.get(), true), 15000));
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().path(), QByteArray("/missing"));
    }

    // Overlapping checks: only the last one to end applies a failure.
    void aCheckThatIsNotTheLastAppliesNoFailure_data()
    {
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::newRow("failure marks") << false;
        QTest::newRow("failure disconnects") << true;
    }

    void aCheckThatIsNotTheLastAppliesNoFailure()
    {
        QFETCH(bool, disconnectOnFailure);
        m_rig->ctl->setInternetTestSettings({urlOf("closed")}, true, disconnectOnFailure);
        switchOn();
        // Stands in for a second check. The tested one ends with the count at 1 and not 0, so its
        // failure is left for the other check to apply.
        m_rig->ctl->setRunningChecks(1); // another check is still running
        QVERIFY(test::runTask(verifyOnce(m_verifier.get(), true), 15000));
        QCOMPARE(m_rig->ctl->runningChecks(), 1);
        QCOMPARE(m_rig->ctl->internetState(), State::Pending);
        // Lets a wrongly started disconnect play out before the tunnel is read; without this wait
        // the next line could pass too early.
        QVERIFY(m_rig->settle());
        QVERIFY(m_rig->ctl->tunneled());

        // Not forced, it does not start beside the running one.
        QVERIFY(test::runTask(verifyOnce(m_verifier.get(), false)));
        QCOMPARE(m_rig->ctl->runningChecks(), 1);
    }

    // The connects column counts the targets the proxy was asked to reach, which tells a probe
    // through the proxy from a direct one that also succeeds.
    void splitModeProbesThroughTheLocalProxy_data()
    {
        QTest::addColumn<bool>("global");
        QTest::addColumn<bool>("proxyRuns");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("connects");
        QTest::newRow("split mode, proxy up") << false << true << State::Verified << 1;
        QTest::newRow("split mode, no proxy") << false << false << State::Failed << 0;
        QTest::newRow("global mode passes the proxy by") << true << true << State::Verified << 0;
    }

    void splitModeProbesThroughTheLocalProxy()
    {
        QFETCH(bool, global);
        QFETCH(bool, proxyRuns);
        QFETCH(State, state);
        QFETCH(int, connects);
        ConnectProxy proxy;
        // Starts as a port where nothing listens, so the row without a proxy has an address that
        // refuses connections.
        QString address = QStringLiteral("127.0.0.1:%1").arg(test::closedLoopbackPort());
        if (proxyRuns) {
            QVERIFY(proxy.start());
            address = proxy.address();
        }
        // The member fetch is tied to the standard proxy address, so this test needs a fetch and a
        // verifier of its own on the same controller.
        ApiTestAddressFetch fetch(m_client, address, 2000ms);
        InternetVerifier verifier(*m_rig->ctl, fetch, quickTimings());
        m_rig->ctl->setGlobalMode(global);
        QCOMPARE(verifier.probeNeedsLocalProxy(), !global);
        m_rig->ctl->setInternetTestSettings({urlOf("ok")}, true, false);
        switchOn();
        QVERIFY(test::runTask(verifyOnce(&verifier, true), 15000));
        QCOMPARE(m_rig->ctl->internetState(), state);
        QCOMPARE(int(proxy.targets().size()), connects);
        // Reading the first target needs at least one, so the rows that expect none skip it. The
        // target is the test server's host and port, not a URL.
        if (connects)
            QCOMPARE(proxy.targets().constFirst(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()).toLatin1());
    }

    void theFastestRecordKeepsTheSmallestDuration_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QVariantList>("records");
        QTest::addColumn<QString>("host");

        auto rec = [](const char *host, const QVariant &duration) {
            return QVariantMap{{"host", QString::fromLatin1(host)}, {"duration", duration}};
        };
        // The empty map stands for a probe that failed. It is passed over, and of 30 and 20 the
        // later record b wins because it is smaller.
        QTest::newRow("no record, the smallest new") << QVariantMap{} << QVariantList{rec("a", 30), QVariantMap{}, rec("b", 20)}
                                                     << "b";
        QTest::newRow("equal durations keep the earlier") << QVariantMap{} << QVariantList{rec("a", 20), rec("b", 20)}
                                                          << "a";
        QTest::newRow("the stored record wins a tie") << rec("s", 20) << QVariantList{rec("a", 20)} << "s";
        QTest::newRow("a faster new record replaces the stored") << rec("s", 20) << QVariantList{rec("a", 10)} << "a";
        // A stored duration of 0 does not count as unbeatable: the new record replaces it although
        // 90 is the larger number.
        QTest::newRow("a stored zero duration is replaced") << rec("s", 0) << QVariantList{rec("a", 90)} << "a";
        QTest::newRow("no whole-number duration is skipped") << rec("s", 50) << QVariantList{rec("a", "fast")} << "s";
        QTest::newRow("only failures keep the stored") << rec("s", 50) << QVariantList{QVariantMap{}} << "s";
    }

    void theFastestRecordKeepsTheSmallestDuration()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QVariantList, records);
        QFETCH(QString, host);
        const QString key = m_rig->ctl->serverKey();
        // Storing happens just for a record with content, so the rows with an empty map really
        // start with no entry for the key.
        if (!stored.isEmpty())
            m_rig->ctl->fastestProbes().insert(key, stored);
        m_verifier->keepFastestProbe(records);
        QCOMPARE(m_rig->ctl->fastestProbes().value(key).toMap().value("host").toString(), host);
    }

    void theSweepStopsAtTheFirstAnswer()
    {
        ScriptedFetch fetch;
        InternetVerifier verifier(*m_rig->ctl, fetch, quickTimings());
        m_rig->ctl->setInternetTestSettings({"https://a.test/", "https://b.test/", "https://c.test/"}, true, false);
        // The first address fails and the second answers, so the third must not show up in calls.
        // The fetch ends at once, which leaves the outcome independent of network timing.
        fetch.failing = {"https://a.test/"};
        switchOn();
        QVERIFY(test::runTask(verifyOnce(&verifier, true)));
        QCOMPARE(fetch.calls, QStringList({"https://a.test/", "https://b.test/"}));
        QCOMPARE(m_rig->ctl->internetState(), State::Verified);
    }

    // A check never outlasts the bound of the connect procedure's verdict wait, even when
    // every fetch runs into its time-out.
    void aCheckEndsWithinTheVerdictBound()
    {
        // Declared before the fetch and the verifier, which both use it, so it is destroyed after
        // them.
        test::ManualTimeline time;
        HangingFetch fetch(time);
        // The sleeper puts the verifier's own waits on the same timeline as the fetch's time-outs,
        // so the elapsed time below covers both.
        InternetVerifier verifier(*m_rig->ctl, fetch, quickTimings(), time.sleeper());
        const QStringList domains{"https://a.test/", "https://b.test/", "https://c.test/"};
        m_rig->ctl->setInternetTestSettings(domains, true, false);
        const auto bound = verifier.verdictWaitBound();
        // The sum is 1250 ms for three domains, one gap of 50 ms for each. Four time-outs of 300
        // ms in a row with two gaps would already take 1300 ms, so the bound leaves no room for a
        // strictly sequential check.
        QCOMPARE(bound, 300ms + 300ms + 3 * 50ms + 300ms + 200ms);
        switchOn();
        // A fast record without a duration: the fast path waits its default.
        m_rig->ctl->fastestProbes().insert(m_rig->ctl->serverKey(), QVariantMap{{"host", domains.at(1)}});
        bool ended = false;
        startDetached(verifyAndFlag(&verifier, &ended));
        // Moves the manual time forward until the flag is set; the result is false if the check
        // does not end.
        QVERIFY(time.runUntil([&ended] { return ended; }));
        QVERIFY2(time.now() < bound, qPrintable(QString::number(time.now().count())));
        QCOMPARE(m_rig->ctl->internetState(), State::Failed);
        // The recorded address is tried first, then the sweep runs over the full list in order, so
        // the second domain is fetched twice.
        QCOMPARE(fetch.calls, QStringList({domains.at(1), domains.at(0), domains.at(1), domains.at(2)}));
    }

private:
    // "closed" gives a port where nothing listens and "untrusted" the server with the foreign
    // certificate. Any other name becomes a path on the trusted server, so "missing" leads to its
    // 404.
    QString urlOf(const QString &address) const
    {
        if (address == QLatin1String("closed"))
            return QStringLiteral("https://127.0.0.1:%1/ok").arg(test::closedLoopbackPort());
        if (address == QLatin1String("untrusted"))
            return m_untrusted.baseUrl() + QStringLiteral("/ok");
        return m_server.baseUrl() + QLatin1Char('/') + address;
    }

    // Forcing the simulated device on is not enough: the controller learns of it through the
    // refresh. The signal record is cleared last, so that tests count just the changes that
    // follow.
    void switchOn()
    {
        m_rig->sim->forceState(true);
        QVERIFY(test::runTask(m_rig->ctl->refreshTunnelStatus()));
        QVERIFY(m_rig->ctl->tunneled());
        m_rig->changed->clear();
    }

    std::unique_ptr<QTemporaryDir> m_logs;
    TlsTestServer m_server;
    TlsTestServer m_untrusted; // its own authority, which nobody trusts
    // Takes the server's certificate while the members are being built, so m_server has to be
    // declared above it. The client made below trusts this authority.
    test::ClientRig m_clientRig{QString(), {m_server.caCertificate()}};
    std::shared_ptr<ApiClient> m_clientRef = m_clientRig.makeClient();
    // A plain reference into the shared pointer above, which keeps the client alive for the
    // fetches that use it.
    ApiClient &m_client = *m_clientRef;
    QString m_proxyAddress = QString::fromLatin1(kLocalProxyAddress);
    std::unique_ptr<TunnelRig> m_rig;
    std::unique_ptr<ApiTestAddressFetch> m_fetch;
    // Declared last and so destroyed first, before the fetch and the rig it was built on.
    std::unique_ptr<InternetVerifier> m_verifier;
};

// The generated moc code is included below because the Q_OBJECT class is defined in this source
// file and has to be complete at that point.
VX_TEST_MAIN(TestInternetVerifier)
#include "tst_internet_verifier.moc"
