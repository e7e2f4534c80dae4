/*
 * Drives NodeService against a recording HTTP backend on loopback, with a simulated tunnel and a
 * real NodeProbe. The backend answers from m_nodes, m_names and m_extras at the time of each
 * request, so a test edits these members and then fetches again. init rebuilds the tunnel rig, the
 * probe and the stored values, and makeService then wires a service to them. Tests read the
 * outcome from the service, the tunnel controller, the secure store and the recorded requests.
 * Work that is awaited runs through QCoro::waitFor, while detached work is polled with the QTRY
 * macros.
 */
#include "support/model_fakes.h"
#include "support/node_tls_server.h"
#include "support/recording_http_server.h"
#include "support/test_main.h"
#include "support/client_rig.h"
#include "support/tunnel_rig.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "core/alias_assets.h"
#include "core/app_statics.h"
#include "platform/analytics_service.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "platform/recording_channel.h"
#include "vpn/node_probe.h"
#include "vpn/node_service.h"

#include <QJsonDocument>

using namespace vx;
using namespace vx::test;

namespace {

QJsonObject nodeJson(const QString &type, const QString &id, const QString &region, const QString &port = "443",
                     const QString &extraKey = {}, const QString &extraValue = {})
{
    QJsonObject node{{"type", type},        {"id", id},   {"name", "Node " + id}, {"host", "node1.test"},
                     {"ip", "127.0.0.1"},   {"port", port}, {"region", region}};
    if (!extraKey.isEmpty())
        node.insert(extraKey, extraValue);
    return node;
}

// Keeps the order of the list, so comparisons also check sorting; a node without an id appears as
// "?".
QStringList idsOf(const QList<NodePtr> &nodes)
{
    QStringList ids;
    for (const NodePtr &node : nodes)
        ids << node->id.value_or("?");
    return ids;
}

// Gives an empty object when the key is missing or the text is not a JSON object. Tests can
// therefore poll it for a field while the write is still under way.
QJsonObject storedJson(SecureValues &secure, const QString &key)
{
    const auto text = QCoro::waitFor(secure.read(key));
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

// One request for a silent region test, reduced to ids so that it compares easily.
struct RetestCall
{
    QString type;
    QString region;
    QStringList ids;
};

// Shared by all services in this program, because recordRetest is a free function without an
// object to write to. init empties it.
QList<RetestCall> &retestCalls()
{
    static QList<RetestCall> calls;
    return calls;
}

void recordRetest(const QString &type, const QString &region, const QList<NodePtr> &nodes)
{
    retestCalls().append({type, region, idsOf(nodes)});
}

// Never changes the country, so the value a test puts into the client rig stays in force.
class NoDetection final : public CountryDetector
{
public:
    QCoro::Task<> detectCountryByIp() override { co_return; }
};

// A free-plan user without a token; an administrator when the test says so.
class FreeUser final : public NodeUser
{
public:
    bool admin = false;
    QString token() const override { return {}; }
    // Fixed to "free"; the admin switch is a separate answer, and the service combines both into
    // "free-admin" for its request.
    QString userTypeOf() const override { return QStringLiteral("free"); }
    bool isAdminUser() const override { return admin; }
};

// Only the "jp" flag is missing from the bundle.
bool flagLoads(const QString &path)
{
    // Compares the whole path, so this stub depends on the folder and the file extension the
    // service uses.
    return path != QLatin1String("assets/images/flag/jp.png");
}

// Both results are shared pointers copied into the coroutine frame, so they outlive the test's own
// variables. The probe is a plain pointer and has to live until the coroutine ends. The flag is
// set after the result.
QCoro::Task<> probeOnce(NodeProbe *probe, NodePtr node, std::shared_ptr<NodeProbeResult> result,
                        std::shared_ptr<bool> done)
{
    *result = co_await probe->testNode(std::move(node));
    *done = true;
}

} // namespace

class TestNodeService : public QObject
{
    Q_OBJECT

private:
    // Stays first: the client and the aliases below are initialised from it, and members are built
    // in the order of declaration. It lives through all tests, which is why init resets its state
    // by hand.
    test::ClientRig m_clientRig;
    std::shared_ptr<ApiClient> m_clientRef = m_clientRig.makeClient();
    ApiClient &m_client = *m_clientRef;
    RecordingHttpServer m_backend;
    QJsonArray m_nodes;
    QHash<QString, QJsonObject> m_names; // language -> names
    QJsonObject m_extras;
    FreeUser m_user;
    // Lets tests switch the administrator role on the user object that the service holds.
    bool &m_admin = m_user.admin;
    NoDetection m_country;
    FakePages m_pages;
    bool m_failNodes = false;
    QString m_countryDuringFetch; // applied while the first node request is answered
    // Rebuilt for each test. The probe is built on the probe tunnel and that on the rig's
    // controller, so they are created from top to bottom and destroyed the other way round.
    std::unique_ptr<TunnelRig> m_rig;
    std::unique_ptr<ControllerProbeTunnel> m_probeTunnel;
    std::unique_ptr<NodeProbe> m_probe;
    AliasAssets m_aliases{&AliasAssets::isBundledAsset, m_clientRig.texts};

