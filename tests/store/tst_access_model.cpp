#include "support/test_main.h"
#include "support/client_rig.h"
#include "core/app_statics.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/host_state.h"
#include "app/startup_seams.h"
#include "core/build_settings.h"
#include "core/remote_config.h"
#include "core/service_locator.h"
#include "store/access_model.h"
#include "support/recording_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace vx;
using namespace vx::test;

namespace {

const QDateTime kCreated(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

QString at(qint64 msAfterCreation)
{
    return kCreated.addMSecs(msAfterCreation).toString(Qt::ISODateWithMs);
}

QJsonObject order(const QString &oid, const QString &state, const QString &paytime, qint64 rmb = 0)
{
    QJsonObject map{{"oid", oid}, {"state", state}, {"name", "plan"}};
    if (!paytime.isEmpty())
        map.insert("paytime", paytime);
    map.insert("payamount", QString::fromUtf8(QJsonDocument(QJsonObject{{"rmb", rmb}}).toJson(QJsonDocument::Compact)));
    return map;
}

QByteArray answerWith(const QJsonArray &accesses)
{
    return QJsonDocument(QJsonObject{{"status", "ok"}, {"accesses", accesses}}).toJson(QJsonDocument::Compact);
}

QStringList oidsOf(const QList<Order> &orders)
{
    QStringList oids;
    for (const Order &o : orders)
        oids << o.oid.value_or(QStringLiteral("-"));
    return oids;
}

} // namespace

class TestAccessModel : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer m_server;
    std::optional<User> m_user;
    std::optional<bool> m_neverPurchased;
    std::optional<bool> m_isNewUser;
    int m_deviceLogouts = 0;

    void serve(const QByteArray &body) { m_server.setHandler([body](const RecordedRequest &) { return HttpReply::json(body); }); }

private Q_SLOTS:
    void initTestCase()
    {
        BuildSettings::overrideValue(QStringLiteral("api_sign_salt"), QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddcc"));
        setCurrentLanguage(QStringLiteral("en"));
        QVERIFY(m_server.start());
        static test::ClientRig clientRig(QStringLiteral("dev-1"));
        ServiceLocator::instance().registerSingleton<ApiClient>(clientRig.makeClient());
    }

    void init()
    {
        HostState::instance().setChosenHost(m_server.baseUrl(), true);
        HostState::instance().setCandidateHosts({m_server.baseUrl()});
        setApiVersion(QStringLiteral("3"));
        m_server.clear();
        m_user = User();
        m_user->token = QStringLiteral("tok-9");
        m_user->oid = QStringLiteral("o1");
        m_user->init = kCreated;
        m_neverPurchased.reset();
        m_isNewUser.reset();
        m_deviceLogouts = 0;
        resetStartupSeams();
        startupSeams().currentUser = [this] { return m_user; };
        startupSeams().setUserNeverPurchased = [this](bool v) { m_neverPurchased = v; };
        startupSeams().setIsNewUser = [this](bool v) { m_isNewUser = v; };
        startupSeams().isAccountValid = [] { return true; };
        startupSeams().logoutAfterDeviceLoggedOut = [this]() -> QCoro::Task<> {
            ++m_deviceLogouts;
            co_return;
        };
        AccessModel::instance().resetAccessModel();
    }

    void sendsTheTokenToTheAccessesPath()
    {
        serve(answerWith({}));
        QSignalSpy changed(&AccessModel::instance(), &AccessModel::changed);
        QCoro::waitFor(AccessModel::instance().refreshAccesses(QStringLiteral("tok-9")));
        QCOMPARE(m_server.requestCount(), 1);
        const RecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.path(), QByteArray("/api/v3/user/access/get"));
        QCOMPARE(request.jsonBody().value("token").toString(), QStringLiteral("tok-9"));
        QVERIFY(request.signatureValid());
        // An empty list still notifies and leaves the user facts alone.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m_neverPurchased.has_value());
        QVERIFY(!m_isNewUser.has_value());
    }

