/*
 * Runs host discovery against loopback HTTP servers: saved, built-in and page-supplied hosts are
 * pinged, one is chosen, it gets a report of the failed hosts, and the lists in its answer are
 * adopted and stored. HubHost plays the backend and records its requests; the rig supplies the
 * discovery object, host state, secure store, preferences and telemetry that the tests share.
 * init() puts this shared state back before each test, so a run must not go on after the test that
 * started it. Time-outs run on stepped timers and the clock can be stopped, which lets tests set
 * the timing themselves.
 */
#include "support/loopback.h"
#include "support/test_main.h"

#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "api/needle_page.h"
#include "core/app_cipher.h"
#include "core/build_settings.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "core/time_text.h"
#include "support/recording_http_server.h"
#include "support/stepped_timers.h"
#include "support/task_runner.h"
#include "support/host_selection_rig.h"
#include "support/tunnel_rig.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {

QString str(const char *text) { return QString::fromLatin1(text); }

// The same built-in key the blocks are opened with, which is what lets extractNeedleHosts read the
// blocks made here.
QByteArray appKey() { return *decodeBase64Strict(builtInCipherKey()); }

// An IV whose base64 form is full of "+" (0xFB 0xEF 0xBE encodes as "++++").
QByteArray plusIv()
{
    // Adds whole groups of three bytes and cuts the excess: a length of 16 would take six groups,
    // 18 bytes, and keep 16. Three bytes are exactly four base64 characters, so each whole group
    // encodes as "++++".
    QByteArray iv;
    while (iv.size() < cipherIvLength)
        iv += QByteArray("\xFB\xEF\xBE", 3);
    return iv.left(cipherIvLength);
}

// The plain text is a list of hosts joined by "|". The fixed default IV gives the same sealed text
// on each run, so a failing row fails the same way again.
QString sealHosts(const QString &plain, const QByteArray &iv = QByteArray(cipherIvLength, '\x11'))
{
    return encryptWithKey(plain, appKey(), iv, CipherPadding::None);
}

QString block(const QString &payload)
{
    return str(kNeedleStartMarker) + payload + str(kNeedleEndMarker);
}

// A port nobody listens on, so a probe is refused at once and needs no time-out. Each call asks
// for a port anew; a test that compares the address later keeps it in a variable.
QString deadHost() { return QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()); }

QStringList storedList(SecureValues &secure, const QString &key)
{
    // A missing value gives an empty list, as does JSON that is not an array, so QTRY_COMPARE can
    // poll this until the write has landed.
    const auto value = runTaskFor(secure.readJson(key));
    QStringList out;
    if (value)
        for (const QJsonValue &item : value->toArray())
            out.append(item.toString());
    return out;
}

// Builds a failure record in the shape representativeFailures reads: the host beside an error that
// holds the raw type and text, the message and a code. Only the fields that pick and word a
// representative vary between rows.
QVariantMap failure(const QString &host, const QString &type, const QString &text, const QString &message)
{
    return {{str("host"), host},
            {str("error"), QVariantMap{{str("raw"), QVariantMap{{str("type"), type}, {str("text"), text}}},
                                       {str("message"), message},
                                       {str("error_code"), str("e")}}}};
}

// The options are taken by value, so they live in the coroutine frame for the whole run. The
// discovery object is held by reference and has to outlive it.
QCoro::Task<> discover(HubDiscovery &discovery, DiscoveryOptions options)
{
    co_await discovery.discoverHubHosts(std::move(options));
}

// The same, for a run the test starts and goes on beside: true once it ended.
QCoro::Task<bool> discoverToEnd(HubDiscovery &discovery, DiscoveryOptions options)
{
    co_await discovery.discoverHubHosts(std::move(options));
    co_return true;
}

} // namespace

// A host that answers pings and hub reports as the test says.
class HubHost : public RecordingHttpServer
{
public:
    // Without "hub" or "needle" lists, as in this default, the report gives discovery nothing to
    // adopt.
    QByteArray reportAnswer = R"({"status":"ok"})";
    QByteArray page;
    // When false, a ping is still answered, but with a body that has no "mark". The probe then
    // fails on the content and not on the connection.
    bool pings = true;