    // Builds a service on the current rig and probe. Calling it twice in one test imitates a
    // restart: the second service shares the secure store with the first but none of its memory.
    std::unique_ptr<NodeService> makeService(bool restore = false)
    {
        auto service = std::make_unique<NodeService>(m_client, *m_rig->ctl, m_user, m_clientRig.countries, m_country,
                                                     *m_probe, m_pages, m_rig->analytics.service, m_clientRig.secure,
                                                     m_aliases, nullptr, &flagLoads);
        // Connected before the coroutines below start, so no retest signal can be missed.
        QObject::connect(service.get(), &NodeService::regionRetestDue, &recordRetest);
        startDetached(service->resolveBrandFlag());
        // Runs detached like a real start, so a caller that passes true must wait for the
        // selection to appear.
        if (restore)
            startDetached(service->restoreNodeSelection());
        return service;
    }

    // Gives no age limit, so a second call in the same test asks the backend again instead of
    // relying on the earlier list. With retest set, the selected node is probed as well.
    void refresh(NodeService &service, bool retest = false)
    {
        QCoro::waitFor(service.refreshNodes(retest, std::nullopt, true));
    }

    QString nodeRequestUserType() const
    {
        for (const RecordedRequest &request : m_backend.requests()) {
            if (request.path() == "/api/v3/node/get")
                return request.jsonBody().value("utype").toString();
        }
        return QStringLiteral("<none>");
    }

    // Matches the whole path, so requests for "/api/v3/node/region/miscellaneous" are not counted
    // as "/api/v3/node/region".
    int requestsTo(const QByteArray &path) const
    {
        int count = 0;
        for (const RecordedRequest &request : m_backend.requests())
            count += request.path() == path ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        QVERIFY2(testPki().isValid(), qPrintable(testPki().error));
        // Installed once, but it reads the members each time it is called; changing m_nodes or
        // m_failNodes therefore affects the next request without a new handler.
        m_backend.setHandler([this](const RecordedRequest &request) {
            const QByteArray path = request.path();
            if (path == "/api/v3/node/get") {
                if (m_failNodes)
                    return HttpReply::json(R"({"error":"busy"})", 503, "Service Unavailable");
                // Changes the country after the request was built and before its answer arrives.
                // The value is cleared at once, so the follow-up request is answered normally.
                if (!m_countryDuringFetch.isEmpty()) {
                    m_clientRig.countries.manual = m_countryDuringFetch;
                    m_countryDuringFetch.clear();
                }
                const QJsonObject body{{"status", "ok"}, {"node_list", m_nodes}};
                return HttpReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
            }
            if (path == "/api/v3/node/region") {
                const QString lang = request.jsonBody().value("lang").toString();
                // A language without an entry in m_names yields an empty object, not an error.
                return HttpReply::json(QJsonDocument(m_names.value(lang)).toJson(QJsonDocument::Compact));
            }
            if (path == "/api/v3/node/region/miscellaneous")
                return HttpReply::json(QJsonDocument(m_extras).toJson(QJsonDocument::Compact));
            return HttpReply::json(R"({"error":"not found"})", 404, "Not Found");
        });
    }

