/*
 * Sends API requests through a real client to local socket servers and checks both the bytes on
 * the wire and the answer map the caller receives. The masking and record helpers are tested
 * directly first; the later tests go through dispatchApiRequest and inspect the message the server
 * recorded. One rig, client and server are shared by the tests, and init points the host state
 * back at that server before each run. Tests about time-outs build a separate client on stepped
 * timers, so that most waiting is simulated.
 */
#include "support/test_main.h"
#include "support/client_rig.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/host_state.h"
#include "api/socket_transport.h"
#include "core/launch_params.h"
#include "core/build_settings.h"
#include "core/remote_config.h"
#include "support/socket_protocol_server.h"
#include "support/stepped_timers.h"
#include "support/task_runner.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {
QVariantMap errorOf(const QVariantMap &answer) { return answer.value(QStringLiteral("error")).toMap(); }

void useHost(HostState &hosts, const QString &host)
{
    // The host is both the chosen one and the sole candidate, so the candidate list offers no
    // other address that could hide a failure.
    hosts.setChosenHost(host, true);
    hosts.setCandidateHosts({host});
}

// The keys of the first JSON object in text, in the order written (flat objects of plain values).
QStringList keysInOrder(const QByteArray &objectText)
{
    QStringList keys;
    // Parsing would lose the order, since QJsonObject keeps its keys sorted, so the raw text is
    // scanned instead. A key counts only when "{" or "," stands directly before its quote and ":"
    // directly after: {"b":1,"a":2} gives b, a. Text with spaces between its tokens would not
    // match.
    static const QRegularExpression key(QStringLiteral("[{,]\"([^\"]+)\":"));
    for (auto it = key.globalMatch(QString::fromUtf8(objectText)); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}
} // namespace

class SocketTransportTest : public QObject
{
    Q_OBJECT

private:
    test::ClientRig rig;
    // Members are initialised in the order declared: the rig must exist before it can make the
    // client, and the reference below needs the pointer already filled.
    std::shared_ptr<ApiClient> clientRef = rig.makeClient();
    ApiClient &client = *clientRef;
    SocketProtocolServer server;

    QVariantMap dispatch(const QString &path, const DispatchOptions &options = {})
    {
        // Runs an event loop until the coroutine finishes, so socket events are still delivered
        // while the test waits here.
        return QCoro::waitFor(client.dispatchApiRequest(path, options));
    }

private Q_SLOTS:
    void initTestCase()
    {
        BuildSettings::overrideValue(QStringLiteral("api_sign_salt"), QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
        QVERIFY(server.start());
    }

    void init()
    {
        // Runs before each test function and each data row. It undoes a host set by an earlier
        // test and drops its handler, which may refer to locals of a function that has returned.
        useHost(rig.hosts, server.hostUrl());
        server.setHandler(nullptr);
    }

    void requestMasking_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("key");
        // The key is the low byte of the length: 300 is 0x12C, which gives 0x2C, and 256 gives 0,
        // so that request travels unchanged.
        QTest::newRow("300 bytes") << 300 << 0x2C;
        QTest::newRow("256 bytes") << 256 << 0;
        QTest::newRow("1 byte") << 1 << 1;
    }

    void requestMasking()
    {
        QFETCH(int, size);
        QFETCH(int, key);
        const QByteArray plain(size, 'a');
        const QByteArray masked = maskRequestBytes(plain);
        for (qsizetype i = 0; i < masked.size(); ++i)
            QCOMPARE(static_cast<unsigned char>(masked[i]), static_cast<unsigned char>('a' ^ key));
        // XOR with a key that depends only on the length is its own inverse, because masking keeps
        // the length.
        QCOMPARE(maskRequestBytes(masked), plain);
    }

    void replyUnmasking()
    {
        // The first byte of a reply passes through as it is, so a reply of one byte comes back
        // unchanged although its length is not zero.
        QCOMPARE(unmaskReplyBytes(QByteArray("Z")), QByteArray("Z"));
        // 256 bytes: K = 0, each byte XORed only with the previous plain byte.
        QByteArray wire(256, '\0');
        // The first "x" is kept, and each zero after it becomes 0 ^ 0 ^ "x", so one byte spreads
        // through the whole reply.
        wire[0] = 'x';
        const QByteArray plain = unmaskReplyBytes(wire);
        for (qsizetype i = 0; i < plain.size(); ++i)
            QCOMPARE(plain[i], 'x');
        // Three bytes: K = 3.
        const QByteArray three("abc");
        const QByteArray chained = unmaskReplyBytes(three);
        QCOMPARE(chained[0], 'a');
        // In numbers, 0x62 ^ 3 ^ 0x61 is 0, and the next byte is then 0x63 ^ 3 ^ 0 = 0x60. The
        // chain uses the plain byte just produced, not the wire byte, so unmasking has to run from
        // front to back.
        QCOMPARE(chained[1], char('b' ^ 3 ^ 'a'));
        QCOMPARE(chained[2], char('c' ^ 3 ^ chained[1]));
        const QByteArray text = R"({"status":"ok","name":"中文"})";
        // The multi-byte characters give bytes above 0x7F, which must survive the chain as well.
        QCOMPARE(unmaskReplyBytes(maskReplyBytes(text)), text);
    }

