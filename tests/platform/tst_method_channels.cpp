/*
 * Drives the simulated tunnel, the recording wrapper and the local socket client through the same
 * invokeMethod() call, then checks which of them the factory picks. Calls that may fail go through
 * callInto(), which turns the result or exception into an Outcome that the test polls while the
 * event loop runs. For the socket client, FakeService plays the other end in the same thread and
 * event loop, reading one JSON object per line and choosing its answer by method name. Waiting
 * must therefore keep the event loop running, or neither side gets on.
 */
#include "support/test_main.h"

#include "core/async.h"
#include "core/logging.h"
#include "platform/local_socket_channel.h"
#include "platform/recording_channel.h"
#include "platform/simulated_tunnel.h"
#include "platform/vpn_channel_factory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace vx;

namespace {

// Result of one call, written by callInto(). An empty error after done means success.
struct Outcome
{
    bool done = false;
    QVariant value;
    QString error; // "platform:<code>:<message>", "timeout", "unavailable", "protocol"
};

// The method and arguments are taken by value because the coroutine can outlive the caller's
// temporaries. The channel and the Outcome are plain pointers, so both must stay alive until done
// is set.
QCoro::Task<> callInto(MethodChannel *channel, QString method, QVariantMap args, Outcome *out)
{
    try {
        out->value = co_await channel->invokeMethod(method, args);
    } catch (const PlatformError &e) {
        out->error = QStringLiteral("platform:") + e.code() + QLatin1Char(':') + e.message();
    } catch (const ChannelError &e) {
        switch (e.kind()) {
        case ChannelError::Kind::Timeout: out->error = QStringLiteral("timeout"); break;
        case ChannelError::Kind::Unavailable: out->error = QStringLiteral("unavailable"); break;
        case ChannelError::Kind::Protocol: out->error = QStringLiteral("protocol"); break;
        }
    }
    // Set last, so whoever sees done also sees the final value or error. An exception of another
    // type would skip this line and leave the test waiting until its time limit.
    out->done = true;
}

// A tunnel service stand-in: answers by method name.
//   "echo" -> result = args; "fail" -> error; "silent" -> nothing;
//   "garbage" -> an unreadable line; "late" -> answers only when the next request comes;
//   "raw:<line>" -> that line as the answer.
class FakeService : public QObject
{
public:
    // A test checks the listening field afterwards, since a constructor has no result to return.
    // With privateSocket false the socket is opened to other users, for tests of the client's
    // refusal.
    explicit FakeService(const QString &path, bool privateSocket = true)
    {
        // A socket file left by an earlier run would make listen() fail, so it is removed first.
        // The access options must also be set before listen() to take effect.
        QLocalServer::removeServer(path);
        server.setSocketOptions(privateSocket ? QLocalServer::UserAccessOption : QLocalServer::WorldAccessOption);
        listening = server.listen(path);
        connect(&server, &QLocalServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QLocalSocket *s = server.nextPendingConnection()) {
                ++connections;
                connect(s, &QLocalSocket::readyRead, this, [this, s] { onRead(s); });
            }
        });
    }

    void onRead(QLocalSocket *s)
    {
        // Only complete lines are read; a partial one stays in the socket's buffer until the next
        // readyRead.
        while (s->canReadLine()) {
            const QJsonObject request = QJsonDocument::fromJson(s->readLine()).object();
            requests << request;
            const QString method = request.value(QStringLiteral("method")).toString();
            const QJsonValue id = request.value(QStringLiteral("id"));
            // A request held by "late" is answered first, on the connection of the request that
            // has just come. For example, "late" with id 1 stays open until "echo" with id 2
            // arrives; then the answers for 1 and 2 go out one after the other.
            if (!heldId.isNull()) {
                reply(s, QJsonObject{{"id", heldId}, {"result", "late"}});
                heldId = QJsonValue();
            }
            // A method matching none of these branches, "silent" among them, is recorded but gets
            // no answer, which is how a client timeout is provoked.
            if (method == QLatin1String("echo"))
                reply(s, QJsonObject{{"id", id}, {"result", request.value("args")}});
            else if (method == QLatin1String("fail"))
                reply(s, QJsonObject{{"id", id}, {"error", QJsonObject{{"code", "E1"}, {"message", "refused"}}}});
            else if (method == QLatin1String("garbage"))
                s->write("{this is not json\n");
            else if (method == QLatin1String("late"))
                heldId = id;
            else if (method.startsWith(QLatin1String("raw:")))
                s->write(method.mid(4).toUtf8() + '\n');
        }
    }

    // Compact JSON contains no line break, so the added one marks the end of the message.
    static void reply(QLocalSocket *s, const QJsonObject &answer)
    {
        s->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        s->flush();
    }

    QLocalServer server;
    bool listening = false;
    int connections = 0;
    // Every line read is recorded here, including those left unanswered, in order of arrival.
    QList<QJsonObject> requests;
    // Id of the request waiting for its late answer; null means none is held, so only one can be
    // held at a time.
    QJsonValue heldId;
};

