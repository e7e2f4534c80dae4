/*
 * Drives an AccessModel through a real ApiClient against a local recording HTTP server, so a test
 * sees both the request that went out and what the model did with the answer. A test first sets
 * the server's answer, then runs one of the model's coroutines to its end with QCoro::waitFor, and
 * then checks the order lists, the returned result, the recorded request or the writes in the fake
 * account. The server, client and rig live for the whole run, while account, user and model are
 * set up anew before a test or data row. A server answer stays in force until the next one is set.
 */
#include "support/model_fakes.h"
#include "support/test_main.h"
#include "support/client_rig.h"
#include "core/app_statics.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/host_state.h"
#include "core/build_settings.h"
#include "core/remote_config.h"
#include "store/access_model.h"
#include "support/recording_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace vx;
using namespace vx::test;

namespace {

// The user's creation time, which pay times are measured from. It is fixed and in UTC, so the
// expected order and the new-user limit don't depend on the clock or time zone of the machine.
const QDateTime kCreated(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

// Keeps the milliseconds in the text, because the new-user rows depend on them: at(1500) gives
// 2026-03-01T08:00:01.500Z, which a format in whole seconds would turn into 1 s.
QString at(qint64 msAfterCreation)
{
    return kCreated.addMSecs(msAfterCreation).toString(Qt::ISODateWithMs);
}

// Builds one entry of the answer's list. The default amount of 0 makes an order that doesn't count
// as a purchase, so a row has to pass an amount to turn neverPurchased to false.
QJsonObject order(const QString &oid, const QString &state, const QString &paytime, qint64 rmb = 0)
{
    // An empty pay time leaves the key out altogether instead of sending an empty text; this is
    // how the undated order o5 is made.
    QJsonObject map{{"oid", oid}, {"state", state}, {"name", "plan"}};
    if (!paytime.isEmpty())
        map.insert("paytime", paytime);
    // The amount is JSON inside JSON: payamount is a text holding a map such as {"rmb":100}, not a
    // nested object, so the model has to parse it a second time.
    map.insert("payamount", QString::fromUtf8(QJsonDocument(QJsonObject{{"rmb", rmb}}).toJson(QJsonDocument::Compact)));
    return map;
}

// Wraps the entries in an answer with status ok. An empty array gives a valid answer without
// orders, which is a different case from a failed call.
QByteArray answerWith(const QJsonArray &accesses)
{
    return QJsonDocument(QJsonObject{{"status", "ok"}, {"accesses", accesses}}).toJson(QJsonDocument::Compact);
}

// Reduces orders to their ids in list order, so one comparison checks both which orders were kept
// and how they were sorted. An order without an id shows as "-" rather than dropping out, which
// keeps the count honest.
QStringList oidsOf(const QList<Order> &orders)
{
    QStringList oids;
    for (const Order &o : orders)
        oids << o.oid.value_or(QStringLiteral("-"));
    return oids;
}

} // namespace

// The order of the fields matters, as they are built from top to bottom and destroyed in reverse:
// the model comes last because it uses the client, the pages and the account, and so it goes
// first.
class TestAccessModel : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer m_server;
    test::ClientRig m_clientRig{QStringLiteral("dev-1")};
    std::unique_ptr<ApiClient> m_api;
    FakePages m_pages;
    FakeAccount m_account;
    // A shorthand for the user inside m_account, so it must be declared after it. It stays valid
    // when init() assigns a new FakeAccount, because the assignment changes the object in place
    // and doesn't move it.
    std::optional<User> &m_user = m_account.user;
    std::unique_ptr<AccessModel> m_model;

    // The last value the model wrote of a user fact; none when it wrote none.
    static std::optional<bool> lastOf(const QList<bool> &written)
    {
        return written.isEmpty() ? std::nullopt : std::optional<bool>(written.last());
    }

