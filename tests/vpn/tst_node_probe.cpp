/*
 * Runs NodeProbe against a TLS server on loopback and checks what it reports, what it writes into
 * the node and what it sends. startProbe builds a probe from the tunnel stub, the telemetry and
 * the current settings, then starts runProbe detached; that coroutine fills a shared ProbeRun,
 * which the test polls until done is set. init restores settings, telemetry and tunnel state
 * beforehand, so a test makes its changes to m_settings, m_tunneled or the node before it calls
 * startProbe. Telemetry records gather in m_reports and nodes pushed to the tunnel in m_pushed, so
 * a test can also check that nothing was reported or pushed.
 */
#include "support/loopback.h"
#include "support/node_tls_server.h"
#include "support/test_main.h"

#include "core/async.h"
#include "core/build_settings.h"
#include "core/telemetry.h"
#include "vpn/node_probe.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <limits>

using namespace vx;
using vx::test::NodeTlsServer;
using vx::test::testPki;

namespace {

// What one probe reported, filled in as it runs.
struct ProbeRun
{
    // Kept with the probe, which reports to it.
    std::shared_ptr<Telemetry> telemetry;
    // Declared after telemetry: members are destroyed in reverse order, so the probe goes before
    // the object it was given.
    std::unique_ptr<NodeProbe> probe;
    // Set as the last step of runProbe, so once it is true the result is final.
    bool done = false;
    NodeProbeResult result;
    QList<qint64> tested; // delays handed to the result callback
    QStringList failures; // errors handed to the error callback
};

// Takes run by value, so the coroutine frame shares ownership of the probe it is waiting on. A
// test that returns early on a failed check therefore does not destroy the probe in the middle of
// its work.
QCoro::Task<> runProbe(NodePtr node, std::shared_ptr<ProbeRun> run)
{
    // Named callbacks: GCC 12 destroys temporaries of a co_await operand twice.
    NodeTestedCallback onTested = [run](const NodePtr &, qint64 delay) { run->tested << delay; };
    NodeTestFailedCallback onFailed = [run](const QString &error) { run->failures << error; };
    // The node and the callbacks are moved in; the lambdas hold their own references to run, so
    // they stay valid however late they are called.
    run->result = co_await run->probe->testNodeLatency(std::move(node), std::move(onTested), true,
                                                       std::move(onFailed));
    run->done = true;
}

// The tunnel as the test sets it, keeping the nodes pushed to it.
class StubTunnel final : public ProbeTunnel
{
public:
    // Stands for the tunnel state; tests switch it through the alias m_tunneled.
    bool up = false;
    QList<NodePtr> pushed;
    bool tunneled() const override { return up; }
    // Finishes without suspending: the co_return makes it a coroutine although it has nothing to
    // wait for. The list keeps the pointer itself, so a test can check that the very same node
    // came through.
    QCoro::Task<> pushNodeServer(NodePtr node) override
    {
        pushed << node;
        co_return;
    }
};

// Sets ip and status_ip to the same address, so a test about the choice between the two must
// change one of them afterwards. The default host is the name that goodBody echoes; a test that
// passes another host gets a mismatch with that body.
NodePtr makeNode(const QString &ip, const QString &port, const QString &host = QStringLiteral("node1.test"))
{
    auto node = std::make_shared<Node>();
    node->name = QStringLiteral("Node One");
    node->host = host;
    node->ip = ip;
    node->status_ip = ip;
    node->port = port;
    return node;
}

// Builds a reply body that echoes the default host. The extra text is pasted in before the closing
// brace and must bring its own leading comma: ",\"delay\":7" gives {"t":"node1.test","delay":7}.
QByteArray goodBody(const QByteArray &extra = {})
{
    return QByteArrayLiteral("{\"t\":\"node1.test\"") + extra + '}';
}

} // namespace