    void recordKeepsItsKeyOrder()
    {
        // "b" stays ahead of "a", unlike in the signed map form, where keys are sorted. The
        // record's own timestamp follows the data.
        const QByteArray record = encodeRequestRecord(QStringLiteral("/api/v3/x"), QStringLiteral("h"),
                                                      OrderedJson{{"b", 1}, {"a", "é"}}, 17);
        QCOMPARE(record, QStringLiteral(R"({"path":"/api/v3/x","domain":"h","data":{"b":1,"a":"é"},"timestamp":17})").toUtf8());
    }

    // The data map: the request's own parameters as listed, the common ones, the clipboard
    // ones, then the signature's.
    void messageDataKeepsTheRequestOrder()
    {
        // The setting names which launch parameter is added to the request. The "+" in its value
        // must arrive as a plus sign, not as a space.
        rig.config.values.insert(QStringLiteral("req_append_clipboard_data"), QStringLiteral("source"));
        launchParams() = {{QStringLiteral("source"), QStringLiteral("spring+sale")}};
        DispatchOptions options;
        options.params = OrderedJson{{"utype", "free"}, {"token", "t"}, {"node_type", "dnode"}, {"country_code", ""}};
        const QVariantMap answer = dispatch(QStringLiteral("/api/v3/node/get"), options);
        // Cleared before the first check, because a failed check returns from the function at once
        // and the rig and launch parameters outlive it.
        rig.config.values.clear();
        launchParams().clear();
        QVERIFY(!answer.contains(QStringLiteral("error")));

        const SocketMessage message = server.lastMessage();
        QVERIFY(message.signatureValid());
        // The offset 7 is the length of "data": with its quotes and colon, so dataStart lands on
        // the opening brace. The first "}" after it closes the map, since the data here is flat.
        const qsizetype dataStart = message.plain.indexOf(R"("data":{)") + 7;
        const QByteArray data = message.plain.mid(dataStart, message.plain.indexOf('}', dataStart) - dataStart + 1);
        // The empty country_code keeps its place in the list instead of being dropped.
        QCOMPARE(keysInOrder(data), (QStringList{"utype", "token", "node_type", "country_code", "app", "version", "lang",
                                                 "platform", "device", "channel", "source", "timestamp", "sign"}));
        QCOMPARE(message.data().value(QStringLiteral("source")).toString(), QStringLiteral("spring+sale"));
    }