    // Client rig and backend outlive the single test, so whatever the service could have left in
    // them is reset here before the new rig is built.
    void init()
    {
        resetTunnelServices();
        // Fetch times from an earlier test would make the list look fresh and suppress a request
        // this test counts on.
        m_clientRig.hosts.freshness().clear();
        m_clientRig.hosts.setChosenHost(m_backend.baseUrl(), true);
        m_clientRig.hosts.setCandidateHosts({m_backend.baseUrl()});
        // The version becomes part of the path; the handler and the request counters expect
        // "/api/v3/".
        m_clientRig.hosts.setApiVersion(QStringLiteral("3"));
        m_clientRig.countries.manual = QStringLiteral("us");

        m_admin = false;
        m_failNodes = false;
        m_countryDuringFetch.clear();
        retestCalls().clear();

        // Removes what earlier services stored, or a restored selection or node list would leak
        // into this test.
        for (const char *key : {"node", "nodes", "remoteRegions", "regionData"})
            QCoro::waitFor(m_clientRig.secure.remove(QString::fromLatin1(key)));
        m_backend.clear();
        m_names.clear();
        m_extras = {};
        // The standard list of ten entries. Nodes 1, 2, 3, 4 and 9 are usable, 5 is disabled and 6
        // is offline. The entry without a region, the one without a type and the bare number
        // cannot be filed, but they still count in the raw list. Node 9 comes last to show that a
        // region collects its nodes from the whole list.
        m_nodes = QJsonArray{
            nodeJson("free", "1", "us_1"),
            nodeJson("vip", "2", "jp"),
            nodeJson("free", "3", "de"),
            nodeJson("free", "4", "us_1"),
            nodeJson("free", "5", "tw_a", "443", "disable", "true"),
            nodeJson("free", "6", "de", "443", "status", "offline"),
            QJsonObject{{"type", "free"}, {"id", "7"}},   // no region
            QJsonObject{{"id", "8"}, {"region", "fr"}},   // no type
            QJsonValue(42),
            nodeJson("free", "9", "us_1"),
        };
        m_rig = std::make_unique<TunnelRig>();
        NodeProbeSettings probe;
        // Needed by the tests that probe a local TLS server whose certificate the test authority
        // signed.
        probe.extraCaCertificates = {testPki().ca};
        probe.connectTimeout = std::chrono::milliseconds(3000);
        probe.handshakeTimeout = std::chrono::milliseconds(3000);
        probe.readTimeout = std::chrono::milliseconds(3000);
        m_probeTunnel = std::make_unique<ControllerProbeTunnel>(*m_rig->ctl);
        m_probe = std::make_unique<NodeProbe>(*m_probeTunnel, m_rig->telemetry, probe);
    }

    // Destroys the users before what they use: the probe, then its tunnel adapter, then the rig
    // with the controller. Services are local to the test functions and are already gone at this
    // point.
    void cleanup()
    {
        m_probe.reset();
        m_probeTunnel.reset();
        m_rig.reset();
    }

    // Traces the standard list through the filing step: enabled and disabled nodes are kept apart,
    // and types, regions and nodes keep the order in which they first appear.
    void filesNodesByTypeAndRegionInListOrder()
    {
        auto service = makeService();
        QSignalSpy changed(service.get(), &NodeService::changed);
        refresh(*service);

        // Unusable entries stay in the raw list, so all ten are counted.
        QCOMPARE(service->rawNodeList().size(), m_nodes.size());
        QCOMPARE(service->enabledNodes().types(), QStringList({"free", "vip"}));
        const RegionNodes free = service->enabledNodes().value("free");
        QCOMPARE(free.regions(), QStringList({"us_1", "de"}));
        QCOMPARE(idsOf(free.nodes("us_1")), QStringList({"1", "4", "9"}));
        QCOMPARE(idsOf(free.nodes("de")), QStringList({"3"}));
        const RegionNodes disabled = service->disabledNodes().value("free");
        // Node 5 is here because of its "disable" field and node 6 because of its "offline"
        // status. The region "de" therefore appears in both groups.
        QCOMPARE(disabled.regions(), QStringList({"tw_a", "de"}));
        QCOMPARE(idsOf(disabled.nodes("de")), QStringList({"6"}));
        // Regions of enabled and disabled nodes together, in order of first appearance. "fr" is
        // absent because its entry has no type.
        QCOMPARE(service->knownRegions(), QStringList({"us_1", "jp", "de", "tw_a"}));
        QCOMPARE(service->failedFlagCodes(), QSet<QString>({"jp"}));
        // The region is shortened to "tw" and then mapped to the "cn" flag. "jp" has no loadable
        // flag and falls back to the brand image.
        QCOMPARE(service->flagAssetPath("tw_a"), QStringLiteral("assets/images/flag/cn.png"));
        QCOMPARE(service->flagAssetPath("jp"), m_aliases.cached(kBrandFlagTemplate));
        QVERIFY(changed.count() >= 1);

        // The request carries the user type; the list is kept for offline starts.
        QCOMPARE(nodeRequestUserType(), QStringLiteral("free"));
        // Polled because the list may still be on its way to the store after the refresh has
        // returned.
        QTRY_COMPARE(QCoro::waitFor(m_clientRig.secure.readJson(secure::nodes.name)).toArray().size(), m_nodes.size());
    }