class TestNodeProbe : public QObject
{
    Q_OBJECT

private:
    // Filled by the connection made in init, one entry for each record the telemetry emits.
    QList<QVariantMap> m_reports;
    // The records of this test's probes go to m_reports.
    std::shared_ptr<Telemetry> m_telemetry;
    StubTunnel m_tunnel;
    // Short names for the stub's fields. They are bound while the test object is constructed, so
    // m_tunnel has to be declared above them.
    QList<NodePtr> &m_pushed = m_tunnel.pushed;
    bool &m_tunneled = m_tunnel.up;
    NodeProbeSettings m_settings;

    // A probe with the settings of the moment.
    std::shared_ptr<ProbeRun> startProbe(const NodePtr &node)
    {
        // The run is shared between the returned pointer, the coroutine and both callbacks.
        // Telemetry is stored before the probe is built on it, and the probe before the coroutine
        // uses it.
        auto run = std::make_shared<ProbeRun>();
        run->telemetry = m_telemetry;
        run->probe = std::make_unique<NodeProbe>(m_tunnel, *m_telemetry, m_settings);
        // Detached, so the call returns at the first suspension. The caller has to let the event
        // loop turn, as QTRY_VERIFY does, before it looks at the result.
        startDetached(runProbe(node, run));
        return run;
    }

    // Returns a server that is already listening, so its address and port can go straight into
    // makeNode. The reply can still be set afterwards, because no client knows the port yet.
    std::unique_ptr<NodeTlsServer> server(const QSslCertificate &cert, const QSslKey &key)
    {
        auto s = std::make_unique<NodeTlsServer>(cert, key);
        // Ends the process on failure, because the QVERIFY macros return without a value and
        // cannot be used in a function that returns one.
        if (!s->listenLoopback())
            qFatal("cannot listen on loopback");
        return s;
    }

    std::unique_ptr<NodeTlsServer> goodServer() { return server(testPki().nodeCert, testPki().nodeKey); }

private Q_SLOTS:
    // Runs once before the tests. If it fails, Qt Test skips the test functions, which spares a
    // handshake error in each of them when the certificates could not be made.
    void initTestCase()
    {
        if (!testPki().isValid())
            QFAIL(qPrintable(testPki().error));
    }

    // Runs before each test function and again before each data row, so a row never sees the
    // settings or records of the row before it.
    void init()
    {
        m_reports.clear();
        m_pushed.clear();
        m_tunneled = false;
        // A new object for each test, so event switches changed through setLogEvents do not carry
        // over to the next one.
        m_telemetry = std::make_shared<Telemetry>();
        connect(m_telemetry.get(), &Telemetry::recorded, this, [this](const QVariantMap &record) { m_reports << record; });
        NodeProbeSettings &env = m_settings;
        // Starts from the defaults, which also drops a custom isAddressUnavailable left by an
        // earlier test.
        env = NodeProbeSettings{};
        // Without this authority the handshake with the test server fails, as the row "test CA not
        // trusted" shows.
        env.extraCaCertificates = {testPki().ca};
        // Each step may take 3 s, while QTRY_VERIFY waits 5 s by default. A single hanging step
        // thus ends as a probe failure with a readable error instead of a bare test timeout.
        env.connectTimeout = std::chrono::milliseconds(3000);
        env.handshakeTimeout = std::chrono::milliseconds(3000);
        env.readTimeout = std::chrono::milliseconds(3000);
    }

    // The full path of a good reply: the node takes over the settings, the result callback gets
    // the delay once and the error callback stays silent.
    void goodReplyUpdatesNode()
    {
        auto srv = goodServer();
        srv->setJsonReply(goodBody(",\"delay\":0,\"tls_mode\":\"2\",\"dns_protocol\":\"doh\",\"ip6\":\"true\""));
        const NodePtr node = makeNode(srv->address(), srv->portText());
        // Taken before the probe starts, as the lower bound for the time stamp it leaves in
        // node->ms.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();

        auto run = startProbe(node);
        QTRY_VERIFY(run->done);

        QVERIFY(run->result.succeeded());
        QCOMPARE(run->result.delay, 0);
        QCOMPARE(run->tested, QList<qint64>{0});
        QVERIFY(run->failures.isEmpty());
        QCOMPARE(node->tls_mode, QString("2"));
        QCOMPARE(node->dns_protocol, QString("doh"));
        QVERIFY(node->ipv6_enable);
        QVERIFY(node->ms && *node->ms >= before);
        // Compares the request byte for byte, so a changed header, a different header order or a
        // second request fails the test.
        QCOMPARE(srv->requests(),
                 QList<QByteArray>{"GET /system/state?t=node1.test HTTP/1.1\r\nHost: node1.test\r\n"
                                   "Connection: close\r\n\r\n"});
        QVERIFY(m_reports.isEmpty());
    }