// XDG_RUNTIME_DIR must be set: with it empty, the path would point into the root folder.
QString runtimePath(const QString &name)
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
}

} // namespace

// Calls expected to succeed use QCoro::waitFor(), which returns the value and rethrows an
// exception. Calls whose failure is the subject, or that must overlap, are started detached
// through callInto() and awaited with QTRY macros.
class TestMethodChannels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- simulated tunnel

    void simulatedTunnelSwitchesAfterItsDelay()
    {
        SimulatedTunnel sim;
        sim.setSwitchDelays(40, 20);
        Outcome status;
        // Waits for the answer to "on", not for the switch itself. The tunnel therefore still
        // reports off here, both directly and through get_status, and only later turns on.
        QCoro::waitFor(sim.invokeMethod(QStringLiteral("on"), {{"tlsMode", "0"}, {"dnsMode", "hide"}}));
        QVERIFY(!sim.isOn());
        QCOMPARE(QCoro::waitFor(sim.invokeMethod(QStringLiteral("get_status"))), QVariant(false));
        QTRY_VERIFY(sim.isOn());
        QCOMPARE(sim.onArgs().value("dnsMode").toString(), QStringLiteral("hide"));
        QCoro::waitFor(sim.invokeMethod(QStringLiteral("off")));
        QTRY_VERIFY(!sim.isOn());
    }

    void simulatedTunnelThatNeverSwitches()
    {
        SimulatedTunnel sim;
        // A negative delay means the switch is never scheduled. That can be checked at once
        // through switchPending(), without waiting some arbitrary time for nothing to happen.
        sim.setSwitchDelays(-1, -1);
        QCoro::waitFor(sim.invokeMethod(QStringLiteral("on")));
        QVERIFY(!sim.switchPending()); // nothing is left to happen
        QVERIFY(!sim.isOn());
    }

    void simulatedTunnelScriptedFailuresAndAbsence()
    {
        SimulatedTunnel sim;
        // The final 1 limits the failure to one call. The two calls below start in order, so the
        // first gets E9 and the second goes through with its token.
        sim.scriptFailure(QStringLiteral("set_token"), QStringLiteral("E9"), QStringLiteral("no"), 1);
        Outcome first, second, third;
        startDetached(callInto(&sim, QStringLiteral("set_token"), {}, &first));
        startDetached(callInto(&sim, QStringLiteral("set_token"), {{"token", "t"}}, &second));
        QTRY_VERIFY(first.done && second.done);
        QCOMPARE(first.error, QStringLiteral("platform:E9:no"));
        QVERIFY(second.error.isEmpty());
        QCOMPARE(sim.tokenArgs().value("token").toString(), QStringLiteral("t"));

        // Absence is reported as a channel error, unlike the scripted failure above, which arrives
        // as a platform error with code and message.
        sim.setAvailable(false);
        startDetached(callInto(&sim, QStringLiteral("get_status"), {}, &third));
        QTRY_VERIFY(third.done);
        QCOMPARE(third.error, QStringLiteral("unavailable"));
    }

    void simulatedTunnelAnswersStatusPropertiesAndPrint()
    {
        SimulatedTunnel sim;
        sim.setTunnelProperty(QStringLiteral("k1"), QStringLiteral("v1"));
        QCOMPARE(QCoro::waitFor(sim.invokeMethod(QStringLiteral("tunnel_property"), {{"key", "k1"}})).toString(),
                 QStringLiteral("v1"));
        // An unknown key gives a null value, not an error.
        QVERIFY(QCoro::waitFor(sim.invokeMethod(QStringLiteral("tunnel_property"), {{"key", "k2"}})).isNull());
        QVERIFY(!QCoro::waitFor(sim.invokeMethod(QStringLiteral("get_tunnel_version"))).toString().isEmpty());
        // An invalid QVariant replaces the usual true or false, so callers can be tested against a
        // status that says neither.
        sim.setStatusAnswer(QVariant());
        QVERIFY(QCoro::waitFor(sim.invokeMethod(QStringLiteral("get_status"))).isNull());
        QCoro::waitFor(sim.invokeMethod(QStringLiteral("print"), {{"message", "hello"}}));
        QCOMPARE(sim.printed(), QStringList{"hello"});
        // These calls have no answer to compare; an exception from one of them would fail the
        // test.
        for (const char *m : {"init", "access", "set_force_routing", "set_rules", "set_hive"})
            QCoro::waitFor(sim.invokeMethod(QString::fromLatin1(m), {}));
        QVERIFY(sim.accessGranted());
    }

    void heldCallsWaitForTheRelease()
    {
        SimulatedTunnel sim;
        sim.hold();
        Outcome out;
        startDetached(callInto(&sim, QStringLiteral("get_status"), {}, &out));
        // Waits until the call has reached the tunnel and is held. Otherwise the check that it is
        // not done could pass merely because it had not started.
        QTRY_COMPARE(sim.heldCalls(), 1);
        QVERIFY(!out.done);
        sim.release();
        QTRY_VERIFY(out.done);
    }

    // ---- recorder

    void recorderMasksTheTokenAndKeepsTheOrder()
    {
        SimulatedTunnel sim;
        // The recorder forwards to sim, which is declared first and so is destroyed after it.
        RecordingChannel rec(&sim);
        sim.scriptFailure(QStringLiteral("off"), QStringLiteral("E"), QStringLiteral("m"));
        QCoro::waitFor(rec.invokeMethod(QStringLiteral("set_token"), {{"token", "secret-token"}, {"uid", "bob"}}));
        // Only the record is masked: the tunnel receives the real token.
        QCOMPARE(sim.tokenArgs().value("token").toString(), QStringLiteral("secret-token"));
        // An empty token is recorded as empty rather than as ***, so the record still shows the
        // difference between setting a token and clearing it.
        QCoro::waitFor(rec.invokeMethod(QStringLiteral("set_token"), {{"token", ""}, {"uid", ""}}));
        Outcome off;
        startDetached(callInto(&rec, QStringLiteral("off"), {}, &off));
        QTRY_VERIFY(off.done);
        QCOMPARE(rec.callLines(), QStringList({"set_token {token=***, uid=bob}", "set_token {token=, uid=}", "off"}));
        // A failed call is recorded too, with the kind of its failure, and the exception still
        // reaches the caller.
        QCOMPARE(rec.calls().at(2).outcome, QStringLiteral("platform-error"));
        // The stored arguments are searched as well, since masking only the printed lines would
        // leave the token in the record.
        for (const auto &call : rec.calls())
            QVERIFY(!call.arguments.value("token").toString().contains("secret"));
    }

    // ---- local socket client

    void serviceClientMatchesAnswersById()
    {
        const QString path = runtimePath(QStringLiteral("svc1.sock"));
        FakeService service(path);
        QVERIFY(service.listening);
        LocalSocketChannel channel(path, 2000);
        Outcome late, echo;
        // The service holds the first call until the second arrives, so both are open at once and
        // each answer has to find its call by id.
        startDetached(callInto(&channel, QStringLiteral("late"), {}, &late));
        startDetached(callInto(&channel, QStringLiteral("echo"), {{"state", "on"}}, &echo));
        QTRY_VERIFY(late.done && echo.done);
        QCOMPARE(late.value.toString(), QStringLiteral("late"));
        QCOMPARE(echo.value.toMap().value("state").toString(), QStringLiteral("on"));
        // Both calls share one connection.
        QCOMPARE(service.connections, 1);
        const QJsonObject request = service.requests.at(1);
        QCOMPARE(request.value("method").toString(), QStringLiteral("echo"));
        // The id travels as a JSON number, and the service sends it back as it came.
        QVERIFY(request.value("id").isDouble());
        QCOMPARE(request.value("args").toObject().value("state").toString(), QStringLiteral("on"));
    }

    void serviceClientFailures_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("expected");
        QTest::newRow("platform error") << "fail" << "platform:E1:refused";
        // No answer ever comes, so the channel's own limit, 200 ms in the test, ends the call.
        QTest::newRow("no answer") << "silent" << "timeout";
        QTest::newRow("unreadable line") << "garbage" << "protocol";
        // An answer whose id is no whole number in range fails the waiting call as a protocol
        // error instead of being skipped until the timeout. Converting a double such as -1 or
        // 1e300 to an unsigned integer is undefined in C++, so the range must be checked before
        // the conversion.
        QTest::newRow("negative id") << R"(raw:{"id":-1,"result":1})" << "protocol";
        QTest::newRow("huge id") << R"(raw:{"id":1e300,"result":1})" << "protocol";
        QTest::newRow("fractional id") << R"(raw:{"id":0.5,"result":1})" << "protocol";
        // Text is not converted, even when it spells a number.
        QTest::newRow("id as text") << R"(raw:{"id":"1","result":1})" << "protocol";
    }

    void serviceClientFailures()
    {
        QFETCH(QString, method);
        QFETCH(QString, expected);
        const QString path = runtimePath(QStringLiteral("svc2.sock"));
        FakeService service(path);
        // Well below the default limit of QTRY_VERIFY, so the timeout row ends through the channel
        // and not through the test macro.
        LocalSocketChannel channel(path, 200);
        Outcome failed, after;
        startDetached(callInto(&channel, method, {}, &failed));
        QTRY_VERIFY(failed.done);
        QCOMPARE(failed.error, expected);
        // The channel stays usable afterwards (reconnecting when it had to close).
        startDetached(callInto(&channel, QStringLiteral("echo"), {{"a", "b"}}, &after));
        QTRY_VERIFY(after.done);
        QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
        QCOMPARE(after.value.toMap().value("a").toString(), QStringLiteral("b"));
    }

    void tunnelAnswerIds_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<quint64>("id");
        QTest::newRow("call id") << QByteArray(R"({"id":7,"result":true})") << true << quint64(7);
        QTest::newRow("zero") << QByteArray(R"({"id":0})") << true << quint64(0);
        // This is 2^53, the end of the range in which a double holds every whole number exactly.
        QTest::newRow("largest exact") << QByteArray(R"({"id":9007199254740992})") << true << quint64(9007199254740992);
        // 2^53 + 2 is itself exact as a double, so only a range check can reject it. Its neighbour
        // 2^53 + 1 would round to 2^53 and pass for another call's id.
        QTest::newRow("beyond exact") << QByteArray(R"({"id":9007199254740994})") << false << quint64(0);
        QTest::newRow("minus one") << QByteArray(R"({"id":-1})") << false << quint64(0);
        QTest::newRow("below quint64") << QByteArray(R"({"id":-1e300})") << false << quint64(0);
        QTest::newRow("missing") << QByteArray(R"({"result":1})") << false << quint64(0);
        QTest::newRow("no map") << QByteArray("[1]") << false << quint64(0);
    }

    void tunnelAnswerIds()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, readable);
        const std::optional<TunnelAnswer> answer = decodeTunnelAnswer(line);
        QCOMPARE(answer.has_value(), readable);
        // The id column of unreadable rows is only a filler, since there is no answer to compare
        // it with.
        if (readable)
            QTEST(answer->id, "id");
    }

    void serviceClientRefusesASocketOpenToOthers()
    {
        const QString path = runtimePath(QStringLiteral("svc3.sock"));
        // The service listens with world access, and the chmod below then sets the mode outright,
        // so the result does not depend on the process's umask.
        FakeService service(path, false);
        QVERIFY(service.listening);
        ::chmod(QFile::encodeName(path).constData(), 0666);
        LocalSocketChannel channel(path, 500);
        Outcome out;
        startDetached(callInto(&channel, QStringLiteral("echo"), {{"token", "t"}}, &out));
        QTRY_VERIFY(out.done);
        // Refusal looks the same to the caller as a missing service: unavailable, not a timeout.
        QCOMPARE(out.error, QStringLiteral("unavailable"));
        // The service takes connections in arrival order: one the channel made would be taken
        // before this one, whose request proves it was taken.
        QLocalSocket probe;
        probe.connectToServer(path);
        QVERIFY(probe.waitForConnected(5000));
        // The method is unknown to the service, so no reply comes, but the request is still
        // recorded. The line break is a separate literal because a raw string would keep the
        // backslash and n as characters.
        probe.write(R"({"id":1,"method":"probe"})" "\n");
        QTRY_COMPARE(service.requests.size(), 1);
        QCOMPARE(service.connections, 1); // the token never left
    }

    void serviceClientWithoutService()
    {
        LocalSocketChannel channel(runtimePath(QStringLiteral("absent.sock")), 200);
        Outcome out;
        startDetached(callInto(&channel, QStringLiteral("get_status"), {}, &out));
        QTRY_VERIFY(out.done);
        QCOMPARE(out.error, QStringLiteral("unavailable"));
    }

    void privateSocketCheck_data()
    {
        QTest::addColumn<int>("socketMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("accepted");
        // Modes are octal. On Linux, connecting to a socket needs write permission on it, so a
        // write bit for group or others is enough for refusal.
        QTest::newRow("owner only") << 0600 << 0700 << true;
        QTest::newRow("group may connect") << 0660 << 0700 << false;
        QTest::newRow("anyone may connect") << 0666 << 0700 << false;
        // Whoever can write to the folder can replace the socket in it, so the socket's own mode
        // is not enough. Reading the folder, as with 0755 below, does not allow that.
        QTest::newRow("folder writable by others") << 0600 << 0777 << false;
        QTest::newRow("folder readable by others") << 0600 << 0755 << true;
    }

    void privateSocketCheck()
    {
        QFETCH(int, socketMode);
        QFETCH(int, folderMode);
        QFETCH(bool, accepted);
        // A folder of its own lets the test change the folder's mode without touching the runtime
        // folder that other tests use.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/s.sock");
        FakeService service(path, false);
        QVERIFY(service.listening);
        ::chmod(QFile::encodeName(path).constData(), mode_t(socketMode));
        ::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode));
        QString why;
        QCOMPARE(LocalSocketChannel::isPrivateSocket(path, &why), accepted);
        // The reason is filled in exactly when the socket is refused.
        QCOMPARE(why.isEmpty(), accepted);
    }

    void aPlainFileIsNoSocket()
    {
        const QString path = runtimePath(QStringLiteral("plain.sock"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file gets the mode an accepted socket would have, so its mode cannot be what causes
        // the refusal.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(!LocalSocketChannel::isPrivateSocket(path));
        file.remove();
    }

    // The simulated tunnel only when asked for by name; otherwise the service's socket,
    // whose calls fail at once as unavailable while no service runs.
    void factoryChoosesTheTunnel_data()
    {
        QTest::addColumn<QByteArray>("choice");
        QTest::addColumn<bool>("serviceRunning");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<bool>("loggedUnknown");
        // A null QByteArray stands for a variable that is not set at all, which is distinct from
        // one set to empty text.
        QTest::newRow("nothing asked, no service") << QByteArray() << false << false << false;
        QTest::newRow("nothing asked, service") << QByteArray() << true << false << false;
        QTest::newRow("simulated, no service") << QByteArray("simulated") << false << true << false;
        QTest::newRow("simulated, service") << QByteArray("simulated") << true << true << false;
        QTest::newRow("service asked, service") << QByteArray("service") << true << false << false;
        QTest::newRow("service asked, no service") << QByteArray("service") << false << false << false;
        // An unknown name is logged and then treated like no choice: the service's socket is used,
        // never the simulated tunnel.
        QTest::newRow("unknown choice") << QByteArray("bogus") << false << false << true;
    }

    void factoryChoosesTheTunnel()
    {
        QFETCH(QByteArray, choice);
        QFETCH(bool, serviceRunning);
        QFETCH(bool, simulated);
        QFETCH(bool, loggedUnknown);
        QTemporaryDir logs;
        QVERIFY(logs.isValid());
        // The loggers must exist before the channel is created, since the warning about an unknown
        // choice is looked for in their file.
        createLoggers(logs.path());
        if (choice.isNull())
            qunsetenv(tunnelChoiceVariable);
        else
            qputenv(tunnelChoiceVariable, choice);
        std::unique_ptr<FakeService> service;
        if (serviceRunning) {
            service = std::make_unique<FakeService>(LocalSocketChannel::defaultSocketPath());
            QVERIFY(service->listening);
        } else {
            // A file left at the default path would spoil the rows without a service, so its
            // absence is checked first.
            QVERIFY(!QFile::exists(LocalSocketChannel::defaultSocketPath()));
        }
        const auto channel = createVpnChannel();
        // Cleared right after creation so that the choice does not leak into later rows. The
        // channel must have settled its kind by now.
        qunsetenv(tunnelChoiceVariable);
        QFile log(logFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const bool unknown = log.readAll().contains("unknown tunnel choice");
        destroyLoggers();
        QCOMPARE(unknown, loggedUnknown);
        QCOMPARE(channel->describe().contains(QStringLiteral("simulated")), simulated);
        Outcome out;
        if (simulated) {
            // FakeService leaves this method unanswered, so a version coming back proves that the
            // simulated tunnel was chosen even when a service is running.
            startDetached(callInto(channel.get(), QStringLiteral("get_tunnel_version"), {}, &out));
            QTRY_VERIFY(out.done);
            QCOMPARE(out.value.toString(), QStringLiteral("simulated-1.0"));
            return;
        }
        startDetached(callInto(channel.get(), QStringLiteral("echo"), {{"x", "y"}}, &out));
        QVERIFY(channel->describe().contains(LocalSocketChannel::defaultSocketPath()));
        if (serviceRunning) {
            QTRY_VERIFY(out.done);
            QCOMPARE(out.value.toMap().value("x").toString(), QStringLiteral("y"));
        } else {
            // The limit is tighter than the macro's default, so a call that first sat through a
            // long timeout would fail this row.
            QTRY_VERIFY_WITH_TIMEOUT(out.done, 1000); // refused before anything is sent
            QCOMPARE(out.error, QStringLiteral("unavailable"));
        }
    }
};

VX_TEST_MAIN(TestMethodChannels)
#include "tst_method_channels.moc"