    // A list younger than the given minute is reused, so two of the four calls send nothing. The
    // calls without an age fetch again, which gives two requests in total.
    void freshListIsNotFetchedAgain()
    {
        auto service = makeService();
        QCoro::waitFor(service->refreshNodes());
        QCoro::waitFor(service->refreshNodes(false, std::chrono::minutes(1)));
        QCOMPARE(requestsTo("/api/v3/node/get"), 1);
        QCoro::waitFor(service->refreshNodes(false, std::chrono::minutes(1), true));
        QCOMPARE(requestsTo("/api/v3/node/get"), 1);
        QCoro::waitFor(service->refreshNodes());
        QCOMPARE(requestsTo("/api/v3/node/get"), 2);
    }

    // The first request still carries "us", because the country changes while it is being
    // answered. The service must notice that this list belongs to the old country and ask once
    // more with "jp".
    void countryChangeDuringFetchFetchesAgain()
    {
        m_countryDuringFetch = QStringLiteral("jp");
        auto service = makeService();
        QCoro::waitFor(service->refreshNodes());
        QStringList countries;
        for (const RecordedRequest &request : m_backend.requests()) {
            if (request.path() == "/api/v3/node/get")
                countries << request.jsonBody().value("country_code").toString();
        }
        QCOMPARE(countries, QStringList({"us", "jp"}));
    }

    void failedFetchKeepsListsAndAllowsRetry()
    {
        auto service = makeService();
        refresh(*service);
        m_failNodes = true;
        QSignalSpy changed(service.get(), &NodeService::changed);
        refresh(*service);
        // Listeners are told even when the fetch fails, so a waiting display can stop waiting.
        QVERIFY(changed.count() >= 1);
        QCOMPARE(idsOf(service->enabledNodes().value("free").nodes("us_1")), QStringList({"1", "4", "9"}));
        // The in-flight mark must be gone after a failure, or later fetches would be held back by
        // a request that has already ended.
        QVERIFY(!m_clientRig.hosts.freshness().isInFlight(kNodeListPath));
        m_failNodes = false;
        // A later success replaces the lists as a whole: "se" is the one region left, nothing is
        // merged with the old nodes.
        m_nodes = QJsonArray{nodeJson("free", "11", "se")};
        refresh(*service);
        QCOMPARE(service->enabledNodes().value("free").regions(), QStringList({"se"}));
    }

    // The role is set before the fetch, since the user type is read when the request is made.
    void adminRequestsAdminList()
    {
        m_admin = true;
        auto service = makeService();
        refresh(*service);
        QCOMPARE(nodeRequestUserType(), QStringLiteral("free-admin"));
    }

    void regionNamesAndWeights()
    {
        m_names.insert("en", QJsonObject{{"us_1", "United States"}, {"jp", "Japan"}});
        // Weights come as text, as a number or not at all. "10" gives 10 and 7 gives 7; "10.5" is
        // not an integer and gives 0, as does the empty object for "kr".
        m_extras = QJsonObject{{"us_1", QJsonObject{{"weight", "10"}}},
                               {"jp", QJsonObject{{"weight", "10.5"}}},
                               {"de", QJsonObject{{"weight", 7}}},
                               {"kr", QJsonObject{}}};
        m_clientRig.hosts.freshness().applyServerStamps(QJsonObject{{"node_regions", "2020-01-01 00:00:00"}}, true);
        auto service = makeService();
        refresh(*service);

        // Names and weights have their own requests and may arrive after the node list, hence the
        // polling.
        QTRY_COMPARE(service->regionNames().value("en").value("jp").toString(), QStringLiteral("Japan"));
        QTRY_COMPARE(service->regionWeights().size(), 4);
        QCOMPARE(service->regionWeights().value("us_1"), 10);
        QCOMPARE(service->regionWeights().value("jp"), 0);
        QCOMPARE(service->regionWeights().value("de"), 7);
        QCOMPARE(service->regionWeights().value("kr"), 0);
        // A region the backend sent no entry for has no weight at all, which differs from the
        // stored zero of "kr".
        QVERIFY(!service->regionWeights().contains("tw_a"));
        // Names and weights must reach the store too; "kr" is kept there although its object is
        // empty.
        QTRY_VERIFY(storedJson(m_clientRig.secure, secure::remoteRegions.name).value("en").isObject());
        QTRY_VERIFY(storedJson(m_clientRig.secure, secure::regionData.name).contains("kr"));
    }