    void keepsAndSortsOrders_data()
    {
        QTest::addColumn<QJsonArray>("accesses");
        QTest::addColumn<bool>("withCreationTime");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<int>("neverPurchased");  // -1: untouched
        QTest::addColumn<int>("isNewUser");       // -1: untouched

        QTest::newRow("states kept, newest first, undated last")
            << QJsonArray{order("o1", "enable", at(5000), 100), order("o2", "disable", at(9000)),
                          order("o3", "expired", at(1000)), order("o4", "enable", at(90000)),
                          order("o5", "enable", {}), order("o6", "disable", at(1000))}
            << true << QStringList{"o4", "o1", "o5"} << QStringList{"o2", "o6"} << 0 << 0;
        QTest::newRow("own order paid 1.5 s after creation: new")
            << QJsonArray{order("o1", "enable", at(1500))} << true << QStringList{"o1"} << QStringList{} << 1 << 1;
        QTest::newRow("own order paid 2 s after creation: not new")
            << QJsonArray{order("o1", "enable", at(2000))} << true << QStringList{"o1"} << QStringList{} << 1 << 0;
        QTest::newRow("another order: not new")
            << QJsonArray{order("o9", "enable", at(0))} << true << QStringList{"o9"} << QStringList{} << 1 << 0;
        QTest::newRow("two orders: not new")
            << QJsonArray{order("o1", "enable", at(0)), order("o2", "disable", at(0))} << true
            << QStringList{"o1"} << QStringList{"o2"} << 1 << 0;
        QTest::newRow("no creation time: not new")
            << QJsonArray{order("o1", "enable", at(0))} << false << QStringList{"o1"} << QStringList{} << 1 << 0;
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
        if (!withCreationTime)
            m_user->init.reset();
        serve(answerWith(accesses));
        QCoro::waitFor(AccessModel::instance().refreshAccesses(QStringLiteral("tok-9")));
        QCOMPARE(oidsOf(AccessModel::instance().enabledOrders()), enabled);
        QCOMPARE(oidsOf(AccessModel::instance().disabledOrders()), disabled);
        QCOMPARE(m_neverPurchased.has_value() ? int(*m_neverPurchased) : -1, neverPurchased);
        QCOMPARE(m_isNewUser.has_value() ? int(*m_isNewUser) : -1, isNewUser);
        QVERIFY(!AccessModel::instance().isLoading());
    }

    void failureKeepsTheOrdersAndNotifies()
    {
        serve(answerWith({order("o1", "enable", at(0))}));
        QCoro::waitFor(AccessModel::instance().refreshAccesses(QStringLiteral("tok-9")));
        QCOMPARE(AccessModel::instance().enabledCount(), 1);

        m_server.setHandler([](const RecordedRequest &) { return HttpReply::json(R"({"status":"fail","reason":"busy"})"); });
        QSignalSpy changed(&AccessModel::instance(), &AccessModel::changed);
        QCoro::waitFor(AccessModel::instance().refreshAccesses(QStringLiteral("tok-9")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(AccessModel::instance().enabledCount(), 1);
        QVERIFY(!AccessModel::instance().isLoading());
        QCOMPARE(m_deviceLogouts, 0);
    }

    void deadTokenSignsOut()
    {
        m_server.setHandler([](const RecordedRequest &) {
            return HttpReply::json(R"({"status":"fail","reason":"invalid token"})");
        });
        QSignalSpy changed(&AccessModel::instance(), &AccessModel::changed);
        QCoro::waitFor(AccessModel::instance().refreshAccesses(QStringLiteral("tok-9")));
        QTRY_COMPARE(m_deviceLogouts, 1);
        QCOMPARE(changed.count(), 0);
    }

    void secondCallWhileLoadingIsDropped()
    {
        m_server.setHandler([](const RecordedRequest &) { return HttpReply::json(answerWith({})); });
        auto first = AccessModel::instance().refreshAccesses(QStringLiteral("a"));
        QVERIFY(AccessModel::instance().isLoading());
        QCoro::waitFor(AccessModel::instance().refreshAccesses(QStringLiteral("b")));
        QCoro::waitFor(std::move(first));
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().jsonBody().value("token").toString(), QStringLiteral("a"));
    }
};

VX_TEST_MAIN(TestAccessModel)
#include "tst_access_model.moc"
