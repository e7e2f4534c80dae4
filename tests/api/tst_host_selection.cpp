/*
 * Checks how a server host is probed, ranked, chosen and remembered. Probes run against local
 * servers, leave a record in HostState, and the first success in a batch becomes the chosen host,
 * which the saved list, analytics and telemetry then follow. Later tests cover the lists that come
 * from the configuration, the secure store and the preferences. One rig serves nearly the whole
 * class, so init wipes its state and stores before each test. Time-outs and server delays run on
 * stepped timers, so a test first waits for a request to arrive and then moves the time on.
 */
#include "support/loopback.h"
#include "support/test_main.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_exception.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "platform/analytics_service.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "core/telemetry.h"
#include "core/build_settings.h"
#include "core/async.h"
#include "support/recording_http_server.h"
#include "support/socket_protocol_server.h"
#include "support/stepped_timers.h"
#include "support/task_runner.h"
#include "support/tls_test_server.h"
#include "support/host_selection_rig.h"
#include "support/tunnel_rig.h"

#include <QJsonArray>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {

// Takes the bytes as Latin-1, so a literal with other characters would come out garbled.
QString str(const char *text) { return QString::fromLatin1(text); }

// The mark field is what makes a ping count as a success, and both ping paths get it. Other paths
// get a plain ok without it, which serves the requests that follow a ping and the probeUrl test.
HttpReply pingReply(const RecordedRequest &request)
{
    if (request.path() == "/api/v3/ping" || request.path() == "/light/link")
        return HttpReply::json(R"({"mark":1,"country_code":"DE"})");
    return HttpReply::json(R"({"status":"ok"})");
}

// Folds two optionals into one: an empty result means either that the task gave nothing within 15
// seconds or that the probe returned no map. A failed probe still returns a map, so callers look
// for mark or error in it.
std::optional<QVariantMap> probe(HostSelection &selection, const QString &host,
                                 std::optional<std::chrono::milliseconds> timeout = 2000ms)
{
    auto result = runTaskFor(selection.probeHost(host, [](const QVariantMap &) {}, timeout), 15000);
    return result ? *result : std::nullopt;
}

// A missing value and a stored empty array both come back as an empty list, so an empty result
// alone does not tell which of them it was.
QStringList storedList(SecureValues &secure, const QString &key)
{
    const auto value = runTaskFor(secure.readJson(key));
    QStringList out;
    if (value)
        for (const QJsonValue &item : value->toArray())
            out.append(item.toString());
    return out;
}

// Drops the data so that probeUrl has a task without a value to run for its error. The url is
// taken by value because the coroutine keeps its own copy across suspension; the client is only
// referenced and must outlive the task.
QCoro::Task<> fetchProbeUrlOnly(ApiClient &client, QString url)
{
    co_await fetchProbeUrl(client, url, false);
}

} // namespace

// The servers start once in initTestCase and keep their addresses for the run. Of the shared ones,
// live answers pings, silent takes requests without ever replying, socketHost speaks the socket
// protocol, and tls uses a certificate whose CA the shared rig was not given.
class HostSelectionTest : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer live;
    RecordingHttpServer silent;
    SocketProtocolServer socketHost;
    TlsTestServer tls;
    // The probes' time-outs, and the slow hosts' delays, run on the test's steps.
    std::shared_ptr<SteppedTimers> timers = std::make_shared<SteppedTimers>();
    // Members are built in the order they are declared: timers has to stand before rig, which
    // takes it, and the references below bind into rig and so have to come after it.
    HostSelectionRig rig{{}, &systemTime, timers};
    HostSelection &selection = rig.selection;
    HostState &state = rig.hosts();
    QList<QVariantMap> &telemetry = rig.records;
    QStringList &countries = rig.environment.countries;
    AnalyticsService &analytics = rig.client.analytics.service;