    void regionNamesBackfillBothLanguagesOnce()
    {
        // The two languages list different regions: each is fetched once, none loops.
        m_names.insert("en", QJsonObject{{"us_1", "United States"}, {"jp", "Japan"}});
        m_names.insert("zh_hans", QJsonObject{{"us_1", "美国"}});
        // Begins with an empty stored object, so both languages are missing at the start.
        QCoro::waitFor(m_clientRig.secure.write(secure::remoteRegions.name, QStringLiteral("{}")));
        auto service = makeService();
        QCoro::waitFor(service->refreshRegionNames("en"));

        // Asking for "en" also brings in "zh_hans", two requests in all. The second list lacks
        // "jp", and that gap must not set off another round.
        QCOMPARE(requestsTo("/api/v3/node/region"), 2);
        QTRY_COMPARE(storedJson(m_clientRig.secure, secure::remoteRegions.name).value("zh_hans").toObject().value("us_1").toString(),
                     QStringLiteral("美国"));
        // The languages stay separate: "en" keeps two names and "zh_hans" one, without filling
        // gaps from each other.
        QCOMPARE(storedJson(m_clientRig.secure, secure::remoteRegions.name).value("en").toObject().size(), 2);
        QCOMPARE(service->regionNames().value("zh_hans").size(), 1);
    }

    // The code is the part before the first underscore in lower case: "jp_tokyo_2" gives "jp" and
    // "_x" gives an empty text. Flag mode differs for "tw", which becomes "cn" after the lowering,
    // so "TW" works as well.
    void regionLocationCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("flagMode");
        QTest::addColumn<QString>("code");
        QTest::newRow("region id") << "jp_tokyo_2" << false << "jp";
        QTest::newRow("upper case") << "US" << true << "us";
        QTest::newRow("tw") << "tw_1" << false << "tw";
        QTest::newRow("tw flag") << "tw_1" << true << "cn";
        QTest::newRow("TW flag") << "TW" << true << "cn";
        QTest::newRow("empty") << "" << true << "";
        QTest::newRow("leading underscore") << "_x" << false << "";
    }

    void regionLocationCode()
    {
        QFETCH(QString, text);
        QFETCH(bool, flagMode);
        QFETCH(QString, code);
        QCOMPARE(NodeService::regionLocationCode(text, flagMode), code);
    }

    // Selects node 4, the second in "us_1", and lets a second service find it through the store
    // alone.
    void selectionSurvivesRestart()
    {
        auto first = makeService();
        refresh(*first);
        const NodePtr node = first->enabledNodes().value("free").nodes("us_1").at(1);
        QVERIFY(QCoro::waitFor(first->selectNode("free", "us_1", node)));
        // Selecting also hands the node to the tunnel, so its port shows up in the last server
        // arguments.
        QCOMPARE(m_rig->ctl->lastServerArgs().value("port").toString(), QStringLiteral("443"));
        QTRY_VERIFY(storedJson(m_clientRig.secure, secure::nodeSelection.name).contains("selected"));
        const QString stored = *QCoro::waitFor(m_clientRig.secure.read(secure::nodeSelection.name));
        // Pins the order of the fields in the stored text. QJsonObject sorts its keys and would
        // put "region" first, so the service cannot simply write the selection through it.
        QVERIFY2(stored.startsWith(R"({"type":"free","region":"us_1","selected":{"type":"free","id":"4",)"),
                 qPrintable(stored));
        // Ends the first service before the second starts, so the two never use the store at the
        // same time.
        first.reset();

        // No list is fetched for this service; type, region and node name all come from the stored
        // selection.
        auto second = makeService(true);
        QTRY_VERIFY(second->hasSelection());
        QCOMPARE(second->selectedType(), QStringLiteral("free"));
        QCOMPARE(second->selectedRegion(), QStringLiteral("us_1"));
        QCOMPARE(second->selection()->selected->id, QString("4"));
        QCOMPARE(second->selectedNodeName(), QStringLiteral("Node 4"));
    }

    // The selection is cleared while its server push waits on the tunnel: memory and the
    // store both end up empty, a restart finds nothing and the push does not restart the tunnel.
    void clearDuringServerPushStaysCleared_data()
    {
        QTest::addColumn<bool>("tunnelOn");
        QTest::newRow("tunnel off") << false;
        QTest::newRow("tunnel on") << true;
    }