    // A peer that takes the connection and never answers: the call still ends, as a time-out.
    void silentPeerEndsWithoutACallerTimeout()
    {
        server.setHandler([](const SocketMessage &) { return SocketAnswer::silent(); });
        // The request timeout comes from the setting here, as the call passes none. The limit of
        // 5000 given to runTaskFor is only a guard: if it runs out first, the optional stays empty
        // and the test reports that the call did not end.
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), 300);
        const std::optional<QVariantMap> answer =
            test::runTaskFor(client.dispatchApiRequest(QStringLiteral("/api/v3/user/get")), 5000);
        // Replaced with a null value before the checks, so that a failing one cannot leave the
        // short timeout to later tests.
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), QJsonValue());
        QVERIFY2(answer.has_value(), "the call did not end");
        QCOMPARE(errorOf(*answer).value(QStringLiteral("error_code")).toString(), QStringLiteral("error_9408"));
    }

    void roundTrip()
    {
        server.setHandler([](const SocketMessage &) {
            return SocketAnswer::json({{"status", "ok"}, {"nodes", QJsonArray{1, 2}}, {"name", "中文"}});
        });
        DispatchOptions options;
        options.params = OrderedJson{{QStringLiteral("token"), QStringLiteral("t")}};
        const QVariantMap answer = dispatch(QStringLiteral("/api/v3/node/get?x=1"), options);
        QVERIFY(!answer.contains(QStringLiteral("error")));
        const QVariantMap data = answer.value(QStringLiteral("data")).toMap();
        QCOMPARE(data.value(QStringLiteral("name")).toString(), QStringLiteral("中文"));
        QCOMPARE(data.value(QStringLiteral("nodes")).toList().size(), 2);

        const SocketMessage message = server.lastMessage();
        // The record carries the path without its query and the domain without scheme or port.
        QVERIFY(message.plain.startsWith(R"({"path":"/api/v3/node/get","domain":"127.0.0.1","data":{)"));
        QCOMPARE(message.path(), QStringLiteral("/api/v3/node/get"));
        QVERIFY(message.signatureValid());
        QCOMPARE(message.data().value(QStringLiteral("token")).toString(), QStringLiteral("t"));
        QCOMPARE(message.data().value(QStringLiteral("platform")).toString(), QStringLiteral("macos"));
        // isDouble is how Qt reports a JSON number, so both timestamps, the signature's in the
        // data and the record's own, must be sent as numbers and not as text.
        QVERIFY(message.data().value(QStringLiteral("timestamp")).isDouble());
        QVERIFY(message.record.value(QStringLiteral("timestamp")).isDouble());
    }

    void bareAddressHost()
    {
        // The host is written without a scheme here, and the request must still reach the server.
        useHost(rig.hosts, QStringLiteral("127.0.0.1:%1").arg(server.port()));
        const QVariantMap answer = dispatch(QStringLiteral("/api/v3/ping"));
        QVERIFY(!answer.contains(QStringLiteral("error")));
    }

    void failStatusCarriesBoth()
    {
        server.setHandler([](const SocketMessage &) {
            return SocketAnswer::json({{"status", "fail"}, {"reason", "invalid token"}});
        });
        const QVariantMap answer = dispatch(QStringLiteral("/api/v3/user/get"));
        QCOMPARE(answer.value(QStringLiteral("data")).toMap().value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
        // The whole error map is compared, so a refusal by the backend carries its reason as the
        // message and has no error_code, unlike a transport failure.
        QCOMPARE(errorOf(answer), (QVariantMap{{"message", "invalid token"}}));
    }

    void failuresAreTopLevelErrors_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reasonPart");
        // A connection closed early has a reason that speaks of a time-out but keeps the general
        // code error_9500. Only the silent peer gives error_9408, so callers can tell the two
        // apart by code and not by wording.
        QTest::newRow("closed without reply") << int(SocketAnswer::Mode::CloseWithoutReply) << "error_9500" << "Operation timed out";
        QTest::newRow("garbage reply") << int(SocketAnswer::Mode::Raw) << "error_9500" << "FormatException";
        QTest::newRow("silent peer") << int(SocketAnswer::Mode::Silent) << "error_9408" << "timed out";
    }

    void failuresAreTopLevelErrors()
    {
        QFETCH(int, mode);
        QFETCH(QString, code);
        QFETCH(QString, reasonPart);
        server.setHandler([mode](const SocketMessage &) {
            SocketAnswer answer;
            answer.mode = SocketAnswer::Mode(mode);
            answer.raw = "\x01\x02not json";
            return answer;
        });
        DispatchOptions options;
        options.timeout = 400ms;
        const auto timers = std::make_shared<SteppedTimers>();
        const std::shared_ptr<ApiClient> stepped = rig.makeClientOn(timers);
        // The server keeps messages from earlier rows and tests, so arrival is judged by growth
        // from this count.
        const qsizetype before = server.messages().size();
        const auto call = startTask(stepped->dispatchApiRequest(QStringLiteral("/api/v3/account/delete"), options));
        // A peer that closes or garbles fails the call at once; only a silent one waits out the time-out.
        const bool silent = SocketAnswer::Mode(mode) == SocketAnswer::Mode::Silent;
        if (silent) {
            // Time is stepped only after the message has arrived. Exactly one timer of 400 ms must
            // then be pending, which shows that the caller's own timeout is the one in force.
            QTRY_COMPARE(server.messages().size(), before + 1);
            QCOMPARE(timers->pending(), QList<std::chrono::milliseconds>{400ms});
            timers->advance(400ms);
        }
        QTRY_VERIFY(call->has_value());
        QCOMPARE(timers->elapsed(), silent ? 400ms : 0ms);
        const QVariantMap answer = **call;
        QCOMPARE(errorOf(answer).value(QStringLiteral("error_code")).toString(), code);
        QVERIFY2(errorOf(answer).value(QStringLiteral("reason")).toString().contains(reasonPart),
                 qPrintable(errorOf(answer).value(QStringLiteral("reason")).toString()));
        // A transport failure must not look like an answer from the backend, so the data holds no
        // status.
        QVERIFY(!answer.value(QStringLiteral("data")).toMap().contains(QStringLiteral("status")));
    }

    // A reply larger than the answer bound, or one that goes quiet, ends the exchange as soon as
    // that shows, long before the request bound.
    void boundedReplies_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("code");
        // The limit is read from the settings, so the rows stay on either side of it if its value
        // changes.
        const qint64 bound = BuildSettings::answerMaxBytes();
        QTest::newRow("at the bound") << "sized" << bound << "";
        QTest::newRow("one byte over") << "sized" << bound + 1 << "error_9500";
        QTest::newRow("endless") << "endless" << qint64(0) << "error_9500";
        QTest::newRow("stalled") << "stalled" << qint64(0) << "error_9408";
    }

    void boundedReplies()
    {
        QFETCH(QString, peer);
        QFETCH(qint64, size);
        QFETCH(QString, code);
        const QByteArray prefix = "{\"status\":\"ok\",\"pad\":\"";
        const QByteArray suffix = "\"}";
        // The fixed parts take 22 and 2 bytes, so the padding is size - 24 and the reply is
        // exactly size bytes long. The rows with size 0 would give a negative count, which max
        // turns into no padding.
        const QByteArray reply = prefix + QByteArray(std::max<qint64>(0, size - prefix.size() - suffix.size()), 'x') + suffix;
        server.setHandler([&](const SocketMessage &) { return SocketAnswer::rawBytes(maskReplyBytes(reply)); });
        // A peer that takes the message and then streams without end, or begins and goes quiet.
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        const QByteArray piece(64 * 1024, 'x');
        connect(&raw, &QTcpServer::newConnection, &raw, [&] {
            QTcpSocket *socket = raw.nextPendingConnection();
            // The reply begins, then nothing more comes.
            if (peer == QLatin1String("stalled"))
                socket->write(piece.left(16));
            if (peer != QLatin1String("endless"))
                return;
            // The next piece is written only once the buffer has drained, so an endless reply
            // never queues more than 64 KiB here. The first write below starts the cycle, and the
            // connection must be in place before it.
            connect(socket, &QTcpSocket::bytesWritten, socket, [socket, &piece] {
                if (socket->bytesToWrite() == 0)
                    socket->write(piece);
            });
            socket->write(piece);
        });
        // Only the sized rows use the shared server; the other two need a peer that does not
        // finish its reply.
        if (peer != QLatin1String("sized"))
            useHost(rig.hosts, QStringLiteral("tcp://127.0.0.1:%1").arg(raw.serverPort()));
        const IdleAnswerBounds bounds(400ms);
        const auto timers = std::make_shared<SteppedTimers>();
        const std::shared_ptr<ApiClient> stepped = rig.makeClientOn(timers);
        const auto call = startTask(stepped->dispatchApiRequest(QStringLiteral("/api/v3/user/get")));
        // The reply began and then nothing.
        if (peer == QLatin1String("stalled"))
            QVERIFY(bounds.stepThroughIdle(*timers, call));
        // This wait runs in real time, since the bytes cross a real loopback socket even though
        // the client's timers are stepped.
        QTRY_VERIFY2_WITH_TIMEOUT(call->has_value(), "the call did not end", 60000);
        const std::optional<QVariantMap> &answer = *call;
        QCOMPARE(errorOf(*answer).value(QStringLiteral("error_code")).toString(), code);
        // Success also requires the whole padding back, so a reply cut short at the limit would
        // fail.
        if (code.isEmpty())
            QCOMPARE(answer->value(QStringLiteral("data")).toMap().value(QStringLiteral("pad")).toString().size(),
                     size - prefix.size() - suffix.size());
    }

    void refusedConnection()
    {
        SocketProtocolServer closed;
        // Starting and then closing a server yields a local address where nothing listens any
        // more. The address is read while the server is still up.
        QVERIFY(closed.start());
        const QString url = closed.hostUrl();
        closed.close();
        useHost(rig.hosts, url);
        const QVariantMap answer = dispatch(QStringLiteral("/api/v3/ping"));
        QCOMPARE(errorOf(answer).value(QStringLiteral("error_code")).toString(), QStringLiteral("error_9500"));
    }
};

VX_TEST_MAIN(SocketTransportTest)
#include "tst_socket_transport.moc"