    HubHost()
    {
        // The members are read at each request, not when the handler is set. A test can therefore
        // fill them after start(), which it must do when they contain baseUrl().
        setHandler([this](const RecordedRequest &request) {
            if (request.path() == "/api/v3/ping")
                return pings ? HttpReply::json(R"({"mark":1})") : HttpReply::json(R"({"ok":"yes"})");
            if (request.path() == "/api/v3/hub/report")
                return HttpReply::json(reportAnswer);
            if (request.path() == "/page") {
                HttpReply reply;
                reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
                reply.body = page;
                return reply;
            }
            // The body still says "ok" here, so the 404 status is the sign that the path does not
            // exist.
            return HttpReply::json(R"({"status":"ok"})", 404, "Not Found");
        });
    }

    // Builds a new list from the recorded requests on each call, so its size can be polled with
    // QTRY_COMPARE while a run goes on.
    QList<RecordedRequest> requestsTo(const QByteArray &path) const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : requests())
            if (r.path() == path)
                out.append(r);
        return out;
    }
};

class HubDiscoveryTest : public QObject
{
    Q_OBJECT

private:
    // The system clock, until a test stops it at now.
    bool clockStopped = false;
    // Read by the rig's clock while clockStopped is true. Tests move it forward by hand, and
    // init() does not set it back, so tests compare against now and not against a fixed date.
    QDateTime now = QDateTime::currentDateTimeUtc();
    // The probes' time-outs run on the test's steps.
    std::shared_ptr<SteppedTimers> timers = std::make_shared<SteppedTimers>();
    // Members are initialised in the order they are declared: timers has to stand above the rig,
    // which takes it here, and the references below bind to parts of the rig. The clock lambda
    // reads clockStopped and now at each call, so a change takes effect at once.
    HostSelectionRig rig{{}, [this] { return clockStopped ? now : systemTime(); }, timers};
    HubDiscovery &discovery = rig.discovery;
    HostState &state = rig.hosts();
    QList<QVariantMap> &telemetry = rig.records;

    void setBuiltIns(const QStringList &hubs, const QStringList &needles)
    {
        // The overrides are static settings and outlive the test that makes them, which is why
        // init() sets both lists back to empty.
        BuildSettings::overrideValue(str(kSettingHubHosts), QJsonArray::fromStringList(hubs));
        BuildSettings::overrideValue(str(kSettingHubNeedles), QJsonArray::fromStringList(needles));
    }

    // Gives the names of the failed groups in the order they were recorded. The prefix is 22
    // characters long with its last space, so mid(22) leaves just the name; the number has to
    // change with the text.
    QStringList groupFailures() const
    {
        QStringList out;
        for (const QVariantMap &record : telemetry) {
            const QString message = record.value(str("message")).toString();
            if (message.startsWith(str("Group domains failed: ")))
                out.append(message.mid(22));
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Done once for the whole class. The empty object leaves the channel group without hosts,
        // so no test depends on what the build itself lists there.
        resetTunnelServices();
        BuildSettings::overrideValue(str(kSettingChannelHubHosts), QJsonObject());
    }

    void init()
    {
        state.reset();
        // These run on the stepped timers, so a slow machine does not make a probe expire. They
        // pass when a test advances them, as silentGroupEndsAfterOneTimeout does.
        state.timeouts() = HostTimeouts{2000ms, 2000ms};
        rig.environment.clear();
        telemetry.clear();
        rig.environment.tunnel = true;
        // The token, model and OS version come back in the report body, where reportAndAdoption
        // checks them.
        rig.environment.token = str("tok-1");
        rig.environment.model = str("Model9");
        rig.environment.os = str("14.1");
        rig.client.config.values.clear();
        setBuiltIns({}, {});
        clockStopped = false;
        // The stored lists and the preferred host live in the secure store and the preferences,
        // outside the host state, so each is removed on its own. Left there, a host saved by one
        // test could be found by the next. The dereferenced result is checked too, so a removal
        // that fails stops the test here.
        QVERIFY(*runTaskFor(rig.client.secure.remove(str(secure::hostList.name))));
        QVERIFY(*runTaskFor(rig.client.secure.remove(str(secure::needleList.name))));
        QVERIFY(runTask(rig.preferences().removePref(str(pref::host.name))));
    }

    void needleBlocks_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("hosts");
        const QString ab = sealHosts(str("https://a|https://b"));
        const QString bc = sealHosts(str("https://b|https://c"));
        const QString plus = sealHosts(str("https://p"), plusIv());
        // Guards the two plus rows below: if the sealed text had no "+", the replacements would
        // change nothing and the rows would pass without testing them.
        QVERIFY(plus.contains(QLatin1Char('+')));
        QString escaped = plus;
        escaped.replace(str("+"), str("\\u002B"));
        QString entities = plus;
        entities.replace(str("+"), str("&#43;"));
        // Splits the payload after ten characters with tags and a line break. The block opens only
        // if both are removed and the halves are joined with nothing between them.
        const QString wrapped = QStringLiteral("<p>%1<br/>\n<b>%2</b></p>").arg(ab.left(10), ab.mid(10));

        QTest::newRow("two blocks, union") << QStringLiteral("<html>%1 text %2</html>").arg(block(ab), block(bc))
                                           << QStringList{str("https://a"), str("https://b"), str("https://c")};
        QTest::newRow("no start marker") << ab + str(kNeedleEndMarker) << QStringList{};
        QTest::newRow("escape keeps a plus") << block(escaped) << QStringList{str("https://p")};
        QTest::newRow("entity keeps a plus") << block(entities) << QStringList{str("https://p")};
        QTest::newRow("html around the payload") << block(wrapped) << QStringList{str("https://a"), str("https://b")};
        // "*" is not a base64 character, so the first block cannot be decoded. The second must
        // still be read: one bad block does not end the search.
        QTest::newRow("undecryptable block dropped")
            << block(str("not*base64")) + block(ab) << QStringList{str("https://a"), str("https://b")};
        QTest::newRow("empty pieces dropped") << block(sealHosts(str("|https://a||"))) << QStringList{str("https://a")};
    }

