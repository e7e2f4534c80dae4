// A tap on a region of the nodes page, end to end: the real client offscreen, signed in against
// the backend stand-in, probes the region's node on a loopback node server, selects it, returns
// to the home page and shows it in the region panel; a region whose node does not answer says so
// and leaves no selection.
#include "support/node_tls_server.h"
#include "support/signed_in_client.h"
#include "support/test_main.h"

#include "ui/app_router.h"
#include "app/app_services.h"
#include "ui/dialog_host.h"
#include "core/translation.h"
#include "vpn/node_probe.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>

using namespace vx;
using vx::test::NodeTlsServer;
using vx::test::SignedInClient;

namespace {

constexpr int kPickTimeoutMs = 20000;

QJsonObject regularNode(const QString &id, const QString &region, const QString &port)
{
    return {{"type", "regular"}, {"id", id},           {"name", id},         {"host", "node1.test"},
            {"ip", "127.0.0.1"}, {"status_ip", "127.0.0.1"}, {"port", port}, {"region", region},
            {"provider", "standin"}, {"status", "online"}};
}

// The tile of the visible region list whose title is given.
QQuickItem *regionTile(const QString &title)
{
    QQuickItem *list = SignedInClient::findItem(QStringLiteral("regionList"));
    if (!list)
        return nullptr;
    QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *child : content ? content->childItems() : QList<QQuickItem *>{})
        if (child->objectName() == QLatin1String("regionTile") && child->property("title").toString() == title)
            return child;
    return nullptr;
}

} // namespace

class TestRegionPick : public QObject
{
    Q_OBJECT

private:
    SignedInClient m_client;
    std::unique_ptr<NodeTlsServer> m_node;
    QString m_closedPort;

    AppRouter &router() { return m_client.services().router(); }
    NodeService &nodes() { return m_client.services().nodes(); }
    DialogHost &dialogs() { return m_client.services().dialogs(); }
    QString topRoute() { return router().stack().last().page.name; }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const test::TestPki &pki = test::testPki();
        QVERIFY2(pki.isValid(), qPrintable(pki.error));
        m_node = std::make_unique<NodeTlsServer>(pki.nodeCert, pki.nodeKey);
        QVERIFY(m_node->listenLoopback());
        m_node->setJsonReply(R"({"t":"node1.test","delay":0})");
        {
            // A port nobody listens on.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            m_closedPort = QString::number(probe.serverPort());
        }
        const QJsonArray nodeList{regularNode("sg-answering", "sg_central", m_node->portText()),
                                  regularNode("jp-silent", "jp_tokyo", m_closedPort)};
        // The node server's certificate comes from the test CA.
        m_client.nodeProbeCaCertificates = {pki.ca};
        // The node's host is only known to the node server; the tunnel is told its loopback address.
        m_client.tunnel.resolve = [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("127.0.0.1");
        };
        const QString error = m_client.start({}, {{"nodes", nodeList}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(nodes().enabledNodes().value("regular").regions().size() == 2, kPickTimeoutMs);
    }

    void tapTestsTheRegion_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("selectedId");
        QTest::newRow("answering node") << "Singapore" << "sg-answering";
        QTest::newRow("no answering node") << "Japan Tokyo" << "";
    }
    void tapTestsTheRegion()
    {
        QFETCH(QString, title);
        QFETCH(QString, selectedId);
        const int probesBefore = m_node->connectionCount();
        router().pushNamed(QStringLiteral("nodes"), QVariantMap{{"type", "regular"}});
        QTRY_COMPARE(topRoute(), QString("nodes"));
        QTRY_VERIFY(regionTile(title));
        QVERIFY(SignedInClient::click(regionTile(title)));

        if (!selectedId.isEmpty()) {
            // Selected, and back on the page beneath the nodes page.
            QTRY_COMPARE_WITH_TIMEOUT(topRoute(), QString("home"), kPickTimeoutMs);
            QVERIFY(nodes().selection());
            QCOMPARE(nodes().selection()->type, QString("regular"));
            QCOMPARE(nodes().selection()->region, QString("sg_central"));
            QCOMPARE(nodes().selection()->selected->id, selectedId);
            QVERIFY(m_node->connectionCount() > probesBefore);
            QTRY_COMPARE(dialogs().count(), 0);
            QQuickItem *panelTitle = SignedInClient::findItem(QStringLiteral("regionTitle"));
            QVERIFY(panelTitle);
            QTRY_COMPARE(panelTitle->property("text").toString(), title);
        } else {
            const QString noServer = m_client.services().locale().translate(QStringLiteral("region_no_server"));
            QTRY_VERIFY_WITH_TIMEOUT(dialogs().count() == 1
                                         && dialogs().dialogs().last().toMap().value("options").toMap().value("title")
                                                == noServer,
                                     kPickTimeoutMs);
            QCOMPARE(topRoute(), QString("nodes"));
            QTRY_VERIFY(!nodes().selection());
            dialogs().closeTop();
            router().pop();
            QTRY_COMPARE(topRoute(), QString("home"));
        }
    }

    // By keys: Return on the home page's region panel opens the nodes page, Return on a region
    // picks it, and back on home the focus is on the panel again, not on the page's first control.
    void pickByKeysGivesTheFocusBackToThePanel()
    {
        router().go(QStringLiteral("/"));
        QTRY_COMPARE(topRoute(), QString("home"));
        QQuickWindow *window = SignedInClient::window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QQuickItem *panel = SignedInClient::waitForItem(QStringLiteral("regionPanelButton"));
        QVERIFY(panel);
        panel->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE(window->activeFocusItem(), panel);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(topRoute(), QString("nodes"));
        QQuickItem *tabs = SignedInClient::waitForItem(QStringLiteral("nodeTabs"));
        QVERIFY(tabs);
        // The answering region, on whichever tab lists it.
        for (int tab = 0; tab < tabs->property("count").toInt(); ++tab) {
            tabs->setProperty("currentIndex", tab);
            if (QTest::qWaitFor([] { return regionTile("Singapore") != nullptr; }, 2000))
                break;
        }
        QQuickItem *tile = regionTile("Singapore");
        QVERIFY(tile);
        tile->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE(window->activeFocusItem(), tile);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), QString("home"), kPickTimeoutMs);
        QTRY_COMPARE(dialogs().count(), 0);
        QTRY_VERIFY(window->activeFocusItem());
        QTRY_COMPARE(window->activeFocusItem()->objectName(), QString("regionPanelButton"));
    }
};

VX_TEST_MAIN(TestRegionPick)
#include "tst_region_pick.moc"