    // Holds the simulated tunnel so that selecting a node stops halfway, clears the selection in
    // that gap and then lets the call go on. The interrupted selection must recognise that it is
    // out of date.
    void clearDuringServerPushStaysCleared()
    {
        QFETCH(bool, tunnelOn);
        auto service = makeService();
        refresh(*service);
        const NodePtr first = service->enabledNodes().value("free").nodes("us_1").constFirst();
        QVERIFY(QCoro::waitFor(service->selectNode("free", "us_1", first)));
        if (tunnelOn)
            QCoro::waitFor(m_rig->ctl->connectTunnel(true));
        QCOMPARE(m_rig->ctl->tunneled(), tunnelOn);
        // Lets the tunnel work from the first selection finish, so the held call counted below
        // belongs to the second one.
        QVERIFY(m_rig->settle());

        const NodePtr other = service->enabledNodes().value("free").nodes("us_1").at(1);
        // The count before the clearing, to tell new notifications from those of the setup.
        const qsizetype notices = m_rig->changed->count();
        m_rig->sim->hold();
        // Stays empty while the selection is still running, which separates "not finished" from a
        // finished "false".
        auto selected = std::make_shared<std::optional<bool>>();
        // Takes its inputs as parameters, which the coroutine frame keeps. Captures would live in
        // the lambda object instead and could be gone when the coroutine resumes.
        const auto select = [](QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await std::move(task);
        };
        startDetached(select(service->selectNode("free", "us_1", other), selected));
        QTRY_COMPARE(m_rig->sim->heldCalls(), 1); // "off" of the restart, or "set_hive"
        // The push holds the configuration lock while it waits for the tunnel.
        QVERIFY(m_rig->ctl->configLock().isLocked());
        // This wait has to end while the tunnel call is still held, so clearing must not depend on
        // the push or its lock.
        QCoro::waitFor(service->clearNodeSelection());
        QVERIFY(!service->hasSelection());
        m_rig->sim->release();
        QTRY_VERIFY(selected->has_value());
        QVERIFY(m_rig->settle());

        QCOMPARE(**selected, false); // the node did not stay selected
        QVERIFY(!service->hasSelection());
        QTRY_VERIFY(!QCoro::waitFor(m_clientRig.secure.read(secure::nodeSelection.name)).has_value());
        // Off in both rows: a running tunnel is not brought back for a node that is no longer
        // selected.
        QVERIFY(!m_rig->ctl->tunneled());
        if (tunnelOn) // listeners learn that the tunnel went off
            QVERIFY(m_rig->changed->count() > notices);
        service.reset();

        // A fresh service confirms that the late end of the push did not write the selection back
        // to the store.
        auto restarted = makeService();
        QCoro::waitFor(restarted->restoreNodeSelection());
        QVERIFY(!restarted->hasSelection());
    }

    // Node 4 of the "us_1" nodes 1, 4 and 9 is selected. Dropping 9 leaves it valid; dropping 4
    // removes it and leaves 1 and 9 as candidates.
    void listChangeRevalidatesSelection_data()
    {
        QTest::addColumn<QString>("dropId");   // node removed from the next list
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QStringList>("retested"); // candidates handed to the silent region test
        QTest::newRow("selected node stays") << "9" << true << QStringList();
        QTest::newRow("selected node gone") << "4" << false << QStringList({"1", "9"});
    }

    void listChangeRevalidatesSelection()
    {
        QFETCH(QString, dropId);
        QFETCH(bool, kept);
        QFETCH(QStringList, retested);

        auto service = makeService();
        refresh(*service);
        const NodePtr node = service->enabledNodes().value("free").nodes("us_1").at(1);
        // Written by hand in place of a probe; the backend list does not contain these two
        // settings.
        node->tls_mode = "2";
        node->dns_protocol = "doh";
        QVERIFY(QCoro::waitFor(service->selectNode("free", "us_1", node)));
        QTRY_VERIFY(storedJson(m_clientRig.secure, secure::nodeSelection.name).contains("selected"));

        QJsonArray next;
        // The bare number in the list turns into an empty object here, has no matching id and is
        // therefore kept.
        for (const QJsonValue &value : std::as_const(m_nodes)) {
            if (value.toObject().value("id").toString() != dropId)
                next.append(value);
        }
        m_nodes = next;
        QCoro::waitFor(service->refreshNodes(false, std::nullopt, true));
        QCoro::waitFor(service->revalidateSelection(false));
        QCOMPARE(service->hasSelection(), kept);
        if (kept) {
            // The fresh node object takes the settings the probe had learned.
            const NodePtr fresh = service->enabledNodes().value("free").nodes("us_1").at(1);
            // The refresh creates new node objects, so learned settings would be lost unless they
            // were carried over.
            QVERIFY(fresh != node);
            QCOMPARE(fresh->tls_mode, QString("2"));
            QCOMPARE(fresh->dns_protocol, QString("doh"));
        } else {
            QTRY_VERIFY(!QCoro::waitFor(m_clientRig.secure.read(secure::nodeSelection.name)).has_value());
        }

        // With retest, a vanished node sends its region to the silent region test.
        if (!kept) {
            // Selects the vanished node again through the old pointer, because the first pass ran
            // without retest and had already cleared it.
            QCoro::waitFor(service->selectNode("free", "us_1", node));
            QCoro::waitFor(service->revalidateSelection(true));
            QTRY_COMPARE(retestCalls().size(), 1);
            QCOMPARE(retestCalls().constFirst().region, QStringLiteral("us_1"));
            QCOMPARE(retestCalls().constFirst().ids, retested);
        }
    }