    // The handler captures the body by value, since it runs later, when the temporary passed by
    // the caller is gone. Every request gets this same answer, whatever its path.
    void serve(const QByteArray &body) { m_server.setHandler([body](const RecordedRequest &) { return HttpReply::json(body); }); }

private Q_SLOTS:
    // Runs once before all tests. The client built here is shared by them, so what differs between
    // tests has to be set in init().
    void initTestCase()
    {
        // Gives the signing a known salt before any request is made;
        // sendsTheTokenToTheAccessesPath() later checks a signature.
        BuildSettings::overrideValue(QStringLiteral("api_sign_salt"), QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddcc"));
        QVERIFY(m_server.start());
        m_api = std::make_unique<ApiClient>(m_clientRig.device, m_clientRig.tunnel, m_clientRig.countries, m_clientRig.preferences,
                                            m_clientRig.analyticsService(), m_clientRig.sharedHosts, m_clientRig.sharedConfig, m_clientRig.sharedTexts,
                                            m_clientRig.extraCaCertificates, m_clientRig.clock, m_clientRig.timers, m_clientRig.secure,
                                            m_clientRig.sharedTelemetry);
    }

    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the orders or the recorded writes of the one before it.
    void init()
    {
        // The local server is both the chosen host and the only candidate, which leaves the client
        // no other host to turn to. The version "3" is what puts v3 into the paths the tests
        // compare.
        m_clientRig.hosts.setChosenHost(m_server.baseUrl(), true);
        m_clientRig.hosts.setCandidateHosts({m_server.baseUrl()});
        m_clientRig.hosts.setApiVersion(QStringLiteral("3"));
        // Without this the request counts would include those of earlier tests, and the checks for
        // exactly one request would fail.
        m_server.clear();
        // Replaces the whole account, including its pages pointer and the lists of written facts,
        // so the pointer has to be set after this line.
        m_account = FakeAccount();
        m_account.pages = &m_pages;
        // Puts a user into the optional; the lines below need one to be there. The id o1 is the
        // user's own order, which the new-user rows compare with the orders in the answer.
        m_user = User();
        m_user->token = QStringLiteral("tok-9");
        m_user->oid = QStringLiteral("o1");
        m_user->init = kCreated;
        // A new model starts without orders and not loading. The account is passed twice because
        // it fills two of the constructor's parameters.
        m_model = std::make_unique<AccessModel>(*m_api, m_account, m_pages, m_account, m_clientRig.texts);
    }

    void sendsTheTokenToTheAccessesPath()
    {
        serve(answerWith({}));
        // The spy must exist before the refresh starts, as it counts only the signals sent after
        // its own creation.
        QSignalSpy changed(m_model.get(), &AccessModel::changed);
        QCoro::waitFor(m_model->refreshAccesses(QStringLiteral("tok-9")));
        QCOMPARE(m_server.requestCount(), 1);
        const RecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.path(), QByteArray("/api/v3/user/access/get"));
        QCOMPARE(request.jsonBody().value("token").toString(), QStringLiteral("tok-9"));
        QVERIFY(request.signatureValid());
        // An empty list still notifies and leaves the user facts alone.
        QCOMPARE(changed.count(), 1);
        QVERIFY(m_account.neverPurchased.isEmpty());
        QVERIFY(m_account.newUser.isEmpty());
    }