private Q_SLOTS:
    void initTestCase()
    {
        resetTunnelServices();
        live.setHandler(pingReply);
        silent.setHandler([](const RecordedRequest &) { return HttpReply::noAnswer(); });
        socketHost.setHandler([](const SocketMessage &) {
            return SocketAnswer::json(QJsonObject{{QStringLiteral("mark"), 1}});
        });
        QVERIFY(live.start());
        QVERIFY(silent.start());
        QVERIFY(socketHost.start());
        QVERIFY2(tls.certificatesReady(), qPrintable(tls.certificateError()));
        tls.setHandler(pingReply);
        QVERIFY(tls.start());
    }

    void init()
    {
        state.reset();
        rig.environment.clear();
        telemetry.clear();
        rig.client.config.values.clear();
        live.clear();
        socketHost.setHandler([](const SocketMessage &) {
            return SocketAnswer::json(QJsonObject{{QStringLiteral("mark"), 1}});
        });
        QVERIFY(*runTaskFor(rig.client.secure.remove(str(secure::hostList.name))));
        QVERIFY(*runTaskFor(rig.client.secure.remove(str(secure::needleList.name))));
        // The host list can also sit in the preferences under the same name, where
        // loadSavedHostLists looks when the secure store has none. Left behind, it would show up
        // in a later test.
        QVERIFY(runTask(rig.preferences().removePref(str(secure::hostList.name))));
        QVERIFY(runTask(rig.preferences().removePref(str(pref::host.name))));
    }

    // A status of 1 is a success and -1 a failure. The code tells the transports apart: a closed
    // port gives error_7400 over HTTP but error_9500 over the socket protocol.
    void probeOutcomes_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorCode");
        QTest::newRow("live http") << "live" << 1 << QString();
        QTest::newRow("dead http") << "dead" << -1 << str("error_7400");
        QTest::newRow("socket protocol") << "socket" << 1 << QString();
        QTest::newRow("dead socket") << "dead socket" << -1 << str("error_9500");
        QTest::newRow("untrusted tls") << "tls" << -1 << str("error_9502");
    }

    void probeOutcomes()
    {
        QFETCH(QString, which);
        QFETCH(int, status);
        QFETCH(QString, errorCode);
        // An address with a scheme is probed over HTTP and a bare address with a port over the
        // socket protocol, so the two dead hosts differ only in that prefix.
        const QString host = which == QLatin1String("live")     ? live.baseUrl()
            : which == QLatin1String("dead")                    ? QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort())
            : which == QLatin1String("socket")                  ? socketHost.hostUrl()
            : which == QLatin1String("dead socket")             ? QStringLiteral("127.0.0.1:%1").arg(closedLoopbackPort())
                                                                : tls.baseUrl();
        QVariantMap handed;
        auto result = runTaskFor(selection.probeHost(host, [&handed](const QVariantMap &r) { handed = r; }, 5000ms), 15000);
        // Both layers have to hold: the task ended, and the probe gave a map. This is so for the
        // dead hosts too, whose map carries host and error in place of mark.
        QVERIFY(result && *result);
        const QVariantMap map = **result;
        // The callback receives the same map that the task returns, so a caller may use either.
        QCOMPARE(handed, map);
        const auto record = state.probeRecord(host);
        QVERIFY(record);
        QCOMPARE(record->status, status);
        QVERIFY(record->duration >= 0);
        if (status == 1) {
            QVERIFY(map.contains(str("mark")));
            // A success reports nothing; a failure sends exactly one record, which names the host.
            QVERIFY(telemetry.isEmpty());
        } else {
            QCOMPARE(map.value(str("host")).toString(), host);
            const QVariantMap error = map.value(str("error")).toMap();
            QCOMPARE(error.value(str("error_code")).toString(), errorCode);
            QVERIFY(!error.value(str("message")).toString().isEmpty());
            QVERIFY(error.contains(str("raw")));
            QCOMPARE(telemetry.size(), 1);
            QCOMPARE(telemetry.first().value(str("message")).toString(), str("Single Domain Failed: ") + host);
        }
        if (which == QLatin1String("socket"))
            QCOMPARE(socketHost.lastMessage().path(), str("/api/v3/ping"));
        if (which == QLatin1String("live")) {
            const RecordedRequest request = live.lastRequest();
            QCOMPARE(request.path(), QByteArray("/api/v3/ping"));
            QVERIFY(request.signatureValid());
            QVERIFY(!request.jsonBody().contains(str("app")));
            // The country code in the ping's answer is passed on to the environment; DE comes from
            // pingReply.
            QCOMPARE(countries, QStringList{str("DE")});
        }
    }

    void legacyKindPingsTheLinkPath()
    {
        // API version 1 moves the ping from /api/v3/ping to a GET of /light/link. The mark in the
        // answer is still what counts.
        state.setApiVersion(str("1"));
        const auto result = probe(selection, live.baseUrl());
        QVERIFY(result && result->contains(str("mark")));
        QCOMPARE(live.lastRequest().method, QByteArray("GET"));
        QCOMPARE(live.lastRequest().path(), QByteArray("/light/link"));
    }

    // Both bodies arrive over a working connection, and still the probe has to fail because
    // neither holds a mark. A reason given by the server becomes the error's message; without one
    // the message reads as empty.
    void pingAnswersThatFail_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("ok fail with a reason") << QByteArray(R"({"ok":"fail","reason":"x"})") << str("x");
        QTest::newRow("no mark") << QByteArray(R"({"ok":"yes"})") << QString();
    }

    void pingAnswersThatFail()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        RecordingHttpServer server;
        server.setHandler([body](const RecordedRequest &) { return HttpReply::json(body); });
        QVERIFY(server.start());
        const auto result = probe(selection, server.baseUrl());
        QVERIFY(result);
        QVERIFY(!result->contains(str("mark")));
        QCOMPARE(result->value(str("host")).toString(), server.baseUrl());
        QCOMPARE(result->value(str("error")).toMap().value(str("message")).toString(), message);
        // The record says failed although the HTTP exchange itself went through, so ranking treats
        // this host like a dead one.
        QCOMPARE(state.probeRecord(server.baseUrl())->status, -1);
    }

    // A probe's own time-out holds while no host is chosen; once one is, every probe takes the
    // default one.
    void chosenHostStretchesTheTimeout()
    {
        // Unlike the 100 ms passed to both probes, so the pending timer shows which of the two
        // bounds was taken.
        state.timeouts().probeDefault = 700ms;
        // init does not clear this server, so requests are counted from here rather than from
        // zero.
        const int before = silent.requestCount();
        const auto first = startTask(selection.probeHost(silent.baseUrl(), [](const QVariantMap &) {}, 100ms));
        // The time may only move once the request is out; before that the probe's timer might not
        // be set and the step would pass it by.
        QTRY_COMPARE(silent.requestCount(), before + 1);
        QCOMPARE(timers->pending(), QList<std::chrono::milliseconds>{100ms});
        timers->advance(100ms);
        QTRY_VERIFY(first->has_value());
        // A probe that timed out still yields a map, not an empty optional.
        QVERIFY(first->value());

        // From here on the same call with 100 ms has to wait for the 700 ms default.
        state.setChosenHost(live.baseUrl(), true);
        const auto second = startTask(selection.probeHost(silent.baseUrl(), [](const QVariantMap &) {}, 100ms));
        QTRY_COMPARE(silent.requestCount(), before + 2);
        QCOMPARE(timers->pending(), QList<std::chrono::milliseconds>{700ms});
        QVERIFY(timers->advanceNoSooner(700ms, [&second] { return second->has_value(); }));
        QTRY_VERIFY(second->has_value());
        const std::optional<QVariantMap> result = second->value();
        QVERIFY(result);
        QCOMPARE(result->value(str("error")).toMap().value(str("error_code")).toString(), str("error_9408"));
    }

    // A slow host takes its time before it answers: the idle bound counts silence within an
    // answer that has begun, so a ping that starts well after it is waited for up to the probe's
    // time-out and the host is chosen. A host silent past that time-out fails as a time-out of
    // the request. The bounds are scaled down: a 300 ms idle bound, a 2 s probe.
    void slowHostsAreWaitedForUpToTheProbeBound_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("answers");
        // Three transports with two outcomes each give six rows. "post" is the default ping, and
        // "get" is the one used under API version 1.
        for (const char *transport : {"post", "get", "socket"}) {
            QTest::addRow("%s, answers after three idle bounds", transport) << str(transport) << true;
            QTest::addRow("%s, silent past the probe", transport) << str(transport) << false;
        }
    }

    void slowHostsAreWaitedForUpToTheProbeBound()
    {
        QFETCH(QString, transport);
        QFETCH(bool, answers);
        static constexpr auto idleBound = 300ms;
        BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::answerIdleTimeoutKey), qint64(idleBound.count()));
        // The override is static and would reach later tests. A failing QVERIFY returns from the
        // method at once, so the reset sits in a scope guard and not at the end.
        const ScopeExit restore([] {
            BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::answerIdleTimeoutKey), QJsonValue());
        });
        RecordingHttpServer slowHttp;
        SocketProtocolServer slowSocket;
        // The servers count their delays on the same steps as the probe's bounds; on real time the
        // two could not be compared exactly.
        slowHttp.setTimers(timers.get());
        slowSocket.setTimers(timers.get());
        QString host;
        if (transport == QLatin1String("socket")) {
            slowSocket.setHandler([answers](const SocketMessage &) {
                SocketAnswer answer = answers ? SocketAnswer::json(QJsonObject{{str("mark"), 1}}) : SocketAnswer::silent();
                // Three times 300 ms is 900 ms: well past the idle bound, yet within the probe's
                // 2000 ms.
                answer.delay = 3 * idleBound;
                return answer;
            });
            QVERIFY(slowSocket.start());
            host = slowSocket.hostUrl();
        } else {
            // Has to be set before the probe starts, since the version selects the ping's path and
            // method.
            if (transport == QLatin1String("get"))
                state.setApiVersion(str("1"));
            slowHttp.setHandler([answers](const RecordedRequest &request) {
                HttpReply reply = answers ? pingReply(request) : HttpReply::noAnswer();
                reply.delay = 3 * idleBound;
                return reply;
            });
            QVERIFY(slowHttp.start());
            host = slowHttp.baseUrl();
        }

        bool chosen = false;
        ProbeBatchOptions batch;
        batch.hosts = QStringList{host};
        batch.timeout = 2000ms;
        const PendingProbes pending = selection.probeHosts([&chosen] { chosen = true; }, true, batch);
        const auto results = startTask(awaitProbes(pending));
        // The timers are shared by the whole class and may already have moved, so only the
        // difference from here is meaningful.
        const std::chrono::milliseconds started = timers->elapsed();
        // Only one of the two servers was started, so the sum is that server's count whichever
        // transport the row uses.
        QTRY_COMPARE(slowHttp.requestCount() + int(slowSocket.messages().size()), 1);
        // Three idle bounds of silence: the host answers at their end, if at all.
        timers->advance(3 * idleBound);
        if (!answers) {
            // 900 ms of the 2000 have passed, so the probe has to end after the remaining 1100 and
            // not sooner.
            QVERIFY(timers->advanceNoSooner(batch.timeout.value() - 3 * idleBound,
                                            [&results] { return results->has_value(); }));
        }
        QTRY_VERIFY2(results->has_value(), "the probe did not end");
        QCOMPARE(results->value().size(), 1);
        const QVariantMap result = results->value().first();
        QCOMPARE(chosen, answers);
        QCOMPARE(state.probeRecord(host)->status, answers ? 1 : -1);
        if (answers) {
            // Timed on the same steps as the bounds.
            QCOMPARE(state.probeRecord(host)->duration, qint64(3 * idleBound.count()));
            // The probe ended at 900 ms without needing another step, so the answer ended it and
            // no time-out did.
            QCOMPARE(timers->elapsed() - started, 3 * idleBound);
            QVERIFY(result.contains(str(kPingMark)));
            QCOMPARE(state.chosenHost(), host);
            QVERIFY(state.hostChosen());
        } else {
            const QVariantMap error = result.value(str("error")).toMap();
            QCOMPARE(error.value(str("error_code")).toString(), str("error_9408"));
            // The request's bound ended it, not the idle bound.
            const QString reason = error.value(str("reason")).toString();
            // An idle bound that wrongly started with the request would have ended the probe after
            // 300 ms with a stalled reason.
            QVERIFY2(!reason.contains(str("stalled")), qPrintable(reason));
            QVERIFY(!state.hostChosen());
        }
    }

    // While a host's ping is out, a second connection to it is set up, its TLS handshake
    // included: the configuration and the translations that follow the ping together find two
    // connections ready and set up none of their own.
    void aPingSetsUpASecondConnectionMeanwhile_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    void aPingSetsUpASecondConnectionMeanwhile()
    {
        QFETCH(bool, https);
        TlsTestServer tlsHost;
        RecordingHttpServer plainHost;
        // Both servers exist in both rows, but only the one picked here is started. Going through
        // the base class keeps the rest of the test the same for http and https.
        RecordingHttpServer &host = https ? static_cast<RecordingHttpServer &>(tlsHost) : plainHost;
        QVERIFY2(tlsHost.certificatesReady(), qPrintable(tlsHost.certificateError()));
        // Without keep-alive the connections would close after their answers, and the two later
        // requests would have to open new ones.
        host.setKeepAlive(true);
        host.setHandler([](const RecordedRequest &request) {
            HttpReply reply = pingReply(request);
            // Held until the test steps past it: both connections are set up meanwhile.
            if (request.path() == "/api/v3/ping")
                reply.delay = 3000ms;
            return reply;
        });
        host.setTimers(timers.get());
        QVERIFY(host.start());
        // A rig of its own, because the shared one was built with an empty certificate list and
        // would refuse this host. It still shares the timers, so one step moves both the rig and
        // the server.
        HostSelectionRig own({tlsHost.caCertificate()}, &systemTime, timers);
        own.hosts().setCandidateHosts({host.baseUrl()});

        // No hosts are named in the batch, so the probes go to the candidate hosts set just above.
        ProbeBatchOptions batch;
        bool chosen = false;
        const PendingProbes pending = own.selection.probeHosts([&chosen] { chosen = true; }, true, batch);
        // The second connection carries no request: two connections but a single ping are seen
        // while the answer is held back.
        QTRY_COMPARE(host.connectionCount(), 2);
        if (https)
            QTRY_COMPARE(tlsHost.handshakes(), 2);
        QTRY_COMPARE(host.requestCount(), 1);
        QVERIFY(!chosen);

        timers->advance(3000ms);
        QVERIFY(runTaskFor(awaitProbes(pending), 15000));
        QVERIFY(chosen);
        QCOMPARE(own.hosts().chosenHost(), host.baseUrl());
        auto first = own.api->dispatchApiRequest(QStringLiteral("/api/v3/configurations"));
        // Begun before the first request is waited for, so the two overlap and need a connection
        // each. Run one after the other, they could share one and prove nothing about the second.
        auto second = own.api->dispatchApiRequest(QStringLiteral("/api/v3/translations"));
        QVERIFY(!runTaskFor(std::move(first), 15000)->contains(str("error")));
        QVERIFY(!runTaskFor(std::move(second), 15000)->contains(str("error")));
        // One ping and the two requests after it, all carried by the two connections made during
        // the ping.
        QCOMPARE(host.requestCount(), 3);
        QCOMPARE(host.connectionCount(), 2);
    }

    void firstAnswerWinsTheBatch()
    {
        RecordingHttpServer second;
        second.setHandler(pingReply);
        QVERIFY(second.start());
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
        // The saved host is the dead one, so the list shows both that the winner is added and that
        // a failed host is not thrown out.
        state.setSavedHosts({dead});
        int chosen = 0;
        ProbeBatchOptions options;
        options.hosts = QStringList{dead, live.baseUrl(), second.baseUrl()};
        const auto results = runTaskFor(awaitProbes(selection.probeHosts([&chosen] { ++chosen; }, false, options)));
        QVERIFY(results);
        // awaitProbes gives a result for each of the three hosts, not just for the winner.
        QCOMPARE(results->size(), 3);
        // Two hosts are able to answer, but only the first to do so may call back and be chosen.
        // Which one it is depends on the race, so the checks below accept either.
        QCOMPARE(chosen, 1);
        QVERIFY(state.hostChosen());
        QVERIFY(state.chosenHost() == live.baseUrl() || state.chosenHost() == second.baseUrl());
        QCOMPARE(state.apiMode(), str("3"));
        // The winner joins the saved list, which is written in rank order.
        QCOMPARE(state.savedHosts(), (QStringList{state.chosenHost(), dead}));
        // The write to the secure store may still be running when the probes have ended, so its
        // result is waited for.
        QTRY_COMPARE(storedList(rig.client.secure, str(secure::hostList.name)), (QStringList{state.chosenHost(), dead}));
        QCOMPARE(analytics.defaultParameters().value(str("host")).toString(), state.chosenHost());
        QCOMPARE(rig.telemetry.attributes().value(str("chosen_domain")).toString(), state.chosenHost());
    }

    void batchRespectsKeepAndReplaceFlags_data()
    {
        QTest::addColumn<bool>("keepSavedList");
        QTest::addColumn<bool>("mayReplace");
        QTest::addColumn<bool>("replaced");
        // A host is already chosen in both rows. With mayReplace off, a successful probe leaves it
        // in place and does not call back.
        QTest::newRow("may not replace") << false << false << false;
        QTest::newRow("keep the saved list") << true << true << true;
    }

    void batchRespectsKeepAndReplaceFlags()
    {
        QFETCH(bool, keepSavedList);
        QFETCH(bool, mayReplace);
        QFETCH(bool, replaced);
        // Chosen at another address than the one probed, so a replacement can be seen.
        state.setChosenHost(socketHost.hostUrl(), true);
        int chosen = 0;
        ProbeBatchOptions options;
        options.hosts = QStringList{live.baseUrl()};
        options.mayReplace = mayReplace;
        QVERIFY(runTaskFor(awaitProbes(selection.probeHosts([&chosen] { ++chosen; }, keepSavedList, options))));
        QCOMPARE(chosen, replaced ? 1 : 0);
        QCOMPARE(state.chosenHost(), replaced ? live.baseUrl() : socketHost.hostUrl());
        // Empty for a different reason in each row: in the first no new host was chosen, and in
        // the second keepSavedList held the winner back.
        QVERIFY(state.savedHosts().isEmpty());
    }

    void ranking()
    {
        state.setProbeRecord(str("a"), {QDateTime(), 10, -1, 0});
        state.setProbeRecord(str("c"), {QDateTime(), 300, 1, 0});
        state.setProbeRecord(str("d"), {QDateTime(), 40, 1, 0});
        state.setProbeRecord(str("e"), {QDateTime(), 0, 0, 0});
        QStringList hosts{str("a"), str("b"), str("c"), str("d")};
        // Status comes before duration. d with 40 ms precedes c with 300 ms, both successes; b has
        // no record and comes next; a is last because it failed, though its 10 ms are the shortest
        // time.
        QCOMPARE(sortHostsByProbe(state, hosts), (QStringList{str("d"), str("c"), str("b"), str("a")}));
        // A record with status 0 ranks the same as having no record at all.
        QCOMPARE(compareHostsByProbe(state, str("b"), str("e")), 0);
        // A positive result puts the first host behind the second: a known failure is worse than
        // an untried host.
        QVERIFY(compareHostsByProbe(state, str("a"), str("zz")) > 0);
    }

    void fastestHttpHostIgnoresSocketAndFailedHosts()
    {
        state.setProbeRecord(str("10.0.0.1:80"), {QDateTime(), 1, 1, 0});
        state.setProbeRecord(str("https://failed"), {QDateTime(), 2, -1, 0});
        // The 1 ms host has no HTTP scheme and the 2 ms host failed, so nothing is left. This
        // empty result is not kept: the next call finds a host.
        QCOMPARE(fastestHttpHost(state), std::nullopt);
        state.setProbeRecord(str("https://slow"), {QDateTime(), 90, 1, 0});
        state.setProbeRecord(str("https://fast"), {QDateTime(), 30, 1, 0});
        state.setProbeRecord(str("https://fast-too"), {QDateTime(), 30, 1, 0});
        QCOMPARE(fastestHttpHost(state), str("https://fast"));
        // Kept for the rest of the run.
        state.setProbeRecord(str("https://faster"), {QDateTime(), 5, 1, 0});
        QCOMPARE(fastestHttpHost(state), str("https://fast"));
    }

    void choosingTheSameHostChangesNothing()
    {
        selection.setChosenDomain(live.baseUrl());
        // Plants a marker where the host is reported. Choosing the same host again must return
        // before reporting, or the marker would be overwritten with the address.
        analytics.setDefaultEventParameters({{str("host"), str("marker")}});
        selection.setChosenDomain(live.baseUrl());
        QCOMPARE(analytics.defaultParameters().value(str("host")).toString(), str("marker"));
        // The counterpart: a different host does go through, replaces the marker and changes the
        // API mode from the "3" of an HTTP host.
        selection.setChosenDomain(socketHost.hostUrl());
        QCOMPARE(state.apiMode(), str("vuq"));
        QCOMPARE(analytics.defaultParameters().value(str("host")).toString(), socketHost.hostUrl());
    }

    void testHubFlag()
    {
        QVERIFY(runTask(rig.preferences().setPrefString(str(pref::host.name), str("https://mine"))));
        state.setCandidateHosts({str("https://a")});
        state.setChosenHost(str("https://a"), true);
        // Without an argument the chosen host is looked up among the candidates; it is there, so
        // no test_hub is reported.
        selection.updateTestHubFlag();
        QVERIFY(state.chosenHostListed());
        QVERIFY(analytics.defaultParameters().value(str("test_hub")).isNull());
        selection.updateTestHubFlag(str("https://b"));
        QVERIFY(!state.chosenHostListed());
        QCOMPARE(analytics.defaultParameters().value(str("test_hub")).toString(), str("https://mine"));
    }

    void configuredHubLists()
    {
        state.setSavedHosts({str("https://c")});
        // The only host with a successful probe, which moves it to the front of the stored list
        // but not of the one in memory.
        state.setProbeRecord(str("https://b"), {QDateTime(), 20, 1, 0});
        // With no candidates set, the saved list serves as the working copy. The same value is
        // expected again after the saved list has grown.
        QCOMPARE(state.candidateHosts(), QStringList{str("https://c")});
        rig.client.config.values.insert(str("hub_domains"), str("https://a|https://b|https://a"));
        // The bar separates entries; the empty piece between two bars and the repeated entry are
        // both dropped, leaving one.
        rig.client.config.values.insert(str("hub_needles"), str("https://p/1||https://p/1"));
        QVERIFY(runTask(applyConfiguredHubLists(state, rig.client.secure, rig.client.config)));
        QCOMPARE(state.savedHosts(), (QStringList{str("https://a"), str("https://b"), str("https://c")}));
        // The stored list is ranked: b succeeded, while a and c are untried, tie and keep their
        // order.
        QCOMPARE(storedList(rig.client.secure, str(secure::hostList.name)), (QStringList{str("https://b"), str("https://a"), str("https://c")}));
        QCOMPARE(storedList(rig.client.secure, str(secure::needleList.name)), QStringList{str("https://p/1")});
        // The working copy of this run keeps its contents.
        QCOMPARE(state.candidateHosts(), QStringList{str("https://c")});

        // The same value again writes nothing.
        QVERIFY(*runTaskFor(rig.client.secure.remove(str(secure::hostList.name))));
        // With both stored values gone, a second write would make them reappear, so empty lists
        // below show that none took place.
        QVERIFY(*runTaskFor(rig.client.secure.remove(str(secure::needleList.name))));
        QVERIFY(runTask(applyConfiguredHubLists(state, rig.client.secure, rig.client.config)));
        QVERIFY(storedList(rig.client.secure, str(secure::hostList.name)).isEmpty());
        QVERIFY(storedList(rig.client.secure, str(secure::needleList.name)).isEmpty());
    }

    void savedListsLoad_data()
    {
        QTest::addColumn<QString>("secureValue");
        QTest::addColumn<QStringList>("preference");
        QTest::addColumn<QStringList>("expected");
        // Both places hold a list here, and the secure store wins over the preferences.
        QTest::newRow("secure list") << str("[\"https://s\"]") << QStringList{str("https://p")} << QStringList{str("https://s")};
        QTest::newRow("preference fallback") << QString() << QStringList{str("https://p")} << QStringList{str("https://p")};
        // An empty stored list with no preference to fall back on does not wipe the hosts already
        // in memory.
        QTest::newRow("empty secure list keeps the list") << str("[]") << QStringList{} << QStringList{str("https://old")};
    }

    void savedListsLoad()
    {
        QFETCH(QString, secureValue);
        QFETCH(QStringList, preference);
        QFETCH(QStringList, expected);
        state.setSavedHosts({str("https://old")});
        // Null means that nothing is written, which differs from writing "[]"; the null row is the
        // one that reaches the preference.
        if (!secureValue.isNull())
            QVERIFY(*runTaskFor(rig.client.secure.write(str(secure::hostList.name), secureValue)));
        if (!preference.isEmpty())
            QVERIFY(runTask(rig.preferences().putFallbackPref(str(secure::hostList.name), preference)));
        QVERIFY(runTask(loadSavedHostLists(state, rig.preferences(), rig.client.secure)));
        QCOMPARE(state.savedHosts(), expected);
        QCOMPARE(state.candidateHosts(), expected);
    }

    void probeUrl()
    {
        const auto data = runTaskFor(fetchProbeUrl(*rig.api, live.baseUrl() + str("/generate_204"), false));
        QVERIFY(data);
        QCOMPARE(data->toMap().value(str("status")).toString(), str("ok"));
        // Neither a signature nor the app field is added to the address of a plain probe, unlike
        // the signed ping.
        QVERIFY(!live.lastRequest().target.contains("sign="));
        QVERIFY(!live.lastRequest().target.contains("app="));

        QString error;
        // runTask reports true although the task ends in an exception, so the error text is what
        // shows the failure.
        QVERIFY(runTask(fetchProbeUrlOnly(*rig.api, QStringLiteral("http://127.0.0.1:%1/x").arg(closedLoopbackPort())), 10000, &error));
        QVERIFY2(error.contains(str("ApiException")), qPrintable(error));
    }
};

VX_TEST_MAIN(HostSelectionTest)
#include "tst_host_selection.moc"