    // Changes the role without a new fetch: an administrator may keep the offline node 6, a normal
    // user may not. Revalidation must therefore read the role each time.
    void userTypeChangeRevalidatesSelection()
    {
        m_admin = true;
        auto service = makeService();
        refresh(*service);
        const NodePtr offline = service->disabledNodes().value("free").nodes("de").constFirst();
        QVERIFY(QCoro::waitFor(service->selectNode("free", "de", offline)));
        QCoro::waitFor(service->revalidateSelection(false));
        QVERIFY(service->hasSelection());

        m_admin = false;
        QCoro::waitFor(service->revalidateSelection(false));
        QVERIFY(!service->hasSelection());
    }

    // The list holds no node of type "regular". An empty type may just mean that nothing was
    // loaded for it, so the selection stays unless the second argument asks for clearing.
    void emptyTypeClearsOnlyWhenAsked()
    {
        auto service = makeService();
        refresh(*service);
        // Made directly from JSON; selecting a node does not require it to be in the current
        // lists.
        auto ghost = std::make_shared<Node>(nodeFromJson(nodeJson("regular", "77", "se")));
        QVERIFY(QCoro::waitFor(service->selectNode("regular", "se", ghost)));
        QCoro::waitFor(service->revalidateSelection(false));
        QVERIFY(service->hasSelection());
        QCoro::waitFor(service->revalidateSelection(false, true));
        QVERIFY(!service->hasSelection());
    }

    void clearBeforeHostChosenKeepsEverything()
    {
        auto service = makeService();
        refresh(*service);
        const NodePtr node = service->enabledNodes().value("free").nodes("us_1").constFirst();
        QVERIFY(QCoro::waitFor(service->selectNode("free", "us_1", node)));
        QTRY_VERIFY(storedJson(m_clientRig.secure, secure::nodeSelection.name).contains("selected"));
        // Without a chosen host, clearing does nothing at all: memory and store both keep the
        // selection, so the two cannot drift apart.
        m_clientRig.hosts.setHostChosen(false);
        QCoro::waitFor(service->clearNodeSelection());
        QVERIFY(service->hasSelection());
        QVERIFY(storedJson(m_clientRig.secure, secure::nodeSelection.name).contains("selected"));
        m_clientRig.hosts.setHostChosen(true);
        QCoro::waitFor(service->clearNodeSelection());
        QVERIFY(!service->hasSelection());
        // Read without polling: once clearNodeSelection has finished, the stored value must be
        // gone.
        QVERIFY(!QCoro::waitFor(m_clientRig.secure.read(secure::nodeSelection.name)).has_value());
    }

    // One selection has to reach two places: the tunnel controller gets the server, and analytics
    // gets the node name and type as default parameters.
    void selectionFeedsTunnelAndAnalytics()
    {
        auto service = makeService();
        refresh(*service);
        const NodePtr node = service->enabledNodes().value("vip").nodes("jp").constFirst();
        QVERIFY(QCoro::waitFor(service->selectNode("vip", "jp", node)));
        const std::optional<TunnelServer> server = m_rig->ctl->selectedServer();
        QVERIFY(server);
        QCOMPARE(server->host, QStringLiteral("node1.test"));
        QCOMPARE(m_rig->analytics.service.defaultParameters().value("node_name").toString(), QStringLiteral("Node 2"));
        QCOMPARE(m_rig->analytics.service.defaultParameters().value("node_type").toString(), QStringLiteral("vip"));
    }