    void needleBlocks()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, hosts);
        QCOMPARE(extractNeedleHosts(page), hosts);
    }

    void htmlText()
    {
        // Comments and tags go, but the text inside the script element stays, hence the last "c".
        // Named, hex and decimal entities are decoded, and the unknown one is left as written. The
        // "<" that comes from "&lt;" survives, so decoded text must not be taken for the start of
        // a tag.
        QCOMPARE(htmlToText(str("<!-- x -->a<i>b</i>&amp;&lt;&#x2F;&#47;&plus;&unknown;<script>c</script>")),
                 str("ab&<//+&unknown;c"));
        QCOMPARE(replaceUnicodeEscapes(str("\\u0041\\u00zz")), str("A\\u00zz"));
    }

    void needlePageServedLocally()
    {
        HubHost host;
        QVERIFY(host.start());
        // Set after start(), because the page lists the server's own address and the port has to
        // be known.
        host.page = QStringLiteral("<html><body><pre>%1</pre></body></html>")
                        .arg(block(sealHosts(host.baseUrl() + str("|") + deadHost())))
                        .toUtf8();
        const auto hosts = runTaskFor(tryFetchNeedleHosts(*rig.api, host.baseUrl() + str("/page"), 2000ms));
        QVERIFY(hosts);
        // The dead host is returned as well: fetching a page lists hosts and does not probe them.
        QCOMPARE(hosts->size(), 2);
        QCOMPARE(hosts->first(), host.baseUrl());
        // Page requests carry no signature in their address, unlike the report, whose signature
        // reportAndAdoption checks. This has to stand before the fetch below, which becomes the
        // last request.
        QVERIFY(!host.lastRequest().target.contains("sign="));
        // A page that is not there gives nothing.
        QCOMPARE(*runTaskFor(tryFetchNeedleHosts(*rig.api, host.baseUrl() + str("/missing"), 2000ms)), QStringList{});
    }

    void reportAndAdoption()
    {
        HubHost host;
        QVERIFY(host.start());
        // A single arg() fills each "%1". The needle list mixes an empty text, a null and the same
        // page twice, and must come out as one page.
        host.reportAnswer = QStringLiteral(R"({"status":"ok","needle":["",null,"%1/page","%1/page"],"hub":["%1"]})")
                                .arg(host.baseUrl())
                                .toUtf8();
        const QString dead = deadHost();
        // The dead host stands first and the live one second, so the run has one failure to report
        // and one host to choose.
        state.setSavedHosts({dead, host.baseUrl()});
        int chosen = 0;
        DiscoveryOptions options;
        options.onChosen = [&chosen] { ++chosen; };
        QVERIFY(runTask(discover(discovery, options)));
        QCOMPARE(chosen, 1);
        QVERIFY(state.hostChosen());
        QCOMPARE(state.chosenHost(), host.baseUrl());

        const auto reports = host.requestsTo("/api/v3/hub/report");
        QCOMPARE(reports.size(), 1);
        const QJsonObject body = reports.first().jsonBody();
        QVERIFY(reports.first().signatureValid());
        // The one refused host gives one entry in each of these lists. For msg the test asks just
        // that it is not empty, so the wording is free to change.
        QCOMPARE(body.value(str("hub_invalid")).toArray(), QJsonArray{dead});
        QCOMPARE(body.value(str("error_type")).toArray(), QJsonArray{str("ClientException")});
        QCOMPARE(body.value(str("error_code")).toArray(), QJsonArray{str("error_7400")});
        QVERIFY(!body.value(str("msg")).toArray().first().toString().isEmpty());
        QCOMPARE(body.value(str("token")).toString(), str("tok-1"));
        QCOMPARE(body.value(str("device_model")).toString(), str("Model9"));
        QCOMPARE(body.value(str("device_os_version")).toString(), str("14.1"));

        // The chosen host was listed: the reported lists replace the saved ones.
        QCOMPARE(state.needlePages(), QStringList{host.baseUrl() + str("/page")});
        QCOMPARE(state.savedNeedlePages(), QStringList{host.baseUrl() + str("/page")});
        QCOMPARE(state.candidateHosts(), QStringList{host.baseUrl()});
        QCOMPARE(state.savedHosts(), QStringList{host.baseUrl()});
        // The lists in memory are compared directly, but the secure store is polled, since its
        // writes may land after the run has returned.
        QTRY_COMPARE(storedList(rig.client.secure, str(secure::hostList.name)), QStringList{host.baseUrl()});
        QTRY_COMPARE(storedList(rig.client.secure, str(secure::needleList.name)), QStringList{host.baseUrl() + str("/page")});
        // One host of the group failed, yet the group itself did not: it counts as failed when
        // none of its hosts can be used.
        QVERIFY(groupFailures().isEmpty());
    }

    void reportedHubsOfAnUnlistedHost()
    {
        HubHost chosenHub, reported;
        QVERIFY(chosenHub.start());
        QVERIFY(reported.start());
        // The answer names another hub and leaves out the host that gives it, the opposite of
        // reportAndAdoption. The new list is therefore not adopted on the spot but through a
        // second probe.
        chosenHub.reportAnswer = QStringLiteral(R"({"status":"ok","hub":["%1"]})").arg(reported.baseUrl()).toUtf8();
        setBuiltIns({chosenHub.baseUrl()}, {});
        QVERIFY(runTask(discover(discovery, {})));
        // The follow-up probes the reported hub, which replaces the chosen host.
        QTRY_COMPARE(state.chosenHost(), reported.baseUrl());
        QTRY_COMPARE(state.candidateHosts(), QStringList{reported.baseUrl()});
        QTRY_COMPARE(storedList(rig.client.secure, str(secure::hostList.name)), QStringList{reported.baseUrl()});
    }

    void emptyReportedListsAdoptNothing()
    {
        HubHost host;
        QVERIFY(host.start());
        // Once empty texts and nulls are dropped, both lists are empty. An empty list must leave
        // the saved hosts and pages alone, or one such answer would wipe everything the client
        // knows.
        host.reportAnswer = R"({"status":"ok","hub":["",null],"needle":[null]})";
        state.setSavedHosts({host.baseUrl()});
        state.setSavedNeedlePages({str("https://keep/page")});
        QVERIFY(runTask(discover(discovery, {})));
        QCOMPARE(host.requestsTo("/api/v3/hub/report").size(), 1);
        QCOMPARE(state.candidateHosts(), QStringList{host.baseUrl()});
        QCOMPARE(state.needlePages(), QStringList{str("https://keep/page")});
    }

    void chosenHostFailingMovesOn()
    {
        HubHost failing, hub;
        QVERIFY(failing.start());
        QVERIFY(hub.start());
        failing.pings = false;
        state.setSavedHosts({failing.baseUrl()});
        state.setChosenHost(failing.baseUrl(), true);
        // The failing host is listed here a second time on purpose, so that a repeated probe would
        // show in its ping count.
        setBuiltIns({failing.baseUrl(), hub.baseUrl()}, {});
        QVERIFY(runTask(discover(discovery, {})));
        QCOMPARE(state.chosenHost(), hub.baseUrl());
        QVERIFY(state.hostChosen());
        // The failed host was not probed again by the built-in group.
        QCOMPARE(failing.requestsTo("/api/v3/ping").size(), 1);
        // One group is recorded as failed, the one that held the chosen host. The built-in group
        // found the second hub and so is not listed.
        QCOMPARE(groupFailures(), QStringList{str(kGroupHubDomains)});
        const QJsonObject body = hub.requestsTo("/api/v3/hub/report").first().jsonBody();
        QCOMPARE(body.value(str("hub_invalid")).toArray(), QJsonArray{failing.baseUrl()});
    }

    void needleGroupFindsTheHost()
    {
        HubHost pageHost, api;
        QVERIFY(pageHost.start());
        QVERIFY(api.start());
        // The page comes from one server and names another, so the chosen host can only have come
        // from the page's content.
        pageHost.page = block(sealHosts(api.baseUrl() + str("|") + QStringLiteral("%1").arg(deadHost()))).toUtf8();
        setBuiltIns({}, {pageHost.baseUrl() + str("/page")});
        QVERIFY(runTask(discover(discovery, {})));
        QCOMPARE(state.chosenHost(), api.baseUrl());
        // Checks membership and not the whole list, because the page also named a dead host.
        QVERIFY(state.candidateHosts().contains(api.baseUrl()));
        QCOMPARE(api.requestsTo("/api/v3/hub/report").size(), 1);
        // Group 1 had no candidates; the empty groups after a failure are skipped silently.
        QCOMPARE(groupFailures(), (QStringList{str(kGroupHubDomains), str(kGroupHubNeedles), str(kGroupChannelHubs),
                                               str(kGroupDefaultHubs)}));
    }

    // Hosts that never answer: the group ends after one time-out of the group, not one per host.
    void silentGroupEndsAfterOneTimeout()
    {
        // Holds the servers until the test ends. Without it each would be destroyed at the end of
        // its loop pass, and its port would refuse the probe instead of staying silent.
        QList<std::shared_ptr<RecordingHttpServer>> servers;
        QStringList hosts;
        for (int i = 0; i < 6; ++i) {
            auto server = std::make_shared<RecordingHttpServer>();
            server->setHandler([](const RecordedRequest &) { return HttpReply::noAnswer(); });
            QVERIFY(server->start());
            hosts.append(server->baseUrl());
            servers.append(server);
        }
        // Shortens the group's time-out alone; the other one keeps the 2000 ms from init(), so the
        // 400 ms below can only come from the group.
        state.timeouts().group = 400ms;
        state.setSavedHosts(hosts);
        QVariantList errors;
        DiscoveryOptions options;
        options.onErrors = [&errors](const QVariantList &e) { errors = e; };
        const std::chrono::milliseconds started = timers->elapsed();
        // Started and not waited for: the run cannot end until the test advances the timers, so
        // runTask would block here.
        const auto ended = startTask(discoverToEnd(discovery, options));
        // Time must not move before each server has its request. A probe sent after the step would
        // start its 400 ms later and spoil the exact sum below.
        for (const auto &server : servers)
            QTRY_COMPARE(server->requestCount(), 1);
        // Every probe is out at once, each bound by the group's time-out.
        QCOMPARE(timers->pending(), QList<std::chrono::milliseconds>(6, 400ms));
        QVERIFY(timers->advanceNoSooner(400ms, [&ended] { return ended->has_value(); }));
        QTRY_VERIFY(ended->has_value());
        // Six hosts tried one after another would need 6 * 400 = 2400 ms; exactly 400 shows that
        // they share one time-out.
        QCOMPARE(timers->elapsed() - started, 400ms);
        QVERIFY(timers->pending().isEmpty());
        // Six equal time-outs reach onErrors as one entry, a representative and not one error per
        // host.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().toMap().value(str("error")).toMap().value(str("error_code")).toString(),
                 str("error_9408"));
    }

    void allFailedPath()
    {
        const QString dead = deadHost();
        state.setSavedHosts({dead});
        QVariantList errors;
        DiscoveryOptions options;
        options.onErrors = [&errors](const QVariantList &e) { errors = e; };
        QVERIFY(runTask(discover(discovery, options)));
        QCOMPARE(errors.size(), 1);
        const QVariantMap error = errors.first().toMap().value(str("error")).toMap();
        QCOMPARE(error.value(str("error_code")).toString(), str("error_7400"));
        // Stays empty when no such record was sent, and the comparison below then fails instead of
        // reading a missing entry.
        QVariantMap allFailed;
        for (const QVariantMap &record : telemetry)
            if (record.value(str("message")) == str("All Domains failed"))
                allFailed = record;
        QCOMPARE(allFailed.value(str("invalid_hosts")).toMap().value(str("hub_invalid")).toList(), QVariantList{dead});
        // The first candidate stands in so later calls have a base; no host counts as chosen.
        QCOMPARE(state.chosenHost(), dead);
        QVERIFY(!state.hostChosen());
    }

    // With every group failed, the saved preferred host is probed and adopted when it answers.
    void allFailedAdoptsThePreferredHost()
    {
        HubHost preferred;
        QVERIFY(preferred.start());
        const QString dead = deadHost();
        // The address is put in the preferences and not in the saved list, so no group can find it
        // and only the step after the last failed group can.
        QVERIFY(runTask(rig.preferences().setPrefString(str(pref::host.name), preferred.baseUrl())));
        state.setSavedHosts({dead});
        DiscoveryOptions options;
        QVERIFY(runTask(discover(discovery, options)));
        // Polled, because the adoption may finish after discover() has returned.
        QTRY_VERIFY(state.hostChosen());
        QCOMPARE(state.chosenHost(), preferred.baseUrl());
        QVERIFY(runTask(rig.preferences().removePref(str(pref::host.name))));
    }

    void representatives_data()
    {
        QTest::addColumn<QList<QVariantMap>>("failures");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("hosts");
        const QString t = str("TimeoutException"), c = str("ClientException"), s = str("SocketException"),
                      o = str("Exception");
        // Three time-outs become one entry with the first host, t1, and the count after the
        // message: "T3". The single socket failure gives "S1" with a code of its own. The two
        // remaining failures, Exception and FormatException, get no entry beside these.
        QTest::newRow("timeouts, socket, others")
            << QList<QVariantMap>{failure(str("t1"), t, str("x"), str("T")), failure(str("s1"), s, str("x"), str("S")),
                                  failure(str("t2"), t, str("x"), str("T")), failure(str("o1"), o, str("x"), str("O")),
                                  failure(str("t3"), t, str("x"), str("T")), failure(str("o2"), str("FormatException"), str("x"), str("O"))}
            << QStringList{str("T3"), str("S1, 95002")} << QStringList{str("t1"), str("s1")};
        // The text decides among the client failures, whatever its case: "Connection timed out"
        // and "Timed Out" count, "refused" does not. That makes 2 and not 3, and the host is c2,
        // the first that timed out, not c1.
        QTest::newRow("client timed out first")
            << QList<QVariantMap>{failure(str("c1"), c, str("refused"), str("C")),
                                  failure(str("c2"), c, str("Connection timed out"), str("C")),
                                  failure(str("c3"), c, str("Timed Out"), str("C"))}
            << QStringList{str("C2, 74001")} << QStringList{str("c2")};
        // A lone failure keeps its message as it is, with no count or code added.
        QTest::newRow("one class holds all") << QList<QVariantMap>{failure(str("h"), str("HandshakeException"), str("x"), str("H"))}
                                             << QStringList{str("H")} << QStringList{str("h")};
        QTest::newRow("records without a message are left out")
            << QList<QVariantMap>{QVariantMap{{str("host"), str("n")}}} << QStringList{} << QStringList{};
    }

    void representatives()
    {
        QFETCH(QList<QVariantMap>, failures);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, hosts);
        // Messages and hosts are compared as two lists in order, so the order of the
        // representatives is part of what is fixed here.
        const QVariantList reps = representativeFailures(failures);
        QStringList gotMessages, gotHosts;
        for (const QVariant &rep : reps) {
            gotMessages.append(rep.toMap().value(str("error")).toMap().value(str("message")).toString());
            gotHosts.append(rep.toMap().value(str("host")).toString());
        }
        QCOMPARE(gotMessages, messages);
        QCOMPARE(gotHosts, hosts);
    }

    void minimumInterval()
    {
        HubHost host;
        QVERIFY(host.start());
        state.setSavedHosts({host.baseUrl()});
        // Stops the clock, so the steps of 60 s below are exact and real time spent in the test
        // does not count towards the interval.
        clockStopped = true;
        DiscoveryOptions throttled;
        throttled.minInterval = 2min;
        // The first run of the process is never skipped.
        QVERIFY(runTask(discover(discovery, throttled)));
        QCOMPARE(host.requestsTo("/api/v3/ping").size(), 1);
        // 60 s is less than the 2 minutes asked for: the run returns without a ping and the count
        // stays at 1.
        now = now.addSecs(60);
        QVERIFY(runTask(discover(discovery, throttled)));
        QCOMPARE(host.requestsTo("/api/v3/ping").size(), 1);
        // Now exactly 120 s after the first run, which is enough: the limit itself counts as
        // passed. It also shows that the skipped attempt did not start the interval again, since
        // that one is just 60 s old.
        now = now.addSecs(60);
        QVERIFY(runTask(discover(discovery, throttled)));
        QCOMPARE(host.requestsTo("/api/v3/ping").size(), 2);
    }

    void domainHealthCheck()
    {
        HubHost host;
        QVERIFY(host.start());
        state.setSavedHosts({host.baseUrl()});
        clockStopped = true;
        // A text that is not a number falls back to 2 minutes; "5" below is read as minutes.
        rig.client.config.values.insert(str(kConfigDomainCheckPeriod), str("abc"));
        QCOMPARE(domainCheckPeriod(rig.client.config), std::chrono::minutes(2));
        rig.client.config.values.insert(str(kConfigDomainCheckPeriod), str("5"));
        QCOMPARE(domainCheckPeriod(rig.client.config), std::chrono::minutes(5));

        discovery.checkDomainHealth();
        // checkDomainHealth() hands back nothing to wait for, so the test watches the server for
        // the run's report.
        QTRY_COMPARE(host.requestsTo("/api/v3/hub/report").size(), 1);
        const auto firstRun = state.lastDiscoveryAt();
        QCOMPARE(firstRun, now);
        // 4 of the 5 minutes have passed, so the check is skipped and the time of the last run
        // stays. The further 60 s below reach 5 minutes exactly, and the next check runs.
        now = now.addSecs(4 * 60);
        // The throttle is decided at once, before anything is sent.
        discovery.checkDomainHealth();
        QCOMPARE(state.lastDiscoveryAt(), firstRun);
        now = now.addSecs(60);
        discovery.checkDomainHealth();
        // Read directly after the call: the time is noted when a run starts, not when it ends, so
        // a second check during the run is held back too.
        QCOMPARE(state.lastDiscoveryAt(), now);
        QTRY_COMPARE(host.requestsTo("/api/v3/ping").size(), 2);
        // The run ends with its report; a run still going would touch the next test's host state.
        QTRY_COMPARE(host.requestsTo("/api/v3/hub/report").size(), 2);
        // And with the secure writes that follow it: they land in order, after which the run
        // goes on from the event loop.
        const QString scratch = str("drained");
        QVERIFY(runTask(rig.client.secure.write(scratch, str("1")).then([](bool) {})));
        QVERIFY(runQueuedCalls());
    }

    void healthCheckKeepsThePreferredHost()
    {
        HubHost preferred, other;
        QVERIFY(preferred.start());
        QVERIFY(other.start());
        const QString preferredUrl = preferred.baseUrl();
        const QString key = str(pref::host.name);
        QVERIFY(runTask(rig.preferences().setPrefString(key, preferredUrl)));
        // The saved list holds just the other hub, which answers its ping. The preferred host must
        // stay chosen even though a working host was found.
        state.setSavedHosts({other.baseUrl()});
        state.setChosenHost(preferred.baseUrl(), true);
        discovery.checkDomainHealth();
        QTRY_COMPARE(other.requestsTo("/api/v3/ping").size(), 1);
        // The two counts are added because the test leaves open which host gets the report; it
        // asks for one in all. Waiting for it also keeps the lists from being checked too early.
        QTRY_COMPARE(other.requestsTo("/api/v3/hub/report").size() + preferred.requestsTo("/api/v3/hub/report").size(), 1);
        QCOMPARE(state.chosenHost(), preferred.baseUrl());
        // keepSavedList: the saved list stays as it was.
        QCOMPARE(state.savedHosts(), QStringList{other.baseUrl()});
    }
};

VX_TEST_MAIN(HubDiscoveryTest)
#include "tst_hub_discovery.moc"