    // The columns neverPurchased and isNewUser hold three states as a number: 0 for false, 1 for
    // true and -1 when the model wrote nothing.
    void keepsAndSortsOrders_data()
    {
        QTest::addColumn<QJsonArray>("accesses");
        QTest::addColumn<bool>("withCreationTime");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<int>("neverPurchased");  // -1: untouched
        QTest::addColumn<int>("isNewUser");       // -1: untouched

        // The expired o3 is dropped. The enabled orders come out by pay time as o4 (90 s), o1 (5
        // s) and the undated o5, the disabled ones as o2 (9 s) and o6 (1 s). The 100 paid for o1
        // makes neverPurchased false.
        QTest::newRow("states kept, newest first, undated last")
            << QJsonArray{order("o1", "enable", at(5000), 100), order("o2", "disable", at(9000)),
                          order("o3", "expired", at(1000)), order("o4", "enable", at(90000)),
                          order("o5", "enable", {}), order("o6", "disable", at(1000))}
            << true << QStringList{"o4", "o1", "o5"} << QStringList{"o2", "o6"} << 0 << 0;
        // This row and the next fix the limit for a new user: the only order is the user's own,
        // and 1500 ms after creation still counts as new while exactly 2000 ms doesn't. The amount
        // is 0, so neverPurchased is true in both.
        QTest::newRow("own order paid 1.5 s after creation: new")
            << QJsonArray{order("o1", "enable", at(1500))} << true << QStringList{"o1"} << QStringList{} << 1 << 1;
        QTest::newRow("own order paid 2 s after creation: not new")
            << QJsonArray{order("o1", "enable", at(2000))} << true << QStringList{"o1"} << QStringList{} << 1 << 0;
        // Paid at the very moment of creation, so time can't be the reason here: o9 isn't the
        // user's o1, and that alone rules out a new user.
        QTest::newRow("another order: not new")
            << QJsonArray{order("o9", "enable", at(0))} << true << QStringList{"o9"} << QStringList{} << 1 << 0;
        // A disabled order counts too. The user's own order is enabled and paid in time, yet a
        // second kept order makes the user not new.
        QTest::newRow("two orders: not new")
            << QJsonArray{order("o1", "enable", at(0)), order("o2", "disable", at(0))} << true
            << QStringList{"o1"} << QStringList{"o2"} << 1 << 0;
        QTest::newRow("no creation time: not new")
            << QJsonArray{order("o1", "enable", at(0))} << false << QStringList{"o1"} << QStringList{} << 1 << 0;
        // Expired orders are removed before the facts are worked out. The 500 paid for o1
        // therefore doesn't make neverPurchased false; with no order left, neither fact is
        // written.
        QTest::newRow("only expired orders: facts untouched")
            << QJsonArray{order("o1", "expired", at(0), 500)} << true << QStringList{} << QStringList{} << -1 << -1;
    }

    void keepsAndSortsOrders()
    {
        QFETCH(QJsonArray, accesses);
        QFETCH(bool, withCreationTime);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        QFETCH(int, neverPurchased);
        QFETCH(int, isNewUser);
        // init() has given the user a creation time, so the row without one has to take it away
        // before the refresh.
        if (!withCreationTime)
            m_user->init.reset();
        serve(answerWith(accesses));
        QCoro::waitFor(m_model->refreshAccesses(QStringLiteral("tok-9")));
        QCOMPARE(oidsOf(m_model->enabledOrders()), enabled);
        QCOMPARE(oidsOf(m_model->disabledOrders()), disabled);
        // Only the last write counts, so the model may write a fact more than once during a
        // refresh as long as it ends on the right value.
        const std::optional<bool> neverPaid = lastOf(m_account.neverPurchased);
        const std::optional<bool> fresh = lastOf(m_account.newUser);
        QCOMPARE(neverPaid.has_value() ? int(*neverPaid) : -1, neverPurchased);
        QCOMPARE(fresh.has_value() ? int(*fresh) : -1, isNewUser);
        QVERIFY(!m_model->isLoading());
    }

    // A refusal for an ordinary reason must not empty the list: the first refresh loads one order,
    // the second fails, and the order has to be there still.
    void failureKeepsTheOrdersAndNotifies()
    {
        serve(answerWith({order("o1", "enable", at(0))}));
        QCoro::waitFor(m_model->refreshAccesses(QStringLiteral("tok-9")));
        QCOMPARE(m_model->enabledCount(), 1);

        m_server.setHandler([](const RecordedRequest &) { return HttpReply::json(R"({"status":"fail","reason":"busy"})"); });
        // Created after the first refresh, so the one signal counted below belongs to the failed
        // call. A failure does notify, so listeners learn that loading has ended.
        QSignalSpy changed(m_model.get(), &AccessModel::changed);
        QCoro::waitFor(m_model->refreshAccesses(QStringLiteral("tok-9")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_model->enabledCount(), 1);
        QVERIFY(!m_model->isLoading());
        QCOMPARE(m_account.deviceLogouts, 0);
    }

    // The reason "invalid token" is handled apart from other failures: it signs the device out and
    // sends no changed signal, while "busy" in the test above does the opposite.
    void deadTokenSignsOut()
    {
        m_server.setHandler([](const RecordedRequest &) {
            return HttpReply::json(R"({"status":"fail","reason":"invalid token"})");
        });
        QSignalSpy changed(m_model.get(), &AccessModel::changed);
        QCoro::waitFor(m_model->refreshAccesses(QStringLiteral("tok-9")));
        // Keeps the event loop running until the count is 1 or the time limit is reached, so the
        // sign-out may finish after the refresh has returned.
        QTRY_COMPARE(m_account.deviceLogouts, 1);
        QCOMPARE(changed.count(), 0);
    }

    void secondCallWhileLoadingIsDropped()
    {
        m_server.setHandler([](const RecordedRequest &) { return HttpReply::json(answerWith({})); });
        // A QCoro task starts at once and runs up to its first wait, so the model is already
        // loading when this call returns. The task is kept in a variable so that it can be awaited
        // later.
        auto first = m_model->refreshAccesses(QStringLiteral("a"));
        QVERIFY(m_model->isLoading());
        // This call ends while the first is still open and sends nothing. It is dropped, not
        // queued: the server sees one request, and that one carries token "a".
        QCoro::waitFor(m_model->refreshAccesses(QStringLiteral("b")));
        QCoro::waitFor(std::move(first));
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().jsonBody().value("token").toString(), QStringLiteral("a"));
    }

