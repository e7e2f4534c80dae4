// The points operations against a loopback backend: check-in and redemption send the user's token
// and complete once the user is refreshed; refusals keep the backend's message; the history is
// read, normalised and sorted, and an answer that comes after a sign-out is dropped.
#include "support/client_rig.h"
#include "support/model_fakes.h"
#include "support/recording_http_server.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/api_client.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "core/build_settings.h"
#include "store/points_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace vx;
using namespace vx::test;

namespace {

// Drives PointsModel and ApiClient over HTTP to a recording server the test owns, so a test can
// check both what was sent and what the model made of the answer. The server, client rig and API
// client live for the whole run, while init() resets the account, hosts and request log. A test
// sets the answer with serve(), makes a fresh model, runs one of its tasks to the end and reads
// the result, the fake account's counters and the last request. The normalising test at the end
// calls a free function directly.
const QDateTime kNow(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);

QByteArray historyAnswer(const QJsonArray &entries)
{
    return QJsonDocument(QJsonObject{{"status", "ok"}, {"points_histories", entries}}).toJson(QJsonDocument::Compact);
}

} // namespace

// The slots share one object, so what a test changes in these members is still there for the next
// unless init() puts it back.
class TestPointsModel : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer m_server;
    test::ClientRig m_clientRig{QStringLiteral("dev-1")};
    std::unique_ptr<ApiClient> m_api;
    FakePages m_pages;
    FakeAccount m_account;

    std::unique_ptr<PointsModel> newModel()
    {
        return std::make_unique<PointsModel>(*m_api, m_account, m_account, m_clientRig.texts);
    }

    // Replaces the server's handler, so a second call within a test changes the answer from then
    // on, as the failed-load test does. The body is captured by value because the handler outlives
    // this call. Every path gets the same answer.
    void serve(const QByteArray &body)
    {
        m_server.setHandler([body](const RecordedRequest &) { return HttpReply::json(body); });
    }