    // Rows that count as valid name the tls_mode the node must end with. The others expect "old",
    // the value replies() puts there first, which proves that a rejected reply leaves the field
    // alone.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<QVariant>("tlsMode"); // invalid: none

        const QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        // Numbers may arrive as text, and the fraction is cut off rather than rounded: "1500.9"
        // gives 1500, not 1501.
        QTest::newRow("fractional delay") << head + goodBody(",\"delay\":\"1500.9\",\"tls_mode\":\"1\"")
                                          << true << qint64(1500) << QVariant("1");
        QTest::newRow("number tls mode as text") << head + goodBody(",\"delay\":20,\"tls_mode\":3")
                                                 << true << qint64(20) << QVariant("3");
        // A valid reply without the field resets tls_mode to null instead of keeping "old"; a
        // missing delay counts as zero.
        QTest::newRow("missing tls mode clears it") << head + goodBody() << true << qint64(0) << QVariant();
        QTest::newRow("bad delay is zero") << head + goodBody(",\"delay\":\"soon\"") << true << qint64(0) << QVariant();
        // The value is valid JSON but far outside qint64, so it must be caught before any
        // conversion to an integer.
        QTest::newRow("huge delay is zero") << head + goodBody(",\"delay\":1e300") << true << qint64(0) << QVariant();
        // One below the smallest qint64, -9223372036854775808, to test the exact edge of the
        // range.
        QTest::newRow("delay beyond the integers is zero")
            << head + goodBody(",\"delay\":\"-9223372036854775809\"") << true << qint64(0) << QVariant();
        // The garbage after the second blank line would break the JSON if it were parsed with the
        // body.
        QTest::newRow("second blank line ends the body")
            << head + goodBody() + "\r\n\r\ntrailing garbage" << true << qint64(0) << QVariant();
        QTest::newRow("echo of another host") << head + "{\"t\":\"node2.test\",\"delay\":0}" << false << qint64(0)
                                              << QVariant("old");
        // The echo is compared case-sensitively, although host names themselves ignore case.
        QTest::newRow("echo differs in case") << head + "{\"t\":\"NODE1.test\"}" << false << qint64(0) << QVariant("old");
        // Without a blank line there is no boundary between header and body, so there is no body
        // to read.
        QTest::newRow("no blank line") << QByteArray("HTTP/1.1 200 OK\r\n") << false << qint64(0) << QVariant("old");
        QTest::newRow("body not json") << head + "node1.test" << false << qint64(0) << QVariant("old");
        // Well-formed JSON that even contains the host, but not as an object with a "t" member.
        QTest::newRow("body a json list") << head + "[\"node1.test\"]" << false << qint64(0) << QVariant("old");
    }

    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, valid);
        QFETCH(qint64, delay);
        QFETCH(QVariant, tlsMode);

        auto srv = goodServer();
        srv->setReply(reply);
        const NodePtr node = makeNode(srv->address(), srv->portText());
        // A marker that tells the three outcomes apart: replaced by the reply, cleared to null, or
        // left untouched.
        node->tls_mode = QStringLiteral("old");

        auto run = startProbe(node);
        QTRY_VERIFY(run->done);

        QCOMPARE(run->result.succeeded(), valid);
        // Turns the optional into a QVariant, so null becomes an invalid variant and matches the
        // rows that expect none.
        QCOMPARE(node->tls_mode ? QVariant(*node->tls_mode) : QVariant(), tlsMode);
        if (valid) {
            QCOMPARE(run->tested, QList<qint64>{delay});
        } else {
            // Every rejected row ends in the same text, whether the echo, the header or the JSON
            // was wrong.
            QCOMPARE(run->result.error, QString("server down"));
            QCOMPARE(run->failures, QStringList{"server down"});
            QVERIFY(run->tested.isEmpty());
        }
    }

    // Covers a node whose stamp is already the largest qint64. Adding one to it would overflow, so
    // the probe is expected to fall back to the current time.
    void stampAtTheEndOfTheRangeStartsAfresh()
    {
        auto srv = goodServer();
        srv->setJsonReply(goodBody());
        const NodePtr node = makeNode(srv->address(), srv->portText());
        node->ms = std::numeric_limits<qint64>::max();
        const qint64 before = QDateTime::currentMSecsSinceEpoch();

        auto run = startProbe(node);
        QTRY_VERIFY(run->done);

        QVERIFY(run->result.succeeded());
        // Bounded on both sides by the clock, so neither the old maximum nor a wrapped negative
        // value passes.
        QVERIFY(node->ms && *node->ms >= before && *node->ms <= QDateTime::currentMSecsSinceEpoch());
    }

    void serverDownIsNotRetriedAndReported()
    {
        auto srv = goodServer();
        // The connection and the handshake succeed, but the echo names another host; this is the
        // failure that must not lead to a second attempt.
        srv->setJsonReply("{\"t\":\"node2.test\"}");
        const NodePtr node = makeNode(QStringLiteral("127.0.0.2"), srv->portText());
        node->status_ip = srv->address();
        // A node without a name appears as "null" in the report message.
        node->name.reset();
        m_tunneled = true; // status_ip differs from ip: other failures would be retried

        auto run = startProbe(node);
        QTRY_VERIFY(run->done);

        QCOMPARE(run->result.outcome, NodeProbeOutcome::Failed);
        QCOMPARE(srv->connectionCount(), 1);
        QCOMPARE(run->failures, QStringList{"server down"});
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports[0].value("message").toString(), QString("Node Failed: null"));
        QCOMPARE(m_reports[0].value("node_error").toString(), QString("server down"));
        QCOMPARE(m_reports[0].value("host").toString(), QString("node1.test"));
        // Pins the number of fields in the record, so adding or removing one means changing this
        // count too.
        QCOMPARE(m_reports[0].size(), 18);
    }

    void reportFollowsItsSwitch()
    {
        // Turns off the telemetry record for this event. The error callback must still run, since
        // it does not depend on the switch.
        m_telemetry->setLogEvents({{"node_error_single", false}});
        auto srv = goodServer();
        srv->setJsonReply("{\"t\":\"node2.test\"}");
        auto run = startProbe(makeNode(srv->address(), srv->portText()));
        QTRY_VERIFY(run->done);
        QCOMPARE(run->failures, QStringList{"server down"});
        QVERIFY(m_reports.isEmpty());
    }

    // The column "which" picks the certificate: 0 is the untrusted one, 1 the one for another
    // name, and 2 the good one, which fails here because the test authority is taken away.
    void badCertificates_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("trustTestCa");
        QTest::newRow("signed by an unknown CA") << 0 << true;
        QTest::newRow("issued for another name") << 1 << true;
        QTest::newRow("test CA not trusted") << 2 << false;
    }

    void badCertificates()
    {
        QFETCH(int, which);
        QFETCH(bool, trustTestCa);
        const auto &pki = testPki();
        auto srv = which == 0   ? server(pki.untrustedCert, pki.untrustedKey)
                   : which == 1 ? server(pki.otherNameCert, pki.otherNameKey)
                                : goodServer();
        srv->setJsonReply(goodBody());
        // Must happen before startProbe, which hands the settings to the probe.
        if (!trustTestCa)
            m_settings.extraCaCertificates.clear();
        const NodePtr node = makeNode(srv->address(), srv->portText());

        auto run = startProbe(node);
        QTRY_VERIFY(run->done);

        QCOMPARE(run->result.outcome, NodeProbeOutcome::Failed);
        // Checks just the start of the text, because the three rows fail the handshake for
        // different reasons.
        QVERIFY2(run->result.error.startsWith("TLS handshake failed"), qPrintable(run->result.error));
        QVERIFY(run->tested.isEmpty());
        QCOMPARE(run->failures.size(), 1);
        QVERIFY(srv->requests().isEmpty()); // nothing was sent to the impostor
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports[0].value("message").toString(), QString("Node Failed: Node One"));
    }

    // The build setting names the file of the authorities the probe trusts besides the system's.
    void configuredAuthorities_data()
    {
        QTest::addColumn<QByteArray>("fileContent"); // empty: the setting names no file
        QTest::addColumn<bool>("trusted");
        QTest::newRow("the test CA") << testPki().ca.toPem() << true;
        QTest::newRow("no file named") << QByteArray() << false;
        QTest::newRow("a file without a certificate") << QByteArray("not a certificate\n") << false;
    }

    void configuredAuthorities()
    {
        QFETCH(QByteArray, fileContent);
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        QString path;
        if (!fileContent.isEmpty()) {
            path = dir.filePath(QStringLiteral("ca.pem"));
            // The block closes the file when it ends, which flushes the content to disk before
            // configuredNodeProbeCaCertificates reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(fileContent) == fileContent.size());
        }
        // Set up before the override, so the real settings come back even when a check below
        // returns early.
        const auto restore = qScopeGuard([] { BuildSettings::reload(); });
        BuildSettings::overrideValue(QString::fromLatin1(nodeProbeCaFileSetting), path);
        // Replaces the list from init, so the test authority is trusted here just when it was read
        // from the configured file.
        m_settings.extraCaCertificates = configuredNodeProbeCaCertificates();
        auto srv = goodServer();
        srv->setJsonReply(goodBody());

        auto run = startProbe(makeNode(srv->address(), srv->portText()));
        QTRY_VERIFY(run->done);

        QCOMPARE(run->result.succeeded(), trusted);
        if (!trusted)
            QVERIFY2(run->result.error.startsWith("TLS handshake failed"), qPrintable(run->result.error));
    }

    // The server takes the request and never answers. The single recorded request shows that the
    // handshake passed and that it was the wait for the reply which ran out.
    void silentServerTimesOut()
    {
        m_settings.readTimeout = std::chrono::milliseconds(300);
        auto srv = goodServer();
        srv->setBehaviour(NodeTlsServer::Behaviour::Silent);
        auto run = startProbe(makeNode(srv->address(), srv->portText()));
        QTRY_VERIFY(run->done);
        QCOMPARE(run->result.outcome, NodeProbeOutcome::Failed);
        QCOMPARE(run->result.error, QString("reading the reply timed out"));
        QCOMPARE(srv->requests().size(), 1);
        QCOMPARE(run->failures.size(), 1);
    }

    // Lowers the handshake limit alone, so the 300 ms can only end the wait for the TLS answer and
    // not the connecting before it.
    void silentHandshakeTimesOut()
    {
        m_settings.handshakeTimeout = std::chrono::milliseconds(300);
        QTcpServer plain; // accepts TCP, never speaks TLS
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        auto run = startProbe(makeNode(QStringLiteral("127.0.0.1"), QString::number(plain.serverPort())));
        QTRY_VERIFY(run->done);
        QCOMPARE(run->result.outcome, NodeProbeOutcome::Failed);
        QCOMPARE(run->result.error, QString("TLS handshake timed out"));
    }

    void replyNotUtf8Fails()
    {
        auto srv = goodServer();
        // The bytes 0xFF and 0xFE never occur in UTF-8. The rest of the body is good, so the
        // encoding alone decides, and the old tls_mode must survive.
        srv->setJsonReply(goodBody(",\"tls_mode\":\"\xff\xfe\""));
        const NodePtr node = makeNode(srv->address(), srv->portText());
        node->tls_mode = QStringLiteral("old");
        auto run = startProbe(node);
        QTRY_VERIFY(run->done);
        QCOMPARE(run->result.outcome, NodeProbeOutcome::Failed);
        QCOMPARE(run->failures, QStringList{"reply is not UTF-8 text"});
        QCOMPARE(node->tls_mode, QString("old"));
    }

    void oversizedReplyIsRefused()
    {
        auto srv = goodServer();
        // The padding alone is 70 * 1024 = 71680 bytes, which takes an otherwise valid reply over
        // the probe's limit.
        srv->setJsonReply(goodBody(",\"pad\":\"" + QByteArray(70 * 1024, 'x') + "\""));
        auto run = startProbe(makeNode(srv->address(), srv->portText()));
        QTRY_VERIFY(run->done);
        QCOMPARE(run->result.outcome, NodeProbeOutcome::Failed);
        QCOMPARE(run->result.error, QString("reply too large"));
        QVERIFY(run->tested.isEmpty());
    }

    // The host goes unescaped into the request line and the Host header, so these names would
    // change the meaning of the request: a line break adds a header, a space ends the target and
    // "&" starts another parameter.
    void refusedHostNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("header injection") << QStringLiteral("node1.test\r\nX-Evil: 1");
        QTest::newRow("space") << QStringLiteral("node1.test HTTP/1.0");
        QTest::newRow("path") << QStringLiteral("node1.test/admin");
        QTest::newRow("query") << QStringLiteral("node1.test&t=x");
        QTest::newRow("non-ascii") << QStringLiteral("n\u00F6de.test");
        QTest::newRow("empty") << QString();
        // One character over 253, the longest host name DNS allows in text form.
        QTest::newRow("too long") << QString(254, QLatin1Char('a'));
    }

    void refusedHostNames()
    {
        QFETCH(QString, host);
        auto srv = goodServer();
        srv->setJsonReply(goodBody());
        const NodePtr node = makeNode(srv->address(), srv->portText(), host);
        // An arbitrary stamp that a started probe would overwrite; it is checked again at the end.
        node->ms = 5;

        auto run = startProbe(node);
        QTRY_VERIFY(run->done);

        QCOMPARE(run->result.outcome, NodeProbeOutcome::Failed);
        QCOMPARE(run->failures, QStringList{"invalid node host"});
        QCOMPARE(node->ms, qint64(5)); // a refused probe supersedes nothing
        QCOMPARE(srv->connectionCount(), 0);
    }

    // Two probes of one node overlap, and the later one wins. The earlier one ends as Cancelled,
    // an outcome apart from Failed: no callback, no retry and no report.
    void supersededProbeIsCancelled()
    {
        auto srv = goodServer();
        srv->setJsonReply(goodBody(",\"delay\":7"));
        const NodePtr node = makeNode(srv->address(), srv->portText());
        m_tunneled = true;
        node->status_ip = srv->address();
        node->ip = QStringLiteral("127.0.0.2"); // a retry would be allowed by the path rule

        auto first = startProbe(node); // suspended while connecting
        // No event loop runs between the two starts, so the first probe cannot finish before the
        // second takes over.
        auto second = startProbe(node);
        QTRY_VERIFY(first->done && second->done);

        QCOMPARE(first->result.outcome, NodeProbeOutcome::Cancelled);
        QCOMPARE(first->result.error, QString("Speed test cancelled"));
        QVERIFY(first->failures.isEmpty()); // no failure to clear a selection with
        QVERIFY(first->tested.isEmpty());
        QVERIFY(second->result.succeeded());
        QCOMPARE(second->tested, QList<qint64>{7});
        QCOMPARE(srv->requests().size(), 1); // the cancelled probe was not retried
        QVERIFY(m_reports.isEmpty());
    }

    // With the tunnel up the probe begins at status_ip. That attempt fails and the one at ip
    // succeeds, so the caller sees a plain success with no error from the first try.
    void tunnelUpProbesStatusIpThenIp()
    {
        auto srv = goodServer();
        srv->setJsonReply(goodBody());
        const NodePtr node = makeNode(srv->address(), srv->portText());
        node->status_ip = QStringLiteral("127.0.0.2"); // nothing listens there
        m_tunneled = true;

        auto run = startProbe(node);
        QTRY_VERIFY(run->done);

        QVERIFY(run->result.succeeded());
        QVERIFY(run->failures.isEmpty());
        // The one connection is the second attempt, as the first went to an address this server
        // does not listen on.
        QCOMPARE(srv->connectionCount(), 1);
        QVERIFY(m_pushed.isEmpty());
    }

    // With the tunnel down the dead status_ip must not matter, because the probe goes to ip.
    void tunnelDownProbesIp()
    {
        auto srv = goodServer();
        srv->setJsonReply(goodBody());
        const NodePtr node = makeNode(srv->address(), srv->portText());
        node->status_ip = QStringLiteral("127.0.0.2");

        auto run = startProbe(node);
        QTRY_VERIFY(run->done);
        QVERIFY(run->result.succeeded());
    }

    // Both addresses are dead, so the probe fails twice, yet the caller gets a single error and
    // telemetry a single record.
    void retryHappensOnce()
    {
        const NodePtr node = makeNode(QStringLiteral("127.0.0.1"), QString::number(vx::test::closedLoopbackPort()));
        node->status_ip = QStringLiteral("127.0.0.2");
        m_tunneled = true;

        auto run = startProbe(node);
        QTRY_VERIFY(run->done);

        QCOMPARE(run->result.outcome, NodeProbeOutcome::Failed);
        QCOMPARE(run->failures.size(), 1);
        QVERIFY2(run->failures[0].startsWith("connection failed"), qPrintable(run->failures[0]));
        QCOMPARE(m_reports.size(), 1);
    }

    void unavailableAddressPushesNodeToTunnel()
    {
        // Counts a refused connection as an unavailable address, since a closed port is easy to
        // arrange on loopback while an unreachable address is not.
        m_settings.isAddressUnavailable = [](QAbstractSocket::SocketError error) {
            return error == QAbstractSocket::ConnectionRefusedError;
        };
        const NodePtr node = makeNode(QStringLiteral("127.0.0.1"), QString::number(vx::test::closedLoopbackPort()));

        auto run = startProbe(node);
        QTRY_VERIFY(run->done);

        QCOMPARE(m_pushed.size(), 1); // once: the retry does not push again
        QCOMPARE(m_pushed[0], node);
        QCOMPARE(run->result.outcome, NodeProbeOutcome::Failed);
        QCOMPARE(run->failures.size(), 1);
    }

    // Covers a port that is absent, one that is not a number, and 70000, which is above the
    // largest TCP port, 65535.
    void badPortFails_data()
    {
        QTest::addColumn<QVariant>("port");
        QTest::newRow("missing") << QVariant();
        QTest::newRow("word") << QVariant("https");
        QTest::newRow("out of range") << QVariant("70000");
    }

    void badPortFails()
    {
        QFETCH(QVariant, port);
        const NodePtr node = makeNode(QStringLiteral("127.0.0.1"), QString());
        // makeNode always sets a port, so it is overwritten here: an invalid variant becomes
        // nullopt, other rows become text.
        node->port = port.isValid() ? std::optional<QString>(port.toString()) : std::nullopt;
        auto run = startProbe(node);
        QTRY_VERIFY(run->done);
        QCOMPARE(run->failures, QStringList{"invalid node port"});
    }
};

// The moc file is included at the end because the Q_OBJECT class is defined in this source file;
// without it the meta-object code would be missing at link time.
VX_TEST_MAIN(TestNodeProbe)
#include "tst_node_probe.moc"