    // An empty expected state stands for no order or no upgrade.
    void orderStatus_data()
    {
        QTest::addColumn<bool>("includeUpgrade");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("orderState");   // empty: no order
        QTest::addColumn<QString>("upgradeState"); // empty: no upgrade
        // The state is sent as "Paying" and expected as "paying", so the model has to bring states
        // to lower case before callers compare them.
        const QByteArray orderOnly = R"({"status":"ok","access":{"oid":"o7","state":"Paying"}})";
        QTest::newRow("order only") << false << orderOnly << "paying" << "";
        // An explicit null for the upgrade is a normal answer meaning that none is pending, and
        // must not turn into an empty order.
        QTest::newRow("upgrade asked, none pending")
            << true << QByteArray(R"({"status":"ok","access":{"oid":"o7","state":"enable"},"upgrade_access":null})")
            << "enable" << "";
        QTest::newRow("order and upgrade")
            << true
            << QByteArray(R"({"status":"ok","access":{"oid":"o7","state":"enable"},"upgrade_access":{"oid":"o8","state":"paying"}})")
            << "enable" << "paying";
        // An access of the wrong type gives a result that is ok but has no order, so a caller has
        // to check the order as well as ok.
        QTest::newRow("access that is no map") << false << QByteArray(R"({"status":"ok","access":"o7"})") << "" << "";
    }

    void orderStatus()
    {
        QFETCH(bool, includeUpgrade);
        QFETCH(QByteArray, answer);
        QFETCH(QString, orderState);
        QFETCH(QString, upgradeState);
        serve(answer);
        const OrderStatus status =
            QCoro::waitFor(m_model->fetchOrderStatus(QStringLiteral("o7"), QStringLiteral("tok-9"), includeUpgrade));
        QVERIFY(status.ok);
        const QJsonObject body = m_server.lastRequest().jsonBody();
        QCOMPARE(m_server.lastRequest().path(), QByteArray("/api/v3/access/get"));
        QCOMPARE(body.value("oid").toString(), QStringLiteral("o7"));
        QCOMPARE(body.value("token").toString(), QStringLiteral("tok-9"));
        // The key is sent only when the upgrade was asked for; sending it with a false value would
        // fail here, because the check is on its presence.
        QCOMPARE(body.contains("include_upgrade_access"), includeUpgrade);
        QCOMPARE(status.order ? status.order->state.value_or(QString()) : QString(), orderState);
        QCOMPARE(status.upgrade ? status.upgrade->state.value_or(QString()) : QString(), upgradeState);
    }

    // The order calls report their failures to the caller, and a dead session ends it.
    void orderCallFailures_data()
    {
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("refusal") << QByteArray("not found") << false;
        QTest::newRow("dead session") << QByteArray("invalid token") << true;
    }

