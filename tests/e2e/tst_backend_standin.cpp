#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include <memory>

#include "api/signing.h"
#include "support/standin_process.h"

using namespace vx;
using vx::test::StandinProcess;

namespace {

// What one HTTP exchange gave. A default-made value stands for no answer within the time limit, so
// a test that compares the status or a field fails without a check of its own for a timeout.
struct HttpResult
{
    // Stays 0 when no HTTP status was received, which matches none of the expected codes.
    int status = 0;
    // Null when the answer is not JSON. Reading fields from a null document yields empty objects
    // and strings, so long chains of value() calls need no checks in between.
    QJsonDocument body;
};

} // namespace

class TestBackendStandin : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests but failingRoutesMustBeKnown(), which starts processes of its own.
    StandinProcess m_standin;
    QNetworkAccessManager m_network;

    // Sends one request and waits for its answer while the event loop runs. Just "GET" is treated
    // specially: any other method name is sent as POST, and a body given with GET is dropped.
    // Other verbs need sendCustomRequest(), as requestsNotServedAreListedUnexpected() does.
    HttpResult send(const QString &method, const QString &pathAndQuery, const QByteArray &body = {})
    {
        // Path and query are joined as text instead of being rebuilt from name and value pairs,
        // because GET signatures are made over that text and a change in order or encoding would
        // break them.
        QNetworkRequest request(QUrl(m_standin.baseUrl() + pathAndQuery));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
        // The network manager does not delete finished replies, so the pointer owns this one and
        // frees it on both ways out, the timeout included.
        std::unique_ptr<QNetworkReply> reply(method == QLatin1String("GET") ? m_network.get(request)
                                                                              : m_network.post(request, body));
        // The wait has to process events, since the reply makes no progress while the thread is
        // blocked. After ten seconds the empty result goes back.
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return {};
        // The reply's error state is not consulted: for 400, 403 or 404 Qt reports an error, yet
        // status and body are still readable, and the refusal tests need both.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QJsonDocument::fromJson(reply->readAll())};
    }

    // Takes the parameters by value, so the fields and the signature added here do not reach the
    // caller's object. Pass false for common to sign just the given fields, as the ping test does.
    HttpResult postSigned(const QString &path, QJsonObject params, bool common = true)
    {
        if (common) {
            // insert() replaces a field of the same name, so a caller cannot override a common
            // parameter through this helper. Tests that need an odd or absent one build and sign
            // their body themselves.
            const QJsonObject commons = StandinProcess::commonParams();
            for (auto it = commons.begin(); it != commons.end(); ++it)
                params.insert(it.key(), it.value());
        }
        // Must come after the last change to the fields: whatever is added or altered later is not
        // covered by the signature, which is how the "tampered" case gets its 403.
        StandinProcess::signBody(params);
        return send(QStringLiteral("POST"), path, QJsonDocument(params).toJson(QJsonDocument::Compact));
    }

    // The common parameters as query text for GET requests. It has no leading "&", so the part
    // before it must end with one.
    static QString commonQuery()
    {
        return QStringLiteral("app=pirn&version=3.2.0&lang=en&platform=macos&device=0123456789abcdef0123456789abcdef&channel=seo");
    }

    QJsonObject socketExchange(const QJsonObject &record)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_standin.socketPort());
        QByteArray received;
        // Connected before the event loop runs again, so no early bytes are missed. Data may
        // arrive in several pieces, and they are collected in order.
        connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000))
            return {};
        socket.write(StandinProcess::maskRequest(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        // Waits for the close, not for the first data, since a long reply can come in parts and a
        // part alone could not be decoded.
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000))
            return {};
        // Picks up what is still buffered when the connection closes; the whole reply is then
        // unmasked in one go.
        received += socket.readAll();
        return QJsonDocument::fromJson(StandinProcess::unchainReply(received)).object();
    }

    // Makes a real sign-in on each call and returns its token, or an empty string when it is
    // refused or times out. Callers check for the empty string first, so that a failed sign-in is
    // not mistaken for a fault in what they test.
    QString signInDemo()
    {
        const HttpResult result = postSigned(QStringLiteral("/api/v3/user/signin"),
            {{"name", "demo@example.com"}, {"password", "standin-demo-2026"}, {"type", "email"},
             {"device_model", "test"}, {"device_name", "test"}, {"device_os_version", "test"}});
        return result.body.object().value("data").toObject().value("token").toObject().value("token").toString();
    }

    // One sign-in for the tests that only need a signed-in user: each sign-in takes one of the
    // demo account's devices.
    QString demoToken()
    {
        // A failed sign-in leaves the field empty, so the next caller tries again instead of
        // getting a stored failure.
        if (m_demoToken.isEmpty())
            m_demoToken = signInDemo();
        return m_demoToken;
    }
    // Empty until demoToken() is first called, then unchanged for the rest of the run. Tests that
    // use it act on the same user, so they see each other's orders and roles.
    QString m_demoToken;

