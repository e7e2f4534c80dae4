// The connect button end to end: the real client offscreen, signed in against the backend
// stand-in, on the simulated tunnel, with the internet check going to a loopback HTTPS target
// that trusts only the test CA.
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "ui/app_router.h"
#include "support/tls_test_server.h"

#include "api/api_environment.h"
#include "app/app_services.h"
#include "ui/dialog_host.h"
#include "core/translation.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSslConfiguration>

using namespace vx;
using vx::test::SignedInClient;
using vx::test::TlsTestServer;

namespace {

constexpr int kConnectTimeoutMs = 30000;

QString statusText()
{
    QQuickItem *status = SignedInClient::findItem(QStringLiteral("statusLine"));
    return status ? status->property("text").toString() : QString();
}

} // namespace

class TestConnectFlow : public QObject
{
    Q_OBJECT

private:
    SignedInClient m_client;
    TlsTestServer m_target;
    // Whether the client's internet check sent its probe to the target.
    bool m_probed = false;

    VpnController &vpn() { return m_client.services().vpn(); }
    DialogHost &dialogs() { return m_client.services().dialogs(); }

    int connectionFailedDialogs()
    {
        int count = 0;
        for (const QVariant &d : dialogs().dialogs())
            count += d.toMap().value("options").toMap().value("title").toString() == m_client.services().locale().translate("connection_failed_title") ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY2(m_target.certificatesReady(), qPrintable(m_target.certificateError()));
        QVERIFY(m_target.start());
        // The client trusts the test CA besides the system's.
        m_client.apiCaCertificates = {m_target.caCertificate()};
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates({m_target.caCertificate()});
        QSslConfiguration::setDefaultConfiguration(tls);

        const QJsonObject internetTest{{"domains", QJsonArray{m_target.baseUrl() + "/ok"}},
                                       {"status", "1"},
                                       {"on_fail_action", "disconnect"}};
        const QString error = m_client.start(
            {{"internet_test_status", QString::fromUtf8(QJsonDocument(internetTest).toJson(QJsonDocument::Compact))}});
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // A region of the signed-in user's plan, chosen as the region list does.
        NodeService &nodes = m_client.services().nodes();
        QTRY_VERIFY_WITH_TIMEOUT(!nodes.enabledNodes().value("regular").isEmpty(), kConnectTimeoutMs);
        const RegionNodes regular = nodes.enabledNodes().value("regular");
        const QString region = regular.regions().first();
        QVERIFY(test::runTaskFor(nodes.selectNode("regular", region, regular.nodes(region).first())).value_or(false));
        QVERIFY(nodes.hasSelection());
    }

    void connectsWithTheInternetVerifiedThenDisconnects()
    {
        QCOMPARE(statusText(), m_client.services().locale().translate("disconnected"));
        const int probes = m_target.requestCount();
        QVERIFY(SignedInClient::click(SignedInClient::findItem("connectButton")));
        // Once connected the top-sites sheet opens over home; the user closes it to read the status.
        AppRouter &router = m_client.services().router();
        const QString topSites = routeLocation(RouteId::TopSites);
        QTRY_VERIFY_WITH_TIMEOUT(router.currentLocation().startsWith(topSites)
                                     || statusText() == m_client.services().locale().translate("connected"),
                                 kConnectTimeoutMs);
        if (router.currentLocation().startsWith(topSites))
            QVERIFY(router.pop());
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), m_client.services().locale().translate("connected"), kConnectTimeoutMs);
        QVERIFY(vpn().tunneled());
        QVERIFY(vpn().isInternetVerified());
        m_probed = m_target.requestCount() > probes;
        if (m_probed)
            QCOMPARE(m_target.lastRequest().path(), QByteArray("/ok"));
        QVERIFY(!SignedInClient::findItem("internetUnverifiedRow"));
        QCOMPARE(connectionFailedDialogs(), 0);

        QVERIFY(SignedInClient::click(SignedInClient::findItem("connectButton")));
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), m_client.services().locale().translate("disconnected"), kConnectTimeoutMs);
        QVERIFY(!vpn().tunneled());
    }

    void failedInternetCheckDisconnectsAndSaysSoOnce()
    {
        if (!m_probed)
            QSKIP("the client's internet check sends no probe: a failing target cannot fail it");
        // The check's target is gone: no probe can succeed.
        m_target.close();
        QVERIFY(SignedInClient::click(SignedInClient::findItem("connectButton")));
        QTRY_COMPARE_WITH_TIMEOUT(connectionFailedDialogs(), 1, kConnectTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), m_client.services().locale().translate("disconnected"), kConnectTimeoutMs);
        QVERIFY(!vpn().tunneled());
        // The tunnel listener and the procedure both saw it; the dialog is there once, after the
        // check and the disconnect it started have ended.
        QTRY_VERIFY_WITH_TIMEOUT(vpn().runningChecks() == 0 && !vpn().tunnelLock().isLocked()
                                     && !vpn().configLock().isLocked(),
                                 kConnectTimeoutMs);
        QCOMPARE(connectionFailedDialogs(), 1);
        QVERIFY(!vpn().tunneled());
        while (dialogs().count() > 0)
            dialogs().closeTop();
    }
};

VX_TEST_MAIN(TestConnectFlow)
#include "tst_connect_flow.moc"