    // Runs three calls against the same refusal, since fetching a status, fetching a discount and
    // cancelling must report failures alike. None of them touches the model's own list, so changed
    // stays silent.
    void orderCallFailures()
    {
        QFETCH(QByteArray, reason);
        QFETCH(bool, signsOut);
        const QByteArray answer = QJsonDocument(QJsonObject{{"status", "fail"}, {"reason", QString::fromUtf8(reason)}})
                                      .toJson(QJsonDocument::Compact);
        serve(answer);
        QSignalSpy changed(m_model.get(), &AccessModel::changed);
        const OrderStatus status = QCoro::waitFor(m_model->fetchOrderStatus(QStringLiteral("o7"), QStringLiteral("tok-9")));
        const UpgradeDiscount discount = QCoro::waitFor(
            m_model->fetchUpgradeDiscount(QStringLiteral("o7"), 0, std::nullopt, QStringLiteral("tok-9")));
        const OrderCallResult cancelled =
            QCoro::waitFor(m_model->cancelUpgradePayment(QStringLiteral("o7"), QStringLiteral("tok-9")));
        // The three results have different types, so they are turned into the common
        // OrderCallResult to go through one loop.
        for (const OrderCallResult &result : {OrderCallResult(status), OrderCallResult(discount), cancelled}) {
            QVERIFY(!result.ok);
            QCOMPARE(result.signedOut, signsOut);
            QVERIFY(!result.message.isEmpty());
        }
        QVERIFY(!status.order);
        QCOMPARE(changed.count(), 0);
        // A dead session signs out once per call, hence 3. The wait is needed only here; for a
        // plain refusal nothing is expected to happen, so the count is compared at once.
        if (signsOut)
            QTRY_COMPARE(m_account.deviceLogouts, 3);
        else
            QCOMPARE(m_account.deviceLogouts, 0);
    }

    // The number of extra devices travels as text under "link", so 2 becomes "2". Zero devices and
    // a missing plan leave their keys out instead of sending "0" or an empty text.
    void upgradeDiscountSendsItsFields_data()
    {
        QTest::addColumn<qint64>("extraDevices");
        QTest::addColumn<QString>("pid");  // empty: none
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("extra devices and a plan")
            << qint64(2) << "year-1"
            << QJsonObject{{"upgrading_from_oid", "o7"}, {"token", "tok-9"}, {"pid", "year-1"}, {"link", "2"}};
        QTest::newRow("no extra devices, no plan")
            << qint64(0) << "" << QJsonObject{{"upgrading_from_oid", "o7"}, {"token", "tok-9"}};
    }

    void upgradeDiscountSendsItsFields()
    {
        QFETCH(qint64, extraDevices);
        QFETCH(QString, pid);
        QFETCH(QJsonObject, expected);
        serve(R"({"status":"ok","discount":{"rmb":500},"price":{"rmb":19900}})");
        const UpgradeDiscount discount = QCoro::waitFor(m_model->fetchUpgradeDiscount(
            QStringLiteral("o7"), extraDevices, pid.isEmpty() ? std::nullopt : std::optional<QString>(pid),
            QStringLiteral("tok-9")));
        QVERIFY(discount.ok);
        QCOMPARE(discount.data.value("discount").toObject().value("rmb").toInt(), 500);
        QCOMPARE(m_server.lastRequest().path(), QByteArray("/api/v3/pay/discount"));
        QJsonObject body = m_server.lastRequest().jsonBody();
        // Takes out the fields that go with requests in general, some of which change from run to
        // run, such as the timestamp and sign. What remains is compared as a whole, so an
        // unexpected extra field fails the test too.
        for (const char *common : {"app", "version", "lang", "platform", "device", "channel", "timestamp", "sign"})
            body.remove(common);
        QCOMPARE(body, expected);
    }

    // An answer with nothing but the status is enough for a cancelled payment to count as done; no
    // further data is required.
    void cancelNeedsOk()
    {
        serve(R"({"status":"ok"})");
        const OrderCallResult cancelled =
            QCoro::waitFor(m_model->cancelUpgradePayment(QStringLiteral("o7"), QStringLiteral("tok-9")));
        QVERIFY(cancelled.ok);
        QCOMPARE(m_server.lastRequest().path(), QByteArray("/api/v3/pay/cancel"));
        QCOMPARE(m_server.lastRequest().jsonBody().value("upgrading_from_oid").toString(), QStringLiteral("o7"));
    }
};

VX_TEST_MAIN(TestAccessModel)
#include "tst_access_model.moc"