private Q_SLOTS:
    void initTestCase()
    {
        // Checked before the start so that a missing program is reported with what to do about it,
        // not as a bare failed start.
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
        QVERIFY(m_standin.start());
    }

    // Ping answers a signed body that carries no common parameters, while /api/v3/configurations
    // turns down one that lacks the device or the channel.
    void pingAnswersMark()
    {
        const HttpResult result = postSigned(QStringLiteral("/api/v3/ping"), {}, false);
        QCOMPARE(result.status, 200);
        // Compares the whole object, so an additional top-level field, such as the last_modified
        // that translations carry, would fail here.
        QCOMPARE(result.body.object(), QJsonObject({{"data", QJsonObject{{"mark", 1}}}}));
    }

    void signedSignInAndUserRefresh()
    {
        const QString token = signInDemo();
        QVERIFY(!token.isEmpty());
        const HttpResult user = postSigned(QStringLiteral("/api/v3/user/get"), {{"token", token}, {"devices", true}});
        const QJsonObject data = user.body.object().value("data").toObject();
        QCOMPARE(data.value("status").toString(), QStringLiteral("ok"));
        QCOMPARE(data.value("user").toObject().value("uid").toString(), QStringLiteral("1001"));
        // A lower bound and not an exact count, because the number of tokens depends on how many
        // sign-ins came before.
        QVERIFY(data.value("tokens").toArray().size() >= 2);
    }

    // The rows hold just the fields that matter for the refusal; postSigned() adds the rest. Where
    // a token is not the subject, the row uses a valid one, so that the request gets as far as the
    // plan, coupon or card it is about.
    void refusalsCarryReasons_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password") << "/api/v3/user/signin"
            << QJsonObject{{"name", "demo@example.com"}, {"password", "nope-nope"}, {"type", "email"}}
            << "invalid user or password";
        QTest::newRow("unknown account") << "/api/v3/user/signin"
            << QJsonObject{{"name", "nobody@example.com"}, {"password", "whatever1"}, {"type", "email"}} << "not found";
        QTest::newRow("signup of an existing address") << "/api/v3/user/signup"
            << QJsonObject{{"name", "demo@example.com"}, {"password", "secret-123"}, {"code", "246810"}, {"type", "email"}}
            << "already exsited";
        QTest::newRow("stale token") << "/api/v3/user/get" << QJsonObject{{"token", "no-such-token"}} << "invalid token";
        QTest::newRow("unknown plan") << "/api/v3/coupons/validate"
            << QJsonObject{{"token", "demo-token-1001"}, {"pid", "none"}} << "not found pid";
        QTest::newRow("unknown coupon") << "/api/v3/pay"
            << QJsonObject{{"token", "demo-token-1001"}, {"pid", "month-1"}, {"method", "alipay"},
                           {"coupons", QJsonArray{"NOPE"}}} << "not found coupon";
        QTest::newRow("unknown card") << "/api/v3/store_credit/redeem"
            << QJsonObject{{"token", "demo-token-1001"}, {"cardno", "X"}} << "not found";
    }

    // A refusal by the endpoint is still HTTP 200, with "fail" and a reason inside data. Signature
    // errors differ: they answer 403 with the reason inside error.
    void refusalsCarryReasons()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, params);
        const HttpResult result = postSigned(path, params);
        QCOMPARE(result.status, 200);
        const QJsonObject data = result.body.object().value("data").toObject();
        QCOMPARE(data.value("status").toString(), QStringLiteral("fail"));
        QTEST(data.value("reason").toString(), "reason");
    }

    // The kind selects a branch in the test. A new row with a kind not named there would run as
    // "tampered".
    void badSignaturesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("wrong sign") << "wrong";
        QTest::newRow("no sign") << "missing";
        QTest::newRow("body changed after signing") << "tampered";
        QTest::newRow("query changed after signing") << "query";
    }

    // Each case starts from a correctly signed request and spoils one thing, so the 403 can have
    // no other cause than the signature.
    void badSignaturesAreRefused()
    {
        QFETCH(QString, kind);
        QJsonObject params = StandinProcess::commonParams();
        params.insert("token", "demo-token-1001");
        StandinProcess::signBody(params);
        HttpResult result;
        if (kind == QLatin1String("query")) {
            const QString path = QStringLiteral("/api/v3/user/get?token=demo-token-1001&") + commonQuery();
            // The suffix is made for the query with token 1001. The token then becomes 1002 while
            // the suffix stays, so the signature belongs to a text that is no longer the one sent.
            const QString signedPath = path + StandinProcess::querySuffix(path);
            result = send(QStringLiteral("GET"), QString(signedPath).replace("token=demo-token-1001", "token=demo-token-1002"));
        } else {
            // "wrong" overwrites the signature with 32 zeros, "missing" removes it, and the last
            // branch keeps it but changes the token it was made for.
            if (kind == QLatin1String("wrong"))
                params.insert("sign", QString(32, QLatin1Char('0')));
            else if (kind == QLatin1String("missing"))
                params.remove("sign");
            else
                params.insert("token", "other");
            result = send(QStringLiteral("POST"), QStringLiteral("/api/v3/user/get"),
                          QJsonDocument(params).toJson(QJsonDocument::Compact));
        }
        QCOMPARE(result.status, 403);
        QCOMPARE(result.body.object().value("error").toObject().value("reason").toString(), QStringLiteral("invalid sign"));
        QCOMPARE(m_standin.logEntries().last().value("signature_valid").toBool(), false);
    }

    void commonParametersAreRequired_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<QString>("platform");
        QTest::newRow("no device") << "device" << "macos";
        QTest::newRow("no channel") << "channel" << "macos";
        QTest::newRow("other platform") << "" << "linux";
    }

    // Checks that a correct signature does not make up for a missing device or channel or for a
    // platform that is not accepted.
    void commonParametersAreRequired()
    {
        QFETCH(QString, drop);
        QFETCH(QString, platform);
        QJsonObject params = StandinProcess::commonParams();
        params.remove(drop);
        params.insert("platform", platform);
        // Signed after the fields are changed. In the other order the signature would be wrong and
        // the answer 403, as in badSignaturesAreRefused(), which would hide the check for
        // parameters.
        StandinProcess::signBody(params);
        const HttpResult result = send(QStringLiteral("POST"), QStringLiteral("/api/v3/configurations"),
                                       QJsonDocument(params).toJson(QJsonDocument::Compact));
        QCOMPARE(result.status, 400);
        // Confirms that the 400 came from the parameters and not from the signature.
        QCOMPARE(m_standin.logEntries().last().value("signature_valid").toBool(), true);
    }

    // The older address takes its command from cmd and returns nodes grouped by type under node,
    // whereas /api/v3/node/get returns one flat node_list.
    void legacyDispatchByGet()
    {
        const QString path = QStringLiteral("/light/dispatch/v2?cmd=nodev2&token=demo-token-1001&utype=regular&node_type=dnode&country_code=&")
                             + commonQuery();
        const HttpResult result = send(QStringLiteral("GET"), path + StandinProcess::querySuffix(path));
        QCOMPARE(result.status, 200);
        const QJsonObject data = result.body.object().value("data").toObject();
        QCOMPARE(data.value("status").toString(), QStringLiteral("ok"));
        const QJsonObject byType = data.value("node").toObject();
        QVERIFY(byType.value("free").isArray());
        QVERIFY(byType.value("vip").isArray());
        QCOMPARE(byType.value("free").toArray().first().toObject().value("ip").toString(), QStringLiteral("127.0.0.1"));
        // The log names the route that served the request, so this proves that cmd=nodev2 was led
        // to the node list.
        QCOMPARE(m_standin.logEntries().last().value("route").toString(), QStringLiteral("nodes"));
    }

    // The signature covers the query exactly as sent, encoded characters included.
    void getSignatureOverEncodedQuery_data()
    {
        // Values are written as they travel, already encoded. "a%20b%7Cc" is signed with its
        // percent signs; signing the decoded "a b|c" would give another text.
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "demo";
        QTest::newRow("encoded space and bar") << "a%20b%7Cc";
        QTest::newRow("kept punctuation") << "it's!(*)~,;:@$";
        QTest::newRow("non-ASCII") << "%E4%BD%A0%E5%A5%BD";
        QTest::newRow("encoded percent") << "100%25";
    }

    // The note parameter is there to carry the characters under test. The region name in the
    // answer shows that the request was served and not merely let past the signature check.
    void getSignatureOverEncodedQuery()
    {
        QFETCH(QString, value);
        const QString path = QStringLiteral("/api/v3/node/region?note=") + value + QLatin1Char('&') + commonQuery();
        const HttpResult result = send(QStringLiteral("GET"), path + StandinProcess::querySuffix(path));
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body.object().value("data").toObject().value("us_west").toString(),
                 QStringLiteral("United States West"));
    }

    // A legacy dispatch path keeps its command in the query; only the body is signed.
    void legacyDispatchByPost()
    {
        const HttpResult result = postSigned(QStringLiteral("/light/dispatch/v2?cmd=status"), {{"token", "demo-token-1001"}});
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body.object().value("data").toObject().value("user").toObject().value("uid").toString(),
                 QStringLiteral("1001"));
        // cmd=status leads to the same route as a user refresh, named user_get in the log. The
        // query is logged apart from the path.
        QCOMPARE(m_standin.logEntries().last().value("route").toString(), QStringLiteral("user_get"));
        QCOMPARE(m_standin.logEntries().last().value("query").toString(), QStringLiteral("cmd=status"));
    }

    void answersCarryServerStamps()
    {
        const HttpResult result = postSigned(QStringLiteral("/api/v3/translations"), {});
        QCOMPARE(result.body.object().value("data").toObject().value("home_title").toString(), QStringLiteral("Home"));
        // The stamps stand beside data at the top level, so a reader that looks at data alone
        // would not see them.
        QVERIFY(result.body.object().value("last_modified").toObject().contains("config"));
    }

    void currentNodeListByPost()
    {
        const HttpResult result = postSigned(QStringLiteral("/api/v3/node/get"),
            {{"token", "demo-token-1001"}, {"utype", "regular"}, {"node_type", "dnode"}, {"country_code", ""}});
        const QJsonArray nodes = result.body.object().value("data").toObject().value("node_list").toArray();
        // Without this check an empty list would pass, as the loop below would compare nothing.
        QVERIFY(!nodes.isEmpty());
        for (const auto &node : nodes)
            QCOMPARE(node.toObject().value("ip").toString(), QStringLiteral("127.0.0.1"));
    }

    // The language is part of the path, so a form that is not served is a missing page: "zh-hans"
    // is found, while "zh_hans" gives 404.
    void webContentFeeds_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("status");
        QTest::newRow("en") << "en" << 200;
        QTest::newRow("hyphenated") << "zh-hans" << 200;
        QTest::newRow("underscore form unknown") << "zh_hans" << 404;
    }

    void webContentFeeds()
    {
        QFETCH(QString, lang);
        // The proxy feeds are fetched unsigned and answer a bare JSON array.
        const HttpResult result = send(QStringLiteral("GET"),
            QStringLiteral("/proxy/web-content/%1/api/faq/feed?content_type=faq&content_language=%1&").arg(lang) + commonQuery());
        QTEST(result.status, "status");
        // The body is looked at only for a served feed; for the 404 row the status is the whole
        // check.
        if (result.status == 200)
            QVERIFY(!result.body.array().isEmpty());
    }

    // Sends the signed fields in a record that also names the path. The reply is flat: status and
    // config stand at the top level, not inside data as over HTTP.
    void socketMessages()
    {
        QJsonObject data = StandinProcess::commonParams();
        StandinProcess::signBody(data);
        const QJsonObject reply = socketExchange({{"path", "/api/v3/configurations"}, {"domain", "127.0.0.1"},
                                                  {"data", data}, {"timestamp", QDateTime::currentMSecsSinceEpoch()}});
        QCOMPARE(reply.value("status").toString(), QStringLiteral("ok"));
        QCOMPARE(reply.value("config").toObject().value("api_version").toString(), QStringLiteral("3"));
        QCOMPARE(m_standin.logEntries().last().value("transport").toString(), QStringLiteral("socket"));

        // The fields stay as they were and only the signature is replaced. A socket has no status
        // code, so the refusal comes as a normal reply with "fail" and the reason, where HTTP
        // would answer 403.
        data.insert("sign", QString(32, QLatin1Char('f')));
        const QJsonObject refused = socketExchange({{"path", "/api/v3/user/get"}, {"domain", "127.0.0.1"},
                                                    {"data", data}, {"timestamp", 1}});
        QCOMPARE(refused.value("status").toString(), QStringLiteral("fail"));
        QCOMPARE(refused.value("reason").toString(), QStringLiteral("invalid sign"));
    }

    // Masks depend on the byte count modulo 256, so records and replies of several sizes travel.
    void socketRecordSizes_data()
    {
        // Counts only the added characters. The other fields come on top, so the record itself is
        // longer than the number given.
        QTest::addColumn<int>("padding");
        QTest::newRow("short") << 0;
        QTest::newRow("past 256 bytes") << 300;
        QTest::newRow("past 512 bytes") << 700;
    }

    void socketRecordSizes()
    {
        QFETCH(int, padding);
        QJsonObject data = StandinProcess::commonParams();
        data.insert("token", "demo-token-1001");
        // Added before signing, so the signature covers the padding and a refusal would point to
        // the masking and not to the sign.
        data.insert("note", QString(padding, QLatin1Char('x')));
        StandinProcess::signBody(data);
        const QJsonObject reply = socketExchange({{"path", "/api/v3/user/get"}, {"domain", "127.0.0.1"},
                                                  {"data", data}, {"timestamp", QDateTime::currentMSecsSinceEpoch()}});
        QCOMPARE(reply.value("status").toString(), QStringLiteral("ok"));
        QCOMPARE(reply.value("user").toObject().value("uid").toString(), QStringLiteral("1001"));
    }

    // Over the socket a feed is wrapped, with its list under content next to the status, while the
    // HTTP proxy feed is a bare array.
    void socketFeedsComeAsContent()
    {
        QJsonObject data = StandinProcess::commonParams();
        data.insert("content_type", "top-sites");
        data.insert("content_language", "en");
        StandinProcess::signBody(data);
        const QJsonObject reply = socketExchange({{"path", "/api/v3/web-contents"}, {"domain", "127.0.0.1"},
                                                  {"data", data}, {"timestamp", 1}});
        QCOMPARE(reply.value("status").toString(), QStringLiteral("ok"));
        QCOMPARE(reply.value("content").toArray().size(), 3);
    }

    void requestLogMasksSecrets()
    {
        // Needs a sign-in of its own: demoToken() may return its stored token without sending
        // anything, and the last log entry would then be some other request.
        const QString token = signInDemo();
        QVERIFY(!token.isEmpty());
        const QJsonObject entry = m_standin.logEntries().last();
        QCOMPARE(entry.value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(entry.value("path").toString(), QStringLiteral("/api/v3/user/signin"));
        QCOMPARE(entry.value("signature_valid").toBool(), true);
        const QJsonObject body = entry.value("body").toObject();
        QCOMPARE(body.value("name").toString(), QStringLiteral("demo@example.com"));
        QCOMPARE(body.value("password").toString(), QStringLiteral("[masked]"));
        QCOMPARE(body.value("sign").toString(), QStringLiteral("[masked]"));
        // Looks through the whole log, not just this sign-in, so a password written by an earlier
        // test's request is found as well.
        const QList<QJsonObject> entries = m_standin.logEntries();
        for (const auto &e : entries)
            QVERIFY(!QJsonDocument(e).toJson().contains("standin-demo-2026"));
    }

    // A failing route is set by name; a typo must stop the stand-in rather than fail nothing.
    // A test steers an order's payment: it stays "paying" until the stand-in is told otherwise,
    // and a paid order becomes the user's current plan.
    void ordersArePaidOnCommand()
    {
        const QString token = signInDemo();
        QVERIFY(!token.isEmpty());
        QVERIFY(m_standin.setPayExpire(3));
        const HttpResult paid = postSigned(QStringLiteral("/api/v3/pay"),
                                           {{"token", token}, {"pid", "year-1"}, {"method", "alipay"}, {"link", "0"}});
        const QJsonObject answer = paid.body.object().value("data").toObject();
        const QString oid = answer.value("oid").toString();
        QVERIFY(!oid.isEmpty());
        QCOMPARE(answer.value("expire").toString(), QStringLiteral("3"));
        QVERIFY(m_standin.setPayExpire(15));
        const auto stateOf = [&] {
            const HttpResult access = postSigned(QStringLiteral("/api/v3/access/get"), {{"token", token}, {"oid", oid}});
            return access.body.object().value("data").toObject().value("access").toObject();
        };
        QCOMPARE(stateOf().value("state").toString(), QStringLiteral("paying"));
        QVERIFY(m_standin.setOrderState(oid, QStringLiteral("enable")));
        // One answer is kept for both checks, so state and payment time belong to the same moment.
        const QJsonObject order = stateOf();
        QCOMPARE(order.value("state").toString(), QStringLiteral("enable"));
        QVERIFY(!order.value("paytime").toString().isEmpty());
        const HttpResult user = postSigned(QStringLiteral("/api/v3/user/get"), {{"token", token}});
        // The user record now points to the paid order, which is what makes it the current plan.
        QCOMPARE(user.body.object().value("data").toObject().value("user").toObject().value("oid").toString(), oid);
        // Both controls report bad input by returning false: an order that does not exist, and a
        // negative expiry.
        QVERIFY(!m_standin.setOrderState(QStringLiteral("no-such-order"), QStringLiteral("enable")));
        QVERIFY(!m_standin.setPayExpire(-1));
    }

    // As the backend prices them: the plan's price covers its own devices, each extra device adds
    // its share, coupons come off that total, and a USDT order is due in millionths of a USDT.
    void ordersArePricedForTheirDevices_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("coupon, one extra device") << "/api/v3/coupons/validate"
            << QJsonObject{{"pid", "month-1"}, {"link", "1"}, {"coupons", QJsonArray{"HALF50"}}} << "final_prices" << qint64(1326);
        QTest::newRow("coupon, no extra device") << "/api/v3/coupons/validate"
            << QJsonObject{{"pid", "month-1"}, {"link", "0"}, {"coupons", QJsonArray{"WELCOME10"}}} << "final_prices" << qint64(1791);
        QTest::newRow("pay, two extra devices") << "/api/v3/pay"
            << QJsonObject{{"pid", "month-1"}, {"link", "2"}, {"method", "alipay"}} << "amount" << qint64(3317);
        QTest::newRow("pay in USDT") << "/api/v3/pay"
            << QJsonObject{{"pid", "year-1"}, {"link", "0"}, {"method", "usdt"}} << "amount" << qint64(27860000);
        // The same plan, extra device and coupon as the first row, so the two can be checked
        // against each other: 1326 times 1400 is 1856400. The method is in capitals here and in
        // small letters in the row above, and both must work.
        QTest::newRow("pay in USDT, extra device and coupon") << "/api/v3/pay"
            << QJsonObject{{"pid", "month-1"}, {"link", "1"}, {"method", "USDT"}, {"coupons", QJsonArray{"HALF50"}}}
            << "amount" << qint64(1856400);
    }

    void ordersArePricedForTheirDevices()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, params);
        QFETCH(QString, key);
        QFETCH(qint64, expected);
        const QString token = demoToken();
        QVERIFY(!token.isEmpty());
        params.insert("token", token);
        const QJsonObject data = postSigned(path, params).body.object().value("data").toObject();
        QCOMPARE(data.value("status").toString(), QStringLiteral("ok"));
        const QJsonValue value = data.value(key);
        // final_prices is an object with the number under rmb, while amount is a number written as
        // a string. A missing key gives an empty string and so 0, which equals no expected price.
        QCOMPARE(value.isObject() ? qint64(value.toObject().value("rmb").toDouble()) : value.toString().toLongLong(),
                 expected);
    }

    // An upgrade being paid is reported with the order it upgrades until it is cancelled.
    void upgradeOrdersAreReported()
    {
        const QString token = demoToken();
        QVERIFY(!token.isEmpty());
        // Asks for order 5001 together with the upgrade under way. The result tells a field that
        // is absent (Undefined) from one that is present and null; isNull() holds only for the
        // latter, so the field has to be there even with no upgrade.
        const auto upgradeOf = [&] {
            const HttpResult access = postSigned(QStringLiteral("/api/v3/access/get"),
                                                 {{"token", token}, {"oid", "5001"}, {"include_upgrade_access", "true"}});
            const QJsonObject data = access.body.object().value("data").toObject();
            return data.contains("upgrade_access") ? data.value("upgrade_access") : QJsonValue(QJsonValue::Undefined);
        };
        QVERIFY(upgradeOf().isNull());
        const HttpResult paid = postSigned(QStringLiteral("/api/v3/pay"),
            {{"token", token}, {"pid", "year-1"}, {"method", "alipay"}, {"link", "0"}, {"upgrading_from_oid", "5001"}});
        const QString oid = paid.body.object().value("data").toObject().value("oid").toString();
        QVERIFY(!oid.isEmpty());
        const QJsonObject upgrade = upgradeOf().toObject();
        QCOMPARE(upgrade.value("oid").toString(), oid);
        QCOMPARE(upgrade.value("state").toString(), QStringLiteral("paying"));
        // The cancellation names the order being upgraded, 5001, and not the new order's own
        // number.
        const HttpResult cancelled = postSigned(QStringLiteral("/api/v3/pay/cancel"),
                                                {{"token", token}, {"upgrading_from_oid", "5001"}});
        QCOMPARE(cancelled.body.object().value("data").toObject().value("status").toString(), QStringLiteral("ok"));
        // Null again, so the upgrade no longer hangs on order 5001 for whatever asks about it
        // next.
        QVERIFY(upgradeOf().isNull());
    }

    // The seed's administrator, the one way to the backend switch of a local run.
    void seedHasAnAdministrator()
    {
        const HttpResult signIn = postSigned(QStringLiteral("/api/v3/user/signin"),
            {{"name", "admin@example.com"}, {"password", "standin-admin-2026"}, {"type", "email"},
             {"device_model", "test"}, {"device_name", "test"}, {"device_os_version", "test"}});
        const QJsonObject data = signIn.body.object().value("data").toObject();
        QCOMPARE(data.value("status").toString(), QStringLiteral("ok"));
        // Roles are a comma-separated string. Splitting it first means "admin" has to be a whole
        // entry and cannot match as part of a longer name.
        QVERIFY(data.value("user").toObject().value("roles").toString().split(',').contains("admin"));
    }

    // The back office's roles reach the user record by name or by mail; an unknown account is refused.
    void rolesAreSetOnCommand()
    {
        // The token was issued before the roles change, so the test also shows that a new role
        // reaches a user who is already signed in.
        const QString token = demoToken();
        QVERIFY(!token.isEmpty());
        const auto roles = [&] {
            const HttpResult user = postSigned(QStringLiteral("/api/v3/user/get"), {{"token", token}});
            return user.body.object().value("data").toObject().value("user").toObject().value("roles").toString();
        };
        QVERIFY(m_standin.setUserRoles(QStringLiteral("demo@example.com"), QStringLiteral("admin")));
        QCOMPARE(roles(), QStringLiteral("admin"));
        // Takes the role away again, this time by name instead of mail, so the shared demo user
        // does not stay an administrator for the tests that follow.
        QVERIFY(m_standin.setUserRoles(QStringLiteral("demo"), QString()));
        QCOMPARE(roles(), QString());
        QVERIFY(!m_standin.setUserRoles(QStringLiteral("nobody@example.com"), QStringLiteral("admin")));
    }

    // A path or method no endpoint serves is refused and listed as unexpected, with its request
    // line; a served one is not.
    void requestsNotServedAreListedUnexpected_data()
    {
        // 404 stands for a path that is not served, 405 for a served path with the wrong method.
        // Both count as unexpected.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown path") << QByteArray("POST") << "/api/v3/no/such/route" << 404;
        QTest::newRow("unknown path by GET") << QByteArray("GET") << "/api/v3/nothing?x=1" << 404;
        QTest::newRow("no file of the web-content proxy") << QByteArray("GET") << "/proxy/web-content/none.png" << 404;
        QTest::newRow("PUT on a served path") << QByteArray("PUT") << "/api/v3/ping" << 405;
        QTest::newRow("DELETE on a served path") << QByteArray("DELETE") << "/api/v3/user/get" << 405;
        QTest::newRow("served") << QByteArray("POST") << "/api/v3/ping" << 200;
    }

    // Uses sendCustomRequest() because send() knows only GET and POST. The signed body goes along
    // with each method, GET included.
    void requestsNotServedAreListedUnexpected()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QJsonObject params;
        StandinProcess::signBody(params);
        QNetworkRequest request(QUrl(m_standin.baseUrl() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
        // The list grows over the whole run, so its length is noted first and only what this
        // request adds is compared.
        const int before = int(m_standin.unexpectedRequests().size());
        std::unique_ptr<QNetworkReply> reply(
            m_network.sendCustomRequest(request, method, QJsonDocument(params).toJson(QJsonDocument::Compact)));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        const QStringList unexpected = m_standin.unexpectedRequests().mid(before);
        // An entry is the method, a space and the path with its query, for example "GET
        // /api/v3/nothing?x=1". Exactly one is expected for a refused request and none for a
        // served one.
        if (status == 200)
            QCOMPARE(unexpected, QStringList());
        else
            QCOMPARE(unexpected, QStringList{QString::fromLatin1(method) + QLatin1Char(' ') + path});
    }

    // A failure is written as a route name, "=", and either a status or "refuse". The unknown
    // route differs from the valid one by a single letter, "translation" for "translations".
    void failingRoutesMustBeKnown_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("starts");
        QTest::newRow("server error") << "translations=503" << true;
        QTest::newRow("refusal") << "user_get=refuse" << true;
        QTest::newRow("unknown route") << "translation=503" << false;
        QTest::newRow("status below 400") << "translations=200" << false;
        QTest::newRow("no answer") << "translations" << false;
    }

    void failingRoutesMustBeKnown()
    {
        QFETCH(QString, failure);
        StandinProcess failing;
        QTEST(failing.start({QStringLiteral("--fail-route"), failure}), "starts");
    }

    // The client's own signer must produce what the stand-in accepts.
    void clientSignatureIsAccepted()
    {
        QJsonObject params = StandinProcess::commonParams();
        const QString sign = vx::signRequest(params, &vx::systemTime);
        if (sign.isEmpty())
            QSKIP("the client's request signing is not in this build yet");
        // Added after signing, so the signature is made over the parameters without a sign field.
        params.insert("sign", sign);
        const HttpResult result = send(QStringLiteral("POST"), QStringLiteral("/api/v3/configurations"),
                                       QJsonDocument(params).toJson(QJsonDocument::Compact));
        QCOMPARE(result.status, 200);
    }
};

VX_TEST_MAIN(TestBackendStandin)
#include "tst_backend_standin.moc"