    // A refresh with retest probes the selected node. An answer updates its settings; no answer
    // clears the selection and asks for a test of the region.
    void refreshReprobesSelectedNode_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("node answers with new settings") << true;
        QTest::newRow("node unreachable") << false;
    }

    void refreshReprobesSelectedNode()
    {
        QFETCH(bool, answers);
        NodeTlsServer server(testPki().nodeCert, testPki().nodeKey);
        QVERIFY(server.listenLoopback());
        server.setJsonReply(R"({"t":"node1.test","delay":0,"tls_mode":"2","dns_protocol":"doh","ip6":"true"})");
        QString port = server.portText();
        if (!answers) {
            // Takes a free port from the system and gives it back at the end of the block, which
            // leaves a number nobody listens on.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            port = QString::number(closed.serverPort());
        }
        // Both nodes use the same port, so in the failing row neither of them could answer.
        m_nodes = QJsonArray{nodeJson("free", "1", "us_1", port), nodeJson("free", "2", "us_1", port)};

        auto service = makeService();
        refresh(*service);
        const NodePtr node = service->enabledNodes().value("free").nodes("us_1").constFirst();
        // Selected after a refresh without retest, so the probe under test is the one started by
        // the next call.
        QVERIFY(QCoro::waitFor(service->selectNode("free", "us_1", node)));
        refresh(*service, true);

        if (answers) {
            // The new settings must be saved as well, not just kept on the node object, or a
            // restart would bring back the old ones.
            QTRY_COMPARE(storedJson(m_clientRig.secure, secure::nodeSelection.name).value("selected").toObject().value("tls_mode").toString(),
                         QStringLiteral("2"));
            QVERIFY(service->hasSelection());
            QCOMPARE(service->selection()->selected->dns_protocol, QString("doh"));
            QVERIFY(service->selection()->selected->ipv6_enable);
            // The tunnel gets the learned setting too, which shows that the server was pushed
            // again after the probe.
            QCOMPARE(m_rig->ctl->lastServerArgs().value("dnsProtocol").toString(), QStringLiteral("doh"));
            QVERIFY(retestCalls().isEmpty());
        } else {
            QTRY_VERIFY(!service->hasSelection());
            QTRY_COMPARE(retestCalls().size(), 1);
            // The unreachable node 1 is still in the list, so it is among the candidates, unlike a
            // node that has vanished from it.
            QCOMPARE(retestCalls().constFirst().ids, QStringList({"1", "2"}));
        }
    }

    // A probe that is overtaken by a newer one says nothing about the node. The service must not
    // treat this as a failure, clear the selection or stop the tunnel.
    void cancelledReprobeKeepsSelectionAndTunnel()
    {
        NodeTlsServer server(testPki().nodeCert, testPki().nodeKey);
        QVERIFY(server.listenLoopback());
        server.setJsonReply(R"({"t":"node1.test","delay":0})");
        m_nodes = QJsonArray{nodeJson("free", "1", "us_1", server.portText()),
                             nodeJson("free", "2", "us_1", server.portText())};
        auto service = makeService();
        refresh(*service);
        const NodePtr node = service->enabledNodes().value("free").nodes("us_1").constFirst();
        QVERIFY(QCoro::waitFor(service->selectNode("free", "us_1", node)));
        QCoro::waitFor(m_rig->ctl->connectTunnel(true));
        QVERIFY(m_rig->ctl->tunneled());
        m_rig->settle();
        // Forgets the calls made while connecting, so an "off" found at the end must come from the
        // probing.
        m_rig->rec->clear();

        // The re-probe starts, then a newer probe of the same node takes over.
        startDetached(service->revalidateSelection(true));
        auto result = std::make_shared<NodeProbeResult>();
        auto done = std::make_shared<bool>(false);
        // Uses the service's own probe object and the very node it is testing, which is what makes
        // the second probe replace the first.
        startDetached(probeOnce(m_probe.get(), service->selection()->selected, result, done));
        QTRY_VERIFY(*done);
        QVERIFY(result->succeeded());
        // Both probes reached the server, so the first one had really started before it was
        // cancelled.
        QTRY_COMPARE(server.connectionCount(), 2);
        m_rig->settle();

        QVERIFY(service->hasSelection());
        QVERIFY(m_rig->ctl->tunneled());
        QVERIFY(!m_rig->rec->methods().contains("off"));
        QVERIFY(retestCalls().isEmpty());
    }
};

VX_TEST_MAIN(TestNodeService)
#include "tst_node_service.moc"