private Q_SLOTS:
    // The setting and the clock are in place before the client is built, and the server must be up
    // before init() asks for its base URL.
    void initTestCase()
    {
        BuildSettings::overrideValue(QStringLiteral("api_sign_salt"), QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddcc"));
        m_clientRig.clock = [] { return kNow; };
        QVERIFY(m_server.start());
        m_api = std::make_unique<ApiClient>(m_clientRig.device, m_clientRig.tunnel, m_clientRig.countries, m_clientRig.preferences,
                                            m_clientRig.analyticsService(), m_clientRig.sharedHosts, m_clientRig.sharedConfig, m_clientRig.sharedTexts,
                                            m_clientRig.extraCaCertificates, m_clientRig.clock, m_clientRig.timers, m_clientRig.secure,
                                            m_clientRig.sharedTelemetry);
    }

    // Qt Test runs this before each test function and each data row, so the exact counts compared
    // in the tests start afresh.
    void init()
    {
        m_clientRig.hosts.freshness().clear();
        m_clientRig.texts.setLanguage(QStringLiteral("en"));
        m_clientRig.hosts.setChosenHost(m_server.baseUrl(), true);
        m_clientRig.hosts.setCandidateHosts({m_server.baseUrl()});
        m_clientRig.hosts.setApiVersion(QStringLiteral("3"));
        m_clientRig.hosts.setApiMode(QStringLiteral("3"));
        m_server.clear();
        // A fresh fake starts its refresh and logout counters again but also drops the user and
        // the pages, so both are set again afterwards. The user must hold a value before its token
        // can be set through it.
        m_account = FakeAccount();
        m_account.user = User();
        m_account.user->token = QStringLiteral("tok-7");
        m_account.pages = &m_pages;
        m_pages.onScreen = true;
    }

    void checkInAndRedeemSendTheTokenThenRefresh_data()
    {
        QTest::addColumn<bool>("redeem");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("check-in") << false << QByteArray("/api/v3/user/checkin");
        QTest::newRow("redeem") << true << QByteArray("/api/v3/points/redeem");
    }
    void checkInAndRedeemSendTheTokenThenRefresh()
    {
        QFETCH(bool, redeem);
        QFETCH(QByteArray, path);
        serve(R"({"status":"ok","score":120})");
        auto model = newModel();
        const auto result =
            runTaskFor(redeem ? model->redeemPoints(QStringLiteral("points-7")) : model->checkIn());
        QVERIFY(result && result->ok);
        QCOMPARE(result->data.value("score").toInt(), 120);
        QCOMPARE(m_account.refreshes, 1);
        // The refresh is counted by the fake account and sends nothing here, so the only request
        // is the check-in or redemption itself, and lastRequest() is the one to inspect.
        QCOMPARE(m_server.requestCount(), 1);
        const RecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.path(), path);
        QCOMPARE(request.field("token"), QStringLiteral("tok-7"));
        if (redeem)
            QCOMPARE(request.field("pid"), QStringLiteral("points-7"));
    }

    // A refusal keeps the backend's reason for the page to tell apart, refreshes nothing, and a
    // dead token ends the session.
    void refusalsKeepTheBackendsReason_data()
    {
        // Each reason is put into the refusal and must come back unchanged in result->message.
        // Only "invalid token" also sets signedOut, which goes with exactly one device logout; the
        // other three leave the session alone.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("already checked in") << "already checkin" << false;
        QTest::newRow("no check-in for the plan") << "not access" << false;
        QTest::newRow("too few points") << "not enough score" << false;
        QTest::newRow("dead token") << "invalid token" << true;
    }
    void refusalsKeepTheBackendsReason()
    {
        QFETCH(QString, reason);
        QFETCH(bool, signedOut);
        serve(QStringLiteral(R"({"status":"fail","reason":"%1"})").arg(reason).toUtf8());
        auto model = newModel();
        const auto result = runTaskFor(model->checkIn());
        QVERIFY(result && !result->ok);
        QCOMPARE(result->message, reason);
        QCOMPARE(result->signedOut, signedOut);
        QCOMPARE(m_account.deviceLogouts, signedOut ? 1 : 0);
        QCOMPARE(m_account.refreshes, 0);
    }

    // The history comes newest first with the undated last, each entry normalised.
    void theHistoryIsReadAndSorted()
    {
        // The entries go in as undated, 1 April, 20 April and must come out as 20 April, 1 April,
        // undated, so keeping the input order would fail. They also cover three shapes of desc:
        // plain text, JSON with one name, and JSON with a name per language.
        serve(historyAnswer(QJsonArray{
            QJsonObject{{"type", "adjustment"}, {"desc", "bonus"}, {"points", 5}},
            QJsonObject{{"type", "referral"}, {"desc", R"({"name":"friend-1"})"}, {"points", 50},
                        {"created", "2026-04-01 10:00:00"}},
            QJsonObject{{"type", "redeem"}, {"desc", R"({"name":{"en":"7 days","cn":"7 天"}})"}, {"points", -100},
                        {"created", "2026-04-20 08:30:00"}}}));
        auto model = newModel();
        QSignalSpy changed(model.get(), &PointsModel::changed);
        QVERIFY(runTask(model->loadPointsHistory()));
        QVERIFY(!model->historyLoading());
        QVERIFY(changed.count() >= 2);
        QCOMPARE(m_server.lastRequest().field("token"), QStringLiteral("tok-7"));
        QCOMPARE(m_server.lastRequest().path(), QByteArray("/api/v3/user/points_history"));
        const QVariantList history = model->pointsHistory();
        QCOMPARE(history.size(), 3);
        QStringList items;
        for (const QVariant &entry : history)
            items << entry.toMap().value("activityItem").toString();
        QCOMPARE(items, (QStringList{"7 days", "friend-1", "bonus"}));
        QCOMPARE(history[0].toMap().value("activity").toString(), QStringLiteral("history_redeem"));
        QCOMPARE(history[0].toMap().value("points").toInt(), -100);
        // The created text names no zone and must be read as UTC. QDateTime compares moments, so
        // reading it as local time would fail on a machine with another offset.
        QCOMPARE(history[0].toMap().value("date").toDateTime(), QDateTime(QDate(2026, 4, 20), QTime(8, 30), Qt::UTC));
        QVERIFY(!history[2].toMap().contains("date"));
    }

    // A failed or refused load leaves the list and ends its loading state.
    void aFailedLoadKeepsTheList()
    {
        serve(historyAnswer(QJsonArray{QJsonObject{{"type", "referral"}, {"desc", "a"}, {"points", 1}}}));
        auto model = newModel();
        QVERIFY(runTask(model->loadPointsHistory()));
        QCOMPARE(model->pointsHistory().size(), 1);
        serve(R"({"status":"fail","reason":"server busy"})");
        // runTask() must succeed for a refused load too: the task ends normally, and the model
        // still holds the one entry from the first load.
        QVERIFY(runTask(model->loadPointsHistory()));
        QVERIFY(!model->historyLoading());
        QCOMPARE(model->pointsHistory().size(), 1);
        QCOMPARE(m_account.deviceLogouts, 0);
        // A dead token ends the session.
        serve(R"({"status":"fail","reason":"invalid token"})");
        QVERIFY(runTask(model->loadPointsHistory()));
        QCOMPARE(m_account.deviceLogouts, 1);
    }

    // An answer asked for before a sign-out is not shown after it; a second load while one runs
    // sends nothing.
    void anAnswerAfterASignOutIsDropped()
    {
        serve(historyAnswer(QJsonArray{QJsonObject{{"type", "referral"}, {"desc", "a"}, {"points", 1}}}));
        auto model = newModel();
        // A QCoro task runs from the call up to its first wait, so the loading flag is already set
        // here. Holding the task in a variable lets the test act before waiting for its answer.
        QCoro::Task<> first = model->loadPointsHistory();
        QVERIFY(model->historyLoading());
        QVERIFY(runTask(model->loadPointsHistory()));
        model->clearHistory();
        QVERIFY(runTask(std::move(first)));
        // One request in total shows that the second load sent nothing. The answer held one entry,
        // so the empty list below means it was discarded.
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(!model->historyLoading());
        QVERIFY(model->pointsHistory().isEmpty());
    }

    void entriesAreNormalised_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("activity");
        QTest::addColumn<QVariant>("item");  // invalid: no item
        const QString names = QStringLiteral(R"({"name":{"en":"7 days","cn":"7 天"}})");
        QTest::newRow("redeem in English") << QJsonObject{{"type", "redeem"}, {"desc", names}} << "en"
                                           << "history_redeem" << QVariant("7 days");
        // The map has no "zh_hans" key, and the cn text is expected, so a lookup that simply fell
        // back to English would fail here.
        QTest::newRow("redeem in a language the map lacks") << QJsonObject{{"type", "redeem"}, {"desc", names}}
                                                            << "zh_hans" << "history_redeem" << QVariant("7 天");
        QTest::newRow("sign-up") << QJsonObject{{"type", "referral"}, {"desc", R"({"name":"amber-lynx"})"}} << "en"
                                 << "history_user_signup" << QVariant("amber-lynx");
        QTest::newRow("adjustment, plain desc") << QJsonObject{{"type", "adjustment"}, {"desc", "refund"}} << "en"
                                                << "point_adjustment_desc" << QVariant("refund");
        // This desc parses and has a name, yet the type gives no item, while the same shape in the
        // sign-up row gives the name.
        QTest::newRow("purchase, JSON desc") << QJsonObject{{"type", "referee_buy"}, {"desc", R"({"name":"x"})"}}
                                             << "en" << "referee_buy_desc" << QVariant();
        QTest::newRow("unknown type") << QJsonObject{{"type", "lottery"}, {"desc", "won"}} << "en" << "not_applicable"
                                      << QVariant("won");
        // Text that starts like JSON but does not parse is dropped, not shown raw. A missing desc,
        // in the next row, still gives an item: the empty string.
        QTest::newRow("unreadable JSON") << QJsonObject{{"type", "referral"}, {"desc", "{broken"}} << "en"
                                         << "history_user_signup" << QVariant();
        QTest::newRow("no desc") << QJsonObject{{"type", "redeem"}} << "en" << "history_redeem" << QVariant("");
    }
    void entriesAreNormalised()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, lang);
        QFETCH(QString, activity);
        QFETCH(QVariant, item);
        entry.insert("points", 3);
        const QVariantMap out = normalizePointsHistoryEntry(entry, lang);
        QCOMPARE(out.value("activity").toString(), activity);
        // Tells a missing item from an empty one: QVariant("") is valid and requires the key,
        // QVariant() requires its absence. Reading the value alone would give empty text in both
        // cases.
        QCOMPARE(out.contains("activityItem"), item.isValid());
        if (item.isValid())
            QCOMPARE(out.value("activityItem").toString(), item.toString());
        QCOMPARE(out.value("points").toInt(), 3);
        QCOMPARE(out.value("type").toString(), entry.value("type").toString());
    }
};

VX_TEST_MAIN(TestPointsModel)
#include "tst_points_model.moc"
