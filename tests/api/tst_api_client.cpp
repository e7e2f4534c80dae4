/*
 * Runs ApiClient and its helpers against loopback servers, checking how requests are built and
 * signed, and how replies, time-outs, retries and failures become answer maps. Most tests call
 * dispatch, which blocks until the answer is there, then compare the returned map with what the
 * server recorded. Where time matters, a second client on SteppedTimers is started without
 * blocking and the test moves the clock by hand. The rig, client and recording server are shared:
 * init resets host, handler, config values and launch parameters before every test, while
 * language, build settings and freshness marks are put back by the tests that change them.
 */
#include "support/test_main.h"
#include "support/client_rig.h"
#include "core/telemetry.h"

#include "api/api_answers.h"
#include "api/api_client.h"
#include "core/translation.h"
#include "core/launch_params.h"
#include "api/api_environment.h"
#include "api/api_exception.h"
#include "api/freshness_cache.h"
#include "core/logging.h"
#include "api/host_state.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/remote_config.h"
#include "support/raw_http_responder.h"
#include "support/recording_http_server.h"
#include "support/socket_protocol_server.h"
#include "support/stepped_timers.h"
#include "support/flooding_http_peer.h"
#include "support/streaming_http_server.h"
#include "support/task_runner.h"
#include "support/tls_test_server.h"

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {
// An answer without an error gives an empty map here, so errorCode gives an empty string for a
// success. The "at the bound" rows of boundedAnswers rely on that when they expect an empty code.
QVariantMap errorOf(const QVariantMap &answer) { return answer.value(QStringLiteral("error")).toMap(); }
QString errorCode(const QVariantMap &answer) { return errorOf(answer).value(QStringLiteral("error_code")).toString(); }

// Sets the chosen host and the candidate list together, because the client refuses the answer of a
// host that has left the candidates: clientErrors replaces the list alone and gets error_9500,
// "Host changed".
void useHost(HostState &hosts, const QString &host)
{
    hosts.setChosenHost(host, true);
    hosts.setCandidateHosts({host});
}

// A secure store whose reads answer the saved device identifier once the test lets them.
class HeldSecureValues final : public SecureValues
{
public:
    explicit HeldSecureValues(QString deviceId) : m_deviceId(std::move(deviceId)) {}
    // Opens the latch that read() waits on. Until then a read stays suspended, which lets a test
    // start a request while the identifier is still unknown.
    void answer() { m_answers->open(); }

    // The key is ignored, so whatever entry is asked for yields the same identifier. The
    // identifier itself is taken from the member after the wait, so the store has to outlive a
    // read that is under way.
    QCoro::Task<std::optional<QString>> read(const QString &) override
    {
        const std::shared_ptr<Latch> answers = m_answers;
        co_await answers->wait();
        co_return m_deviceId;
    }
    // Writes and removals report success and keep nothing; a later read still answers the
    // identifier given to the constructor.
    QCoro::Task<bool> write(const QString &, const std::optional<QString> &) override { co_return true; }
    QCoro::Task<bool> remove(const QString &) override { co_return true; }

private:
    QString m_deviceId;
    std::shared_ptr<Latch> m_answers = std::make_shared<Latch>();
};
} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named with the suffix
// _data supplies the rows of the slot without it. The QVERIFY and QCOMPARE macros return from the
// function when they fail, so any state that init does not reset needs a guard or a reset of its
// own.
class ApiClientTest : public QObject
{
    Q_OBJECT

private:
    // Members are built in the order they are declared: the client is made from the rig, and the
    // reference is bound to the client, so neither may move above what it uses. "dev-1" is the
    // device value expected in the request bodies.
    test::ClientRig rig{QStringLiteral("dev-1")};
    std::shared_ptr<ApiClient> clientRef = rig.makeClient();
    ApiClient &client = *clientRef;
    RecordingHttpServer server;

    // QCoro::waitFor spins a nested event loop until the task ends, so the loopback servers in
    // this thread can answer meanwhile. The test cannot act while the request is on its way; tests
    // that must do so use startTask or startDetached instead.
    QVariantMap dispatch(const QString &path, const DispatchOptions &options = {})
    {
        return QCoro::waitFor(client.dispatchApiRequest(path, options));
    }

private Q_SLOTS:
    // Runs once, before the first test. The signing settings have to be in place before any signed
    // request goes out, and the server keeps one port for the whole run, which init then sets as
    // the host.
    void initTestCase()
    {
        BuildSettings::overrideValue(QStringLiteral("api_sign_salt"), QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddcc"));
        BuildSettings::overrideValue(QStringLiteral("api_query_sign_table"), QStringLiteral(".,;:!?~^*-_"));
        QVERIFY(server.start());
    }

    // Runs before every test function and every data row. Many tests point the host at a server of
    // their own that is gone when they return, so the shared server has to be chosen again here.
    void init()
    {
        useHost(rig.hosts, server.baseUrl());
        rig.hosts.setApiVersion(QStringLiteral("3"));
        server.clear();
        // Without a handler the server falls back to its own successful answer, whose data carries
        // the status "ok" that some tests check.
        server.setHandler(nullptr);
        rig.config.values.clear();
        launchParams().clear();
    }

    // The scheme decides the kind: http and https hosts give "3", while tcp and an address with no
    // scheme at all give the socket kind "vuq". An empty host counts as an http one, not as a
    // socket one.
    void hostKinds_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty") << QString() << QStringLiteral("3");
        QTest::newRow("https") << QStringLiteral("https://a.example") << QStringLiteral("3");
        QTest::newRow("http") << QStringLiteral("http://10.0.0.1") << QStringLiteral("3");
        QTest::newRow("bare address") << QStringLiteral("10.0.0.1:8080") << QStringLiteral("vuq");
        QTest::newRow("tcp") << QStringLiteral("tcp://10.0.0.1:8080") << QStringLiteral("vuq");
    }

    // Asks a fresh HostState, so the API version and hosts that init puts into the rig play no
    // part in the result.
    void hostKinds()
    {
        QFETCH(QString, host);
        QFETCH(QString, kind);
        QCOMPARE(HostState().hostKindOf(host), kind);
    }

    // Each mode has a preferred path and a fallback when that path is empty. "vuq" prefers the
    // socket path, then the current one; "1" prefers the legacy path, then the current one; "3"
    // takes the current one even when the others are given; "get" with no current path takes the
    // legacy one.
    void pickPaths_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QString>("socket");
        QTest::addColumn<QString>("expected");
        QTest::newRow("socket all") << "vuq" << "/c" << "/l" << "/s" << "/s";
        QTest::newRow("socket no socket path") << "vuq" << "/c" << "/l" << "" << "/c";
        QTest::newRow("legacy mode") << "1" << "/c" << "/l" << "/s" << "/l";
        QTest::newRow("legacy mode, current only") << "1" << "/c" << "" << "" << "/c";
        QTest::newRow("v3") << "3" << "/c" << "/l" << "/s" << "/c";
        QTest::newRow("get, legacy only") << "get" << "" << "/l" << "" << "/l";
    }

    // The mode is the first column of the table but the last argument of the call. All four are
    // strings, so a swap would compile and show up only as a wrong path.
    void pickPaths()
    {
        QFETCH(QString, mode);
        QFETCH(QString, current);
        QFETCH(QString, legacy);
        QFETCH(QString, socket);
        QFETCH(QString, expected);
        QCOMPARE(pickByHostKind(current, legacy, socket, mode), expected);
    }

    void queryHelpers()
    {
        QCOMPARE(querySeparator(QStringLiteral("/a")), QStringLiteral("?"));
        QCOMPARE(querySeparator(QStringLiteral("/a?b=1")), QStringLiteral("&"));
        QCOMPARE(joinQueryParams(QueryParams{{"a", "1"}, {"b", "x"}}), QStringLiteral("a=1&b=x"));
        // With no parameters the separator is dropped too, so a URL gets no stray "&" at its end.
        QCOMPARE(appendQueryParams({}, QStringLiteral("&")), QString());
        QCOMPARE(appendQueryParams({{"a", "1"}}, QStringLiteral("?")), QStringLiteral("?a=1"));
        QCOMPARE(localProxySelector()(QUrl(QStringLiteral("http://x"))), QStringLiteral("PROXY 127.0.0.1:9876"));
        // Arrays are appended element by element in call order and any other value is passed over:
        // [1,2], then a string, then [3] gives [1,2,3], not a list of lists.
        QJsonArray joined;
        collectListResult(joined, QStringLiteral("a"), QJsonArray{1, 2});
        collectListResult(joined, QStringLiteral("b"), QStringLiteral("skip"));
        collectListResult(joined, QStringLiteral("c"), QJsonArray{3});
        QCOMPARE(joined, (QJsonArray{1, 2, 3}));
        const QRegularExpression escape(QStringLiteral("\\\\u([0-9a-fA-F]{4})"));
        // Makes sure the pattern matched before the match is decoded: the four hex digits 4e2d are
        // the code point of the expected character.
        QCOMPARE(escape.match(QStringLiteral("\\u4e2d")).captured(0).isEmpty(), false);
        QCOMPARE(decodeUnicodeEscapes(escape.match(QStringLiteral("\\u4e2d"))), QStringLiteral("中"));
        // A port is written only when it is not the scheme's default: 443 on https gives an empty
        // suffix, 8443 on http gives ":8443".
        QCOMPARE(portSuffix(QUrl(QStringLiteral("https://h:443/x"))), QString());
        QCOMPARE(portSuffix(QUrl(QStringLiteral("http://h:8443/x"))), QStringLiteral(":8443"));
    }

    // Checks the default form of a request: with no kind given and an http host it is a POST with
    // a JSON body, the caller's parameters and the common ones side by side in one object.
    void postCarriesSignedJsonWithCommonParameters()
    {
        // Requests speak the language of the client's texts.
        rig.texts.setLanguage(QStringLiteral("zh_hans"));
        // Puts the language back even when a comparison below returns early; init does not reset
        // it, and the texts are shared with the later tests. The guard needs a name, since a
        // temporary would run at once.
        const auto english = qScopeGuard([this] { rig.texts.setLanguage(QStringLiteral("en")); });
        const OrderedJson params{{QStringLiteral("token"), QStringLiteral("t-1")}, {QStringLiteral("n"), 5}};
        DispatchOptions options;
        options.params = params;
        const QVariantMap answer = dispatch(QStringLiteral("api/v3/user/get"), options);
        QCOMPARE(answer.value(QStringLiteral("data")).toMap().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

        const RecordedRequest request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/v3/user/get"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QVERIFY(request.signatureValid());
        const QJsonObject body = request.jsonBody();
        QCOMPARE(body.value(QStringLiteral("token")).toString(), QStringLiteral("t-1"));
        QCOMPARE(body.value(QStringLiteral("platform")).toString(), QStringLiteral("macos"));
        QCOMPARE(body.value(QStringLiteral("device")).toString(), QStringLiteral("dev-1"));
        QCOMPARE(body.value(QStringLiteral("lang")).toString(), QStringLiteral("zh_hans"));
        QCOMPARE(body.value(QStringLiteral("app")).toString(), appWord());
        QCOMPARE(body.value(QStringLiteral("version")).toString(), appVersion());
        QCOMPARE(body.value(QStringLiteral("channel")).toString(), channel());
        // The timestamp has to be a JSON number; a string of digits would fail isDouble.
        QVERIFY(body.value(QStringLiteral("timestamp")).isDouble());
        QCOMPARE(params.size(), 2); // the caller's map is untouched
    }

    // A request made while the saved device identifier is still being read waits for it.
    void requestsCarryTheSavedDeviceIdentifier()
    {
        // A rig built without an identifier, unlike the shared one, so the value can come only
        // from the store read below.
        test::ClientRig unidentified;
        useHost(unidentified.hosts, server.baseUrl());
        const std::shared_ptr<ApiClient> asking = unidentified.makeClient();
        HeldSecureValues saved(QStringLiteral("saved-device-7"));
        // QCoro tasks start running when they are called, so the read is already waiting on the
        // latch when the request is made on the lines that follow. The latch is opened only after
        // both are under way, which is the order this test is about.
        QCoro::Task<> identifying = unidentified.device.collect(saved);
        const DispatchOptions options;
        QCoro::Task<QVariantMap> asked = asking->dispatchApiRequest(QStringLiteral("api/v3/user/get"), options);
        saved.answer();
        QVERIFY(test::runTask(std::move(identifying)));
        // An empty optional means that the request did not end in time, so it is tested before the
        // map is looked into.
        const std::optional<QVariantMap> answer = test::runTaskFor(std::move(asked));
        QVERIFY(answer && !answer->contains(QStringLiteral("error")));
        // One request in total: none went out early without the identifier to be repeated once it
        // was known.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.lastRequest().jsonBody().value(QStringLiteral("device")).toString(),
                 QStringLiteral("saved-device-7"));
    }

    // With common parameters and signature both switched off and no parameters given, nothing is
    // left to send. The POST then has no body at all, rather than an empty JSON object, and names
    // no content type.
    void postWithNothingHasNoBody()
    {
        DispatchOptions options;
        options.commonParams = false;
        options.sign = false;
        dispatch(QStringLiteral("/api/v3/ping"), options);
        const RecordedRequest request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.hasHeader("Content-Type"));
    }

    // The rows give the start of the target up to the first common parameter. The caller's values
    // come first, with "|" sent as %7C. An empty parameter object still opens the query with "?",
    // and the common part then adds its own "&", hence "?&app=". The kind is matched without
    // regard to case.
    void getShapes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("withParams");
        QTest::addColumn<QString>("expectedStart");
        QTest::newRow("get with params") << "get" << true << "/api/v3/node/get?a=1&b=x%7Cy&app=";
        QTest::newRow("legacy, upper case") << "GET" << true << "/api/v3/node/get?a=1&b=x%7Cy&app=";
        QTest::newRow("mode 1, empty params") << "1" << false << "/api/v3/node/get?&app=";
    }

    void getShapes()
    {
        QFETCH(QString, kind);
        QFETCH(bool, withParams);
        QFETCH(QString, expectedStart);
        DispatchOptions options;
        options.kind = kind;
        options.params = withParams ? OrderedJson{{"a", 1}, {"b", "x|y"}} : OrderedJson{};
        dispatch(QStringLiteral("/api/v3/node/get"), options);
        const RecordedRequest request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        const QString target = QString::fromLatin1(request.target);
        QVERIFY2(target.startsWith(expectedStart), qPrintable(target));
        QVERIFY(request.signatureValid());
        QStringList names;
        for (const auto &item : request.queryItems())
            names << item.first;
        // Drops the caller's own names, so one expected list serves rows with and without
        // parameters. It also fixes the order of the common ones and that the signature comes
        // last. No clipboard names appear because init cleared the setting that would add them.
        const QStringList tail = names.mid(names.indexOf(QStringLiteral("app")));
        QCOMPARE(tail, (QStringList{"app", "version", "lang", "platform", "device", "channel", "timestamp", "sign"}));
    }

    // Query values with reserved characters are percent-encoded, and the signature covers the
    // query exactly as sent: the request's own values and the clipboard ones alike.
    void getValuesTravelIntact_data()
    {
        // Each value would arrive changed if it were pasted in raw or encoded carelessly: "&"
        // would split it into two parameters, "#" would cut the query off as a fragment, and
        // "a%20b" has to leave as "a%2520b", or one decoding would turn it into "a b".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::newRow("ampersand") << "1" << "pa&ss";
        QTest::newRow("equals and plus") << "1" << "pa+ss=12";
        QTest::newRow("hash") << "get" << "x#y";
        QTest::newRow("percent") << "get" << "100%";
        QTest::newRow("encoded-looking") << "1" << "a%20b";
        QTest::newRow("space") << "1" << "spring sale";
        QTest::newRow("non-ASCII and bar") << "get" << "中|文";
    }

    void getValuesTravelIntact()
    {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        // The setting names which launch parameter is to be added to requests. The same value
        // therefore travels twice in one request, once as the caller's password and once as the
        // clipboard's source, and both ways have to encode it.
        rig.config.values.insert(QStringLiteral("req_append_clipboard_data"), QStringLiteral("source"));
        launchParams() = {{QStringLiteral("source"), value}};
        // Decodes exactly once and returns the first parameter of that name. A missing one yields
        // a marker that equals none of the row values, so an absent parameter cannot pass for an
        // empty one.
        const auto decoded = [](const RecordedRequest &request, const QString &name) {
            for (const auto &[key, text] : request.queryItems()) {
                if (key == name)
                    return QUrl::fromPercentEncoding(text.toUtf8());
            }
            return QStringLiteral("<absent>");
        };

        DispatchOptions options;
        options.kind = kind;
        options.params = OrderedJson{{QStringLiteral("password"), value}};
        // The path already has a query, so the parameters have to be joined to it with "&"; the
        // check of cmd below shows that the path's own part survives.
        const QVariantMap answer = dispatch(QStringLiteral("/light/dispatch/v2?cmd=signin"), options);
        QVERIFY2(!answer.contains(QStringLiteral("error")), qPrintable(errorOf(answer).value("reason").toString()));
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(server.lastRequest().signatureValid());
        QCOMPARE(decoded(server.lastRequest(), QStringLiteral("cmd")), QStringLiteral("signin"));
        QCOMPARE(decoded(server.lastRequest(), QStringLiteral("password")), value);
        QCOMPARE(decoded(server.lastRequest(), QStringLiteral("source")), value);

        // A needle page or probe URL: only the clipboard parameters are added.
        GetQueryOptions getOptions;
        // With no retries a failing request ends at once, and the count of two below stands for
        // one dispatch and one getQuery.
        getOptions.retries = 0;
        const QVariantMap page = QCoro::waitFor(
            client.getQuery(server.baseUrl() + QStringLiteral("/raw/needle.txt?v=2"), false, false, true, getOptions));
        QVERIFY(!page.contains(QStringLiteral("error")));
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(server.lastRequest().path(), QByteArray("/raw/needle.txt"));
        QCOMPARE(decoded(server.lastRequest(), QStringLiteral("v")), QStringLiteral("2"));
        QCOMPARE(decoded(server.lastRequest(), QStringLiteral("source")), value);
    }

    // The request's own parameters as the caller lists them, then the common ones, then the
    // signature's.
    void getQueryKeepsTheRequestOrder()
    {
        // The four names are deliberately not in alphabetical order, so a container that sorts its
        // keys would be noticed. The empty country_code has to stay in the query as a name without
        // a value instead of being left out.
        DispatchOptions options;
        options.kind = QStringLiteral("1");
        options.params = OrderedJson{{"utype", "free"}, {"token", "t-1"}, {"node_type", "dnode"}, {"country_code", ""}};
        dispatch(QStringLiteral("/light/dispatch/v2?cmd=nodev2"), options);
        QStringList names;
        for (const auto &item : server.lastRequest().queryItems())
            names << item.first;
        QCOMPARE(names, (QStringList{"cmd", "utype", "token", "node_type", "country_code", "app", "version", "lang",
                                     "platform", "device", "channel", "timestamp", "sign"}));
        QVERIFY(server.lastRequest().signatureValid());
    }

    void clipboardParametersFollowCommonOnes()
    {
        // The setting is a list separated by bars. Its empty item is skipped and "none" is dropped
        // because no launch parameter has that name, which leaves ref and src in the order of the
        // setting.
        rig.config.values.insert(QStringLiteral("req_append_clipboard_data"), QStringLiteral("ref||src|none"));
        launchParams() = {{QStringLiteral("src"), QStringLiteral("s1")}, {QStringLiteral("ref"), QStringLiteral("r1")}};
        QCOMPARE(clipboardDataParams(rig.config), (QueryParams{{"ref", "r1"}, {"src", "s1"}}));

        DispatchOptions options;
        options.kind = QStringLiteral("get");
        dispatch(QStringLiteral("/x"), options);
        // In a GET the clipboard parameters stand between the common ones and the timestamp, ahead
        // of the signature. In the POST below the same values become fields of the JSON body.
        QVERIFY(QString::fromLatin1(server.lastRequest().target).contains(QLatin1String("&channel=seo&ref=r1&src=s1&timestamp=")));

        dispatch(QStringLiteral("/x"));
        QCOMPARE(server.lastRequest().jsonBody().value(QStringLiteral("ref")).toString(), QStringLiteral("r1"));
        QVERIFY(server.lastRequest().signatureValid());
    }

    // Common parameters and signature are off so that the recorded target can be compared whole. A
    // relative path gets its leading slash, while a full URL under a given host has to reach the
    // server without a slash added or doubled.
    void pathWithoutSlashGetsOne()
    {
        DispatchOptions options;
        options.commonParams = false;
        options.sign = false;
        dispatch(QStringLiteral("api/v3/ping"), options);
        QCOMPARE(server.lastRequest().target, QByteArray("/api/v3/ping"));

        options.useGivenHost = true;
        options.host = server.baseUrl();
        dispatch(server.baseUrl() + QStringLiteral("/api/v3/given"), options);
        QCOMPARE(server.lastRequest().target, QByteArray("/api/v3/given"));
    }

    void getQueryWithFullUrlAndProxySelector()
    {
        GetQueryOptions options;
        // The host name in the URL need not resolve: for plain http a proxy is handed the full URL
        // and is itself the only machine connected to.
        options.proxySelector = [this](const QUrl &) { return QStringLiteral("PROXY 127.0.0.1:%1").arg(server.port()); };
        options.retries = 0;
        // The selector sends the request to the loopback server acting as the proxy.
        const QVariantMap answer = QCoro::waitFor(client.getQuery(
            QStringLiteral("http://proxied.test/needle page.html?a=[1]"), false, false, true, options));
        QVERIFY(!answer.contains(QStringLiteral("error")));
        // A target with scheme and host is the form sent to a proxy, so this shows the selector
        // was obeyed. It also shows the encoding: the space becomes %20 and the brackets become
        // %5B and %5D.
        QCOMPARE(server.lastRequest().target, QByteArray("http://proxied.test/needle%20page.html?a=%5B1%5D"));
    }

    // The kind of the chosen host wins over the kind in the options: "post" is asked for, yet the
    // socket server gets the message and the answer has the usual shape.
    void socketModeOverridesKind()
    {
        SocketProtocolServer socketServer;
        QVERIFY(socketServer.start());
        useHost(rig.hosts, socketServer.hostUrl());
        DispatchOptions options;
        options.kind = QStringLiteral("post");
        const QVariantMap answer = dispatch(QStringLiteral("/api/v3/ping"), options);
        QCOMPARE(socketServer.messages().size(), 1);
        QCOMPARE(answer.value(QStringLiteral("data")).toMap().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

        // An explicit http host goes by POST even in socket mode.
        options.kind.clear();
        options.useGivenHost = true;
        options.host = server.baseUrl();
        dispatch(server.baseUrl() + QStringLiteral("/api/v3/ping"), options);
        QCOMPARE(server.lastRequest().method, QByteArray("POST"));
        // Still one message: the second request did not go to the socket server as well, although
        // that is still the chosen host.
        QCOMPARE(socketServer.messages().size(), 1);
    }

    // Only 503 is retried, after 500 ms x 1.5^n: each retry goes out when its wait is over, and
    // not a moment before.
    void retriesOnlyOn503()
    {
        // The clock moves only when the test moves it, so the whole retry series runs without real
        // waiting and its waits can be compared exactly.
        const auto timers = std::make_shared<SteppedTimers>();
        const std::shared_ptr<ApiClient> stepped = rig.makeClientOn(timers);
        server.setHandler([](const RecordedRequest &) { return HttpReply::json("{}", 503, "Service Unavailable"); });
        // startTask returns at once with a holder that is filled when the request ends, which
        // leaves the test free to step the clock meanwhile.
        const auto answer = startTask(stepped->dispatchApiRequest(QStringLiteral("/api/v3/x")));
        for (const std::chrono::milliseconds wait : {500ms, 750ms, 1125ms}) {
            // The network is real, so the test first waits until the 503 has come back and the
            // next wait is armed. Advancing earlier would spend the time with no retry pending.
            // The full list is compared, so no other timer may be running then.
            QTRY_COMPARE(timers->pending(), QList<std::chrono::milliseconds>{wait});
            const int sent = server.requestCount();
            // The condition watches the server while the clock moves: a request that arrives
            // before the full wait is over fails the test. The count is taken beforehand because
            // the retry may already be in when this returns.
            QVERIFY(timers->advanceNoSooner(wait, [&] { return server.requestCount() != sent; }));
            QTRY_COMPARE(server.requestCount(), sent + 1);
        }
        QTRY_VERIFY(answer->has_value());
        // The first try and three retries. The waits add up to 500 + 750 + 1125 = 2375 ms, and
        // nothing is pending afterwards, so no fifth try is planned.
        QCOMPARE(server.requestCount(), 4);
        QCOMPARE(timers->elapsed(), 2375ms);
        QVERIFY(timers->pending().isEmpty());
        QCOMPARE(errorOf(**answer).value(QStringLiteral("code")).toInt(), 503);
        QVERIFY((*answer)->contains(QStringLiteral("rawResponse")));

        // A 500 is final: a single request, with no retry. Clearing the server first starts its
        // count again from zero.
        server.clear();
        server.setHandler([](const RecordedRequest &) { return HttpReply::json("{}", 500, "Internal Server Error"); });
        dispatch(QStringLiteral("/api/v3/x"));
        QCOMPARE(server.requestCount(), 1);
    }

    // The caller's time-out covers every try and wait: a wait that would pass it ends the call at
    // the time-out, as a time-out.
    void timeoutBoundsTheRetrySeries()
    {
        // Worked through with 900 ms: the first 503 leads to the 500 ms wait, which leaves 400 ms.
        // The second 503 would ask for 750 ms, so the wait is cut to 400 ms and no third request
        // follows. The call ends as error_9408 instead of reporting the last 503.
        const auto timers = std::make_shared<SteppedTimers>();
        const std::shared_ptr<ApiClient> stepped = rig.makeClientOn(timers);
        server.setHandler([](const RecordedRequest &) { return HttpReply::json("{}", 503, "Service Unavailable"); });
        DispatchOptions options;
        options.timeout = 900ms;
        const auto answer = startTask(stepped->dispatchApiRequest(QStringLiteral("/api/v3/x"), options));
        QTRY_COMPARE(timers->pending(), QList<std::chrono::milliseconds>{500ms});
        timers->advance(500ms);
        QTRY_COMPARE(server.requestCount(), 2);
        // The next wait, 750 ms, would pass the time-out: only the 400 ms left are waited.
        QTRY_COMPARE(timers->pending(), QList<std::chrono::milliseconds>{400ms});
        QVERIFY(timers->advanceNoSooner(400ms, [&answer] { return answer->has_value(); }));
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(errorCode(**answer), QStringLiteral("error_9408"));
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(timers->elapsed(), 900ms);
    }

    // A host that takes the connection and never answers: without a caller time-out the call
    // still ends, as a time-out, after the build's default bound.
    void requestsWithoutCallerTimeOutEnd_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("post") << "post";
        QTest::newRow("get") << "1";
    }

    void requestsWithoutCallerTimeOutEnd()
    {
        QFETCH(QString, kind);
        // A bare listener: the connection is made, but nothing reads the request or answers it.
        // The accepted sockets are collected so that the test can tell when the client has
        // connected.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            while (QTcpSocket *socket = silent.nextPendingConnection())
                held << socket;
        });
        useHost(rig.hosts, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), 300);
        // Takes the override back however the function ends, since init leaves build settings
        // alone and defaultTimeOutIsABuildSetting later expects the built-in value. An empty JSON
        // value removes the override.
        const ScopeExit restore(
            [] { BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), QJsonValue()); });
        const auto timers = std::make_shared<SteppedTimers>();
        const std::shared_ptr<ApiClient> stepped = rig.makeClientOn(timers);

        DispatchOptions options;
        options.kind = kind;
        const auto answer = startTask(stepped->dispatchApiRequest(QStringLiteral("/api/v3/configurations"), options));
        QTRY_COMPARE(held.size(), 1);
        // The one pending timer carries the setting's 300 ms, which shows the bound is read from
        // the setting when the caller gives none.
        QCOMPARE(timers->pending(), QList<std::chrono::milliseconds>{300ms});
        QVERIFY(timers->advanceNoSooner(300ms, [&answer] { return answer->has_value(); }));
        QTRY_VERIFY2(answer->has_value(), "the call did not end");
        // Still one connection: a time-out is not followed by another try.
        QCOMPARE(held.size(), 1);
        QCOMPARE(errorCode(**answer), QStringLiteral("error_9408"));
    }

    // The setting is in milliseconds and is read at each call, so an override counts at once. It
    // is taken back at the end because init does not do so.
    void defaultTimeOutIsABuildSetting()
    {
        QCOMPARE(defaultRequestTimeout(), 30000ms);
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), 1500);
        QCOMPARE(defaultRequestTimeout(), 1500ms);
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), QJsonValue());
    }

    // A body on one line that is a JSON object is parsed; one with a line break, inside or at the
    // end, stays a string. A parsed object without a data key is wrapped under "data". With status
    // 200 an error object is wrapped as well and does not count as a failure.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("expectedJson");
        const auto r = &RawHttpResponder::response;
        QTest::newRow("ok json") << r(200, "OK", "application/json", R"({"status":"ok"})") << R"({"data":{"status":"ok"}})";
        QTest::newRow("text") << r(200, "OK", "text/plain", "OK") << R"({"data":"OK"})";
        QTest::newRow("multi-line json") << r(200, "OK", "application/json", "{\n\"a\":1}") << "{\"data\":\"{\\n\\\"a\\\":1}\"}";
        QTest::newRow("json + newline") << r(200, "OK", "application/json", "{\"a\":1}\n") << "{\"data\":\"{\\\"a\\\":1}\\n\"}";
        QTest::newRow("empty") << r(200, "OK", "", "") << R"({"data":{}})";
        // A body that already has a data key is the answer as it stands, with its other keys
        // beside it; wrapping it again would hide data one level deeper.
        QTest::newRow("data kept whole") << r(200, "OK", "application/json", R"({"data":{"x":1},"other":2})") << R"({"data":{"x":1},"other":2})";
        QTest::newRow("error in 200 is data") << r(200, "OK", "application/json", R"({"error":{"reason":"r"}})") << R"({"data":{"error":{"reason":"r"}}})";
        // Without a charset the content type decides how bytes are read: JSON as UTF-8, where e4
        // b8 ad is one character, and plain text as Latin-1, where the single byte e9 is "é".
        QTest::newRow("utf-8 json without charset") << r(200, "OK", "application/json", "{\"n\":\"\xe4\xb8\xad\"}") << R"({"data":{"n":"中"}})";
        QTest::newRow("latin-1 text without charset") << r(200, "OK", "text/plain", "caf\xe9") << R"({"data":"café"})";
    }

    void answers()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, expectedJson);
        RawHttpResponder raw;
        QVERIFY(raw.start());
        raw.setResponse(response);
        useHost(rig.hosts, raw.baseUrl());
        const QVariantMap answer = dispatch(QStringLiteral("/api/v3/x"));
        // Compared as JSON objects, so the order of keys does not matter and the expected side can
        // be written as plain JSON text.
        QCOMPARE(QJsonObject::fromVariantMap(answer),
                 QJsonDocument::fromJson(expectedJson.toUtf8()).object());
    }

    // An error status with a body that is no error object gets an error built by the client: code
    // and reason from the status line, a translated message and the body as data.
    void serverErrors()
    {
        RawHttpResponder raw;
        QVERIFY(raw.start());
        useHost(rig.hosts, raw.baseUrl());
        raw.setResponse(RawHttpResponder::response(502, "Bad Gateway", "text/html", "<html>down</html>"));
        QVariantMap answer = dispatch(QStringLiteral("/api/v3/x"));
        QVariantMap error = errorOf(answer);
        QCOMPARE(error.value(QStringLiteral("code")).toInt(), 502);
        QCOMPARE(error.value(QStringLiteral("reason")).toString(), QStringLiteral("Bad Gateway"));
        const QString message = error.value(QStringLiteral("message")).toString();
        // The message text has a placeholder for the code; leftover braces would mean that it was
        // not filled in.
        QVERIFY2(message.contains(QStringLiteral("502")) && !message.contains(QStringLiteral("{{")), qPrintable(message));
        QCOMPARE(error.value(QStringLiteral("data")).toString(), QStringLiteral("<html>down</html>"));
        QCOMPARE(answer.value(QStringLiteral("rawResponse")).toMap().value(QStringLiteral("status")).toInt(), 502);

        raw.setResponse(RawHttpResponder::response(401, "Unauthorized", "application/json", R"({"error":{"reason":"invalid token"}})"));
        answer = dispatch(QStringLiteral("/api/v3/x"));
        // When the body of an error status brings its own error object, that object is passed on
        // as it is, with no code or message added. The same body under status 200 would be data,
        // as the table of answers shows.
        QCOMPARE(errorOf(answer), (QVariantMap{{"reason", "invalid token"}}));
        QVERIFY(answer.contains(QStringLiteral("rawResponse")));
    }

    void clientErrors()
    {
        // A port nobody listens on.
        RecordingHttpServer closed;
        // Starting a server and closing it again gives a port number that was just free, so
        // connecting there is refused quickly instead of running into a time-out.
        QVERIFY(closed.start());
        const QString closedUrl = closed.baseUrl();
        closed.close();
        useHost(rig.hosts, closedUrl);
        QCOMPARE(errorCode(dispatch(QStringLiteral("/api/v3/x"))), QStringLiteral("error_7400"));

        // A server that never answers, against the caller's time-out.
        server.setHandler([](const RecordedRequest &) { return HttpReply::noAnswer(); });
        useHost(rig.hosts, server.baseUrl());
        DispatchOptions options;
        options.timeout = 300ms;
        const auto timers = std::make_shared<SteppedTimers>();
        const std::shared_ptr<ApiClient> stepped = rig.makeClientOn(timers);
        const auto silent = startTask(stepped->dispatchApiRequest(QStringLiteral("/api/v3/x"), options));
        // The clock is moved only once the request has reached the server, so the time-out strikes
        // a request that is really waiting for its answer.
        QTRY_COMPARE(server.requestCount(), 1);
        timers->advance(300ms);
        QTRY_VERIFY(silent->has_value());
        QCOMPARE(errorCode(**silent), QStringLiteral("error_9408"));

        // A body that looks like JSON but is not.
        RawHttpResponder raw;
        QVERIFY(raw.start());
        // The braces make the client try to parse it, and the failed parse is an error. Text that
        // does not look like an object would be passed on as a string.
        raw.setResponse(RawHttpResponder::response(200, "OK", "application/json", "{not json}"));
        useHost(rig.hosts, raw.baseUrl());
        QCOMPARE(errorCode(dispatch(QStringLiteral("/api/v3/x"))), QStringLiteral("error_9500"));

        // The answer of a host that is no longer in use.
        rig.hosts.setCandidateHosts({QStringLiteral("https://other.example")});
        raw.setResponse(RawHttpResponder::response(200, "OK", "application/json", "{}"));
        const QVariantMap changed = dispatch(QStringLiteral("/api/v3/x"));
        QCOMPARE(errorCode(changed), QStringLiteral("error_9500"));
        QVERIFY(errorOf(changed).value(QStringLiteral("reason")).toString().endsWith(QLatin1String("Host changed")));
    }

    // A client that ends or is stopped while its request is on the way, or is asked after it was
    // stopped: the request stops there and never resumes its caller, which ended with the client.
    void aRequestOfAnEndedClientNeverResumes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("end");
        // Two ways to end, two kinds and two outcomes give eight rows; the ninth asks a client
        // that was stopped beforehand.
        for (const QString end : {"destroyed", "stopped"}) {
            QTest::addRow("post answered, %s", qPrintable(end)) << "post" << true << end;
            QTest::addRow("post failed, %s", qPrintable(end)) << "post" << false << end;
            QTest::addRow("get answered, %s", qPrintable(end)) << "1" << true << end;
            QTest::addRow("get failed, %s", qPrintable(end)) << "1" << false << end;
        }
        QTest::newRow("asked once stopped") << "post" << true << "stopped before";
    }

    void aRequestOfAnEndedClientNeverResumes()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reachable);
        QFETCH(QString, end);
        // A server of the row's own: a request an earlier row's client had sent may still reach
        // the shared one, late, during this row.
        RecordingHttpServer answering;
        QVERIFY(answering.start());
        answering.setHandler([](const RecordedRequest &) { return HttpReply::json(R"({"data":{}})"); });
        RecordingHttpServer closed;
        QVERIFY(closed.start());
        const QString closedUrl = closed.baseUrl();
        closed.close();
        test::ClientRig ownRig;
        // The client's manager tells when the request's transport ends, whether it answered or not.
        auto transports = std::make_shared<int>(0);
        // The counters are shared pointers so that the handlers connected to the manager hold them
        // too and may run at any point of the teardown.
        auto transportsEnded = std::make_shared<int>(0);
        ownRig.networkAccess = [transports, transportsEnded] {
            std::unique_ptr<QNetworkAccessManager> manager = plainNetworkAccess();
            ++*transports;
            QObject::connect(manager.get(), &QNetworkAccessManager::finished, [transportsEnded] { ++*transportsEnded; });
            return manager;
        };
        useHost(ownRig.hosts, reachable ? answering.baseUrl() : closedUrl);
        std::shared_ptr<ApiClient> ending = ownRig.makeClient();
        DispatchOptions options;
        options.kind = kind;
        options.timeout = 500ms;
        auto resumed = std::make_shared<bool>(false);
        // The client and the flag come in as parameters, which the coroutine keeps in its own
        // frame; captures would live in the lambda object instead. Both an answer and an exception
        // lead to the flag being set, so either form of resumption is noticed.
        auto caller = [](QCoro::Task<QVariantMap> request, std::shared_ptr<bool> resumed) -> QCoro::Task<> {
            try {
                co_await std::move(request);
            } catch (...) {
            }
            *resumed = true;
        };
        if (end == QLatin1String("stopped before"))
            ending->stopRequests();
        // The request starts running inside this call, and the client is ended right after it
        // without a turn of the event loop in between, so the request is caught on its way.
        startDetached(caller(ending->dispatchApiRequest(QStringLiteral("/api/v3/x"), options), resumed));
        // Drops the test's reference, so the client is destroyed while its request is still under
        // way. The other rows keep the client alive and merely stop it.
        if (end == QLatin1String("destroyed"))
            ending.reset();
        else if (end == QLatin1String("stopped"))
            ending->stopRequests();
        // The transport ends with the client, whether the request went out or not: the caller
        // would resume, if at all, right then. Asked once stopped, it never starts one.
        if (end == QLatin1String("stopped before"))
            QCOMPARE(*transports, 0);
        else
            QCOMPARE(*transportsEnded, 1);
        // A turn of the event loop, where a resumption would run.
        QCoreApplication::processEvents();
        // Checked after the event loop has turned once, so a resumption that was queued and not
        // run directly would have set the flag by now.
        QVERIFY(!*resumed);
        // An upper bound, not an exact count: with a reachable server the request may or may not
        // have left before the client ended, so 0 and 1 both pass. Asked once stopped, or with the
        // closed port, it has to be 0.
        QVERIFY(answering.requestCount() <= (end == QLatin1String("stopped before") ? 0 : int(reachable)));
    }

    // The client's managers end with it, or when it is stopped, its requests on their way or not:
    // at once, not at a next turn of an event loop that may never come (the process ending),
    // so no transport of theirs delivers anything after their owner.
    void managersEndWithTheClient_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("destroyed") << "destroyed";
        QTest::newRow("stopped") << "stopped";
    }

    void managersEndWithTheClient()
    {
        QFETCH(QString, end);
        RecordingHttpServer silent;
        QVERIFY(silent.start());
        // The server never answers, so neither request can finish by itself; the two ends counted
        // below are then the work of the client's ending.
        silent.setHandler([](const RecordedRequest &) { return HttpReply::noAnswer(); });
        test::ClientRig ownRig;
        auto alive = std::make_shared<int>(0);
        auto transportsEnded = std::make_shared<int>(0);
        ownRig.networkAccess = [alive, transportsEnded] {
            std::unique_ptr<QNetworkAccessManager> manager = plainNetworkAccess();
            // Counts managers that exist: up when one is made, down when it is destroyed.
            ++*alive;
            QObject::connect(manager.get(), &QObject::destroyed, [alive] { --*alive; });
            QObject::connect(manager.get(), &QNetworkAccessManager::finished, [transportsEnded] { ++*transportsEnded; });
            return manager;
        };
        useHost(ownRig.hosts, silent.baseUrl());
        std::shared_ptr<ApiClient> ending = ownRig.makeClient();
        auto caller = [](QCoro::Task<QVariantMap> request) -> QCoro::Task<> {
            try {
                co_await std::move(request);
            } catch (...) {
            }
        };
        for (const QString kind : {"post", "1"}) {
            DispatchOptions options;
            options.kind = kind;
            startDetached(caller(ending->dispatchApiRequest(QStringLiteral("/api/v3/x"), options)));
        }
        // Both requests have to be with the server before the client ends. One manager serves the
        // two of them, so a single one is alive at that point.
        QTRY_COMPARE(silent.requestCount(), 2);
        QCOMPARE(*alive, 1);
        if (end == QLatin1String("destroyed"))
            ending.reset();
        else
            ending->stopRequests();
        // Read directly after the reset or stop, with no event loop turn in between. A manager
        // released through deleteLater would still be counted here.
        QCOMPARE(*alive, 0);
        QCOMPARE(*transportsEnded, 2);
    }

    // A peer that announces or sends more than the answer bound, or goes quiet: the call ends
    // with an error as soon as that shows, long before the request bound, having taken little.
    void boundedAnswers_data()
    {
        using Body = StreamingHttpServer::Body;
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("head");
        // The body mode travels as a plain int so that -1 can stand beside the enum values.
        QTest::addColumn<int>("body");          // -1: a flood without end from a fast peer
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<QString>("code");
        // Taken from the build settings, so the rows around the limit move along when the limit is
        // changed.
        const qint64 bound = BuildSettings::answerMaxBytes();
        const auto head = &StreamingHttpServer::headFor;
        for (const QString kind : {"post", "1"}) {
            // In the flood rows the byte count is the size of the block that the peer repeats, not
            // the length of the body. A length of -1 makes a head that announces none and sends
            // chunks.
            QTest::addRow("announced 100 MB, %s", qPrintable(kind)) << kind << head(100'000'000, "text/plain") << -1 << qint64(64 * 1024) << "error_9500";
            QTest::addRow("endless chunked, %s", qPrintable(kind)) << kind << head(-1, "text/plain") << -1 << qint64(64 * 1024) << "error_9500";
            // The limit itself is allowed and one byte more is not. The excess is refused both
            // when the head announces it and when it shows only while the body is read.
            QTest::addRow("one byte over, %s", qPrintable(kind)) << kind << head(bound + 1, "text/plain") << int(Body::Whole) << bound + 1 << "error_9500";
            QTest::addRow("one byte over unannounced, %s", qPrintable(kind)) << kind << head(-1, "text/plain") << int(Body::Whole) << bound + 1 << "error_9500";
            QTest::addRow("at the bound, %s", qPrintable(kind)) << kind << head(bound, "text/plain") << int(Body::Whole) << bound << "";
            QTest::addRow("stalled after the head, %s", qPrintable(kind)) << kind << head(10, "text/plain") << int(Body::Silent) << qint64(0) << "error_9408";
        }
    }

    void boundedAnswers()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, head);
        QFETCH(int, body);
        QFETCH(qint64, bodyBytes);
        QFETCH(QString, code);
        // Only the server that the row needs is created: the flooding peer for an endless body,
        // the streaming server for the others.
        std::optional<StreamingHttpServer> peer;
        std::optional<FloodingHttpPeer> flood;
        if (body < 0) {
            flood.emplace(head, QByteArray(bodyBytes, 'x'));
            useHost(rig.hosts, flood->baseUrl());
        } else {
            peer.emplace();
            QVERIFY(peer->start());
            const auto mode = StreamingHttpServer::Body(body);
            // A whole chunked body goes as one chunk.
            QByteArray bytes(bodyBytes, 'x');
            // A chunked head needs the body in chunk framing: the size in hexadecimal, the bytes,
            // then a chunk of size zero. Ten bytes would go as "a", a line break, the ten bytes, a
            // line break and the closing "0". Unframed bytes would fail as malformed and not as
            // too long.
            if (mode == StreamingHttpServer::Body::Whole && head.contains("chunked"))
                bytes = QByteArray::number(bodyBytes, 16) + "\r\n" + bytes + "\r\n0\r\n\r\n";
            peer->answer(head, mode, bytes);
            useHost(rig.hosts, peer->baseUrl());
        }
        const IdleAnswerBounds bounds(400ms);
        const auto timers = std::make_shared<SteppedTimers>();
        const std::shared_ptr<ApiClient> stepped = rig.makeClientOn(timers);

        DispatchOptions options;
        options.kind = kind;
        const auto call = startTask(stepped->dispatchApiRequest(QStringLiteral("/api/v3/configurations"), options));
        // The head came and then nothing.
        if (code == QLatin1String("error_9408"))
            QVERIFY(bounds.stepThroughIdle(*timers, call));
        // Real time, and generous, because the row at the limit transfers a full-size body; it is
        // a safety net and not part of what is measured.
        QTRY_VERIFY_WITH_TIMEOUT(call->has_value(), 60000);
        const std::optional<QVariantMap> &answer = *call;
        QCOMPARE(flood ? flood->requestCount() : peer->requestCount(), 1);
        QCOMPARE(errorCode(*answer), code);
        if (code.isEmpty())
            QCOMPARE(answer->value(QStringLiteral("data")).toString().size(), bodyBytes);
        // The code error_9500 also stands for bodies that cannot be read, so the reason is checked
        // to make sure that the size caused it.
        if (code == QLatin1String("error_9500"))
            QVERIFY(errorOf(*answer).value(QStringLiteral("reason")).toString().contains(QStringLiteral("exceeds")));
        // Likewise error_9408 is shared with the time-out of the whole request; the word "stalled"
        // tells the idle bound apart from it.
        if (code == QLatin1String("error_9408"))
            QVERIFY(errorOf(*answer).value(QStringLiteral("reason")).toString().contains(QStringLiteral("stalled")));
    }

    // API requests follow no redirect: the signed body and the token stay with the chosen host,
    // whatever the target's scheme.
    void redirectsAreRefused_data()
    {
        // Statuses 307 and 308 ask a client to repeat the method and the body at the new address,
        // while 301 and 302 often turn a POST into a GET. Either way a followed redirect would
        // reach the second server.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("https");
        for (const QString kind : {"post", "1"}) {
            for (const int status : {301, 302, 307, 308}) {
                QTest::addRow("%d to http, %s", status, qPrintable(kind)) << kind << status << false;
                QTest::addRow("%d to https, %s", status, qPrintable(kind)) << kind << status << true;
            }
        }
    }

    void redirectsAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(bool, https);
        // Set up in the http rows too, since the rig below takes its certificate in every row.
        TlsTestServer tlsRecorder;
        QVERIFY2(tlsRecorder.certificatesReady(), qPrintable(tlsRecorder.certificateError()));
        RecordingHttpServer plainRecorder;
        RecordingHttpServer &recorder = https ? static_cast<RecordingHttpServer &>(tlsRecorder) : plainRecorder;
        QVERIFY(recorder.start());
        // The second host, under another name for the same machine.
        const QString target = recorder.baseUrl().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        server.setHandler([&](const RecordedRequest &) {
            HttpReply reply = HttpReply::json("{}", status, "Moved");
            reply.headers.append({"Location", (target + QStringLiteral("/api/v3/login")).toUtf8()});
            return reply;
        });
        // The client trusts the second server's certificate, so a redirect that was followed would
        // not be stopped by a failed TLS check and mistaken for a refusal.
        test::ClientRig trustingRig(QStringLiteral("dev-1"), {tlsRecorder.caCertificate()});
        useHost(trustingRig.hosts, server.baseUrl());
        const std::shared_ptr<ApiClient> trusting = trustingRig.makeClient();

        DispatchOptions options;
        options.kind = kind;
        options.params = OrderedJson{{QStringLiteral("token"), QStringLiteral("tok-secret")}};
        const QVariantMap answer = QCoro::waitFor(trusting->dispatchApiRequest(QStringLiteral("/api/v3/login"), options));
        QCOMPARE(server.requestCount(), 1);
        // The target heard nothing, and the caller gets an error without data, so an unfollowed
        // redirect cannot be taken for an answer.
        QCOMPARE(recorder.requestCount(), 0);
        QVERIFY(answer.contains(QStringLiteral("error")));
        QVERIFY(!answer.contains(QStringLiteral("data")));
    }

    // The same server is asked twice. The shared client does not know the certificate and fails
    // with error_9502 before any request is sent; a client that trusts it succeeds, which shows
    // that trust alone made the difference.
    void tlsChecksStayOn()
    {
        TlsTestServer tls;
        QVERIFY2(tls.certificatesReady(), qPrintable(tls.certificateError()));
        QVERIFY(tls.start());
        useHost(rig.hosts, tls.baseUrl());

        QCOMPARE(errorCode(dispatch(QStringLiteral("/light/link"))), QStringLiteral("error_9502"));
        QCOMPARE(tls.requestCount(), 0);

        test::ClientRig trustingRig(QStringLiteral("dev-1"), {tls.caCertificate()});
        useHost(trustingRig.hosts, tls.baseUrl());
        const std::shared_ptr<ApiClient> trusting = trustingRig.makeClient();
        const QVariantMap answer = QCoro::waitFor(trusting->dispatchApiRequest(QStringLiteral("/api/v3/x")));
        QVERIFY(!answer.contains(QStringLiteral("error")));
        QCOMPARE(tls.requestCount(), 1);
        QVERIFY(tls.lastRequest().signatureValid());
    }

    void requestsToOneHostShareOneConnection_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("post") << "post";
        QTest::newRow("get") << "1";
    }

    // One handshake for them all, not one each.
    void requestsToOneHostShareOneConnection()
    {
        QFETCH(QString, kind);
        TlsTestServer tls;
        QVERIFY2(tls.certificatesReady(), qPrintable(tls.certificateError()));
        // Without keep-alive the server would close after each answer, and one connection could
        // never serve them all.
        tls.setKeepAlive(true);
        QVERIFY(tls.start());
        test::ClientRig ownRig(QStringLiteral("dev-1"), {tls.caCertificate()});
        useHost(ownRig.hosts, tls.baseUrl());
        const std::shared_ptr<ApiClient> own = ownRig.makeClient();
        DispatchOptions options;
        options.kind = kind;
        // One after the other: each answer is complete before the next request starts, so the
        // connection is idle again and can be reused. Requests made at the same time could rightly
        // open more.
        for (int i = 0; i < 10; ++i) {
            const QVariantMap answer = QCoro::waitFor(own->dispatchApiRequest(QStringLiteral("/api/v3/x"), options));
            QVERIFY2(!answer.contains(QStringLiteral("error")), qPrintable(errorCode(answer)));
        }
        QCOMPARE(tls.requestCount(), 10);
        QCOMPARE(tls.connectionCount(), 1);
        QCOMPARE(tls.failedHandshakes(), 0);
        for (const RecordedRequest &request : tls.requests())
            QVERIFY(request.signatureValid());
    }

    // Probes time a host; one that rode on a connection the requests keep would time nothing.
    void probesKeepTheirOwnConnections()
    {
        TlsTestServer tls;
        QVERIFY2(tls.certificatesReady(), qPrintable(tls.certificateError()));
        tls.setKeepAlive(true);
        QVERIFY(tls.start());
        test::ClientRig ownRig(QStringLiteral("dev-1"), {tls.caCertificate()});
        useHost(ownRig.hosts, tls.baseUrl());
        const std::shared_ptr<ApiClient> own = ownRig.makeClient();
        DispatchOptions request;
        request.kind = QStringLiteral("1");
        QVERIFY(!QCoro::waitFor(own->dispatchApiRequest(QStringLiteral("/api/v3/x"), request)).contains(QStringLiteral("error")));
        GetQueryOptions probe;
        probe.retries = 0;
        probe.probe = true;
        const QString url = tls.baseUrl() + QStringLiteral("/probe");
        QVERIFY(!QCoro::waitFor(own->getQuery(url, false, false, true, probe)).contains(QStringLiteral("error")));
        QVERIFY(!QCoro::waitFor(own->getQuery(url, false, false, true, probe)).contains(QStringLiteral("error")));
        // Three requests over two connections: the ordinary request opened the first, the first
        // probe had to open another, and the second probe reused the probes' own.
        QCOMPARE(tls.requestCount(), 3);
        QCOMPARE(tls.connectionCount(), 2);
    }

    // A kept connection the server has closed meanwhile costs the next request nothing.
    void aConnectionClosedByTheServerIsReplaced()
    {
        RecordingHttpServer host;
        host.setKeepAlive(true);
        QVERIFY(host.start());
        test::ClientRig ownRig(QStringLiteral("dev-1"));
        useHost(ownRig.hosts, host.baseUrl());
        const std::shared_ptr<ApiClient> own = ownRig.makeClient();
        QVERIFY(!QCoro::waitFor(own->dispatchApiRequest(QStringLiteral("/api/v3/a"))).contains(QStringLiteral("error")));
        // The client is idle at this point and may still hold the closed connection. The next
        // request has to open a new one and succeed without showing an error to the caller.
        host.dropConnections();
        QVERIFY(!QCoro::waitFor(own->dispatchApiRequest(QStringLiteral("/api/v3/b"))).contains(QStringLiteral("error")));
        QCOMPARE(host.requestCount(), 2);
        QCOMPARE(host.connectionCount(), 2);
    }

    // One answer's cookie never travels with a later request of the same client.
    void answersLeaveNoCookies()
    {
        server.setHandler([](const RecordedRequest &) {
            HttpReply reply = HttpReply::json(R"({"data":{}})");
            // With the path "/" the cookie would apply to the second request as well, so its
            // absence there means that it was not kept.
            reply.headers.append({QByteArray("Set-Cookie"), QByteArray("session=abc123; Path=/")});
            return reply;
        });
        dispatch(QStringLiteral("/api/v3/first"));
        dispatch(QStringLiteral("/api/v3/second"));
        QCOMPARE(server.requestCount(), 2);
        QVERIFY(!server.lastRequest().hasHeader("Cookie"));
    }

    // A request through a proxy leaves the others of the client direct, and the reverse.
    void proxiedAndDirectRequestsKeepTheirRoutes()
    {
        RecordingHttpServer proxy;
        // The proxy keeps its connection open, so a direct request that wrongly reused it would be
        // counted at the proxy.
        proxy.setKeepAlive(true);
        QVERIFY(proxy.start());
        server.setHandler([](const RecordedRequest &) { return HttpReply::json(R"({"data":{}})"); });
        GetQueryOptions proxied;
        proxied.retries = 0;
        proxied.proxySelector = [&proxy](const QUrl &) { return QStringLiteral("PROXY 127.0.0.1:%1").arg(proxy.port()); };
        const QString url = server.baseUrl() + QStringLiteral("/probe");
        QVERIFY(!QCoro::waitFor(client.getQuery(url, false, false, true, proxied)).contains(QStringLiteral("error")));
        QVERIFY(!QCoro::waitFor(client.getQuery(url, false, false, true)).contains(QStringLiteral("error")));
        QVERIFY(!QCoro::waitFor(client.getQuery(url, false, false, true, proxied)).contains(QStringLiteral("error")));
        // The proxy answers by itself and forwards nothing, so its two requests are the proxied
        // ones and the server's single request is the direct one made between them. The bare path
        // as target confirms the direct route.
        QCOMPARE(proxy.requestCount(), 2);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(server.lastRequest().target, QByteArray("/probe"));
    }

    void clientErrorTextsHideTheUrl()
    {
        // The failure text repeats the whole URL, as a network error may, so the values have to be
        // removed from the text and not just from the URL argument.
        ClientFailure failure{ClientFailure::Kind::HttpClient,
                              QStringLiteral("Connection closed for http://h:1/x?password=secret1&token=tok2")};
        test::TestAnalytics analytics;
        Telemetry telemetry;
        const QVariantMap answer = mapClientError(rig.texts, failure, QUrl(QStringLiteral("http://h:1/x?password=secret1&token=tok2")),
                                                  true, analytics.service, telemetry);
        const QString reason = errorOf(answer).value(QStringLiteral("reason")).toString();
        QVERIFY(!reason.contains(QLatin1String("secret1")));
        QVERIFY(!reason.contains(QLatin1String("tok2")));
        QCOMPARE(errorCode(answer), QStringLiteral("error_7400"));
        // The kind of failure is unchanged; the wording alone moves the result from error_7400 to
        // error_7408.
        failure.text = QStringLiteral("Socket operation timed out");
        QCOMPARE(errorCode(mapClientError(rig.texts, failure, QUrl(QStringLiteral("http://h/x")), true, analytics.service,
                                          telemetry)),
                 QStringLiteral("error_7408"));
        // Masking replaces the value and keeps the name, and parameters that hold no secret, such
        // as user, stay readable.
        QCOMPARE(maskSecretsInQuery(QStringLiteral("/a?user=u&password=p&sign=s")), QStringLiteral("/a?user=u&password=***&sign=***"));
    }

    void telemetryUnlessQuiet()
    {
        test::TestAnalytics analytics;
        Telemetry telemetry;
        QSignalSpy records(&telemetry, &Telemetry::recorded);
        const QUrl url(QStringLiteral("http://h:81/light/dispatch/v2?cmd=login&password=pw9"));
        const ClientFailure failure{ClientFailure::Kind::HttpClient, QStringLiteral("Connection refused")};
        // The fourth argument is the quiet flag: the same failure leaves no record when it is true
        // and one record when it is false.
        mapClientError(rig.texts, failure, url, true, analytics.service, telemetry);
        QCOMPARE(records.size(), 0);
        mapClientError(rig.texts, failure, url, false, analytics.service, telemetry);
        QCOMPARE(records.size(), 1);
        const QVariantMap record = records.at(0).at(0).toMap();
        // The record's url has neither host nor password, while its message keeps the host and
        // port but drops the password too.
        QCOMPARE(record.value(QStringLiteral("url")).toString(), QStringLiteral("/light/dispatch/v2?cmd=login"));
        QCOMPARE(record.value(QStringLiteral("message")).toString(),
                 QStringLiteral("Error: API failed with url: http://h:81/light/dispatch/v2?cmd=login"));
        // Setting the event to "0" switches its records off, so the count stays at one although
        // the call is not quiet.
        telemetry.setLogEvents({{QStringLiteral("api_error"), QStringLiteral("0")}});
        mapClientError(rig.texts, failure, url, false, analytics.service, telemetry);
        QCOMPARE(records.size(), 1);
    }

    // A declared charset is decoded strictly. The byte ff never occurs in UTF-8 and e9 lies
    // outside ASCII, so both bodies are errors and are not patched with replacement characters.
    // ISO-8859-1 gives every byte a meaning, so there the same e9 becomes "é".
    void invalidCharsetBytesAreAnError()
    {
        RawHttpResponder raw;
        QVERIFY(raw.start());
        useHost(rig.hosts, raw.baseUrl());
        raw.setResponse(RawHttpResponder::response(200, "OK", "application/json; charset=utf-8", "{\"a\":\"\xff\"}"));
        QCOMPARE(errorCode(dispatch(QStringLiteral("/api/v3/x"))), QStringLiteral("error_9500"));
        raw.setResponse(RawHttpResponder::response(200, "OK", "text/plain; charset=us-ascii", "caf\xe9"));
        QCOMPARE(errorCode(dispatch(QStringLiteral("/api/v3/x"))), QStringLiteral("error_9500"));
        raw.setResponse(RawHttpResponder::response(200, "OK", "text/plain; charset=ISO-8859-1", "caf\xe9"));
        QCOMPARE(dispatch(QStringLiteral("/api/v3/x")).value(QStringLiteral("data")).toString(), QStringLiteral("café"));
    }

    void serverStampsMayStartAConfigRefresh()
    {
        rig.hosts.freshness().clear();
        int refreshes = 0;
        const auto connection =
            connect(&client, &ApiClient::configurationOutdated, this, [&refreshes] { ++refreshes; });
        // A minute ahead of the clock, so the server's stamp is newer than the fetch marked
        // further down, however fast or slow the test runs.
        const qint64 stamp = QDateTime::currentMSecsSinceEpoch() + 60000;
        server.setHandler([stamp](const RecordedRequest &) {
            return HttpReply::json(R"({"data":{"a":1},"last_modified":{"config":)" + QByteArray::number(stamp) + "}}");
        });
        // Not fetched before in this language: only the stamp is kept.
        QVariantMap answer = dispatch(QStringLiteral("/api/v3/x"));
        QCOMPARE(refreshes, 0);
        QCOMPARE(rig.hosts.freshness().serverStamp(QStringLiteral("config")).value(), stamp);
        QVERIFY(answer.contains(QStringLiteral("last_modified")));

        // Marks are kept by language. Marking the config as fetched in the client's own language
        // is what lets the same stamp count as news at the second request, and the signal then
        // comes once.
        MarkFetchedOptions inTheClientsLanguage;
        inTheClientsLanguage.lang = client.language();
        rig.hosts.freshness().markFetched(rig.hosts, QStringLiteral("config"), systemTime(), inTheClientsLanguage);
        dispatch(QStringLiteral("/api/v3/x"));
        QCOMPARE(refreshes, 1);
        // The handler writes to a local of this function while the client lives on into later
        // tests, so the connection is cut before returning. The freshness marks are cleared for
        // the same reason, as init does not touch them.
        disconnect(connection);
        rig.hosts.freshness().clear();
    }

    void debugLinesCarryNoSecrets()
    {
        if (!isDebugBuild())
            QSKIP("the [api] lines exist only in debug builds");
        QTemporaryDir logs;
        createLoggers(logs.path());
        DispatchOptions options;
        options.params = OrderedJson{{QStringLiteral("name"), QStringLiteral("alice+vpn@example.com")},
                                     {QStringLiteral("password"), QStringLiteral("hunter2pw")},
                                     {QStringLiteral("token"), QStringLiteral("tok-secret")}};
        // The same parameters go out once as a POST and once as a GET, because the two log lines
        // are made from different forms: a JSON body and an encoded query.
        dispatch(QStringLiteral("/api/v3/login"), options);
        options.kind = QStringLiteral("1");
        dispatch(QStringLiteral("/light/dispatch/v2?cmd=login"), options);
        QFile file(logFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Closed after reading and before the text is checked, so a failing check does not leave
        // the loggers writing into a directory that is about to be removed.
        destroyLoggers();
        // Both lines have to be there first; on an empty log the checks for absent values would
        // pass without proving anything.
        QVERIFY(text.contains("[api] POST: "));
        QVERIFY(text.contains("[api] GET: "));
        QVERIFY(!text.contains("hunter2pw"));
        QVERIFY(!text.contains("tok-secret"));
        // The sign-in name, an e-mail address (query-encoded in the GET line).
        QVERIFY(!text.contains("alice"));
        // Takes the signature value from the GET just sent: the text after the last "sign=", five
        // characters long, up to the end of the target, where the signature stands. The log must
        // not hold that value.
        QVERIFY(!text.contains("sign="  + server.lastRequest().target.mid(server.lastRequest().target.lastIndexOf("sign=") + 5)));
    }

    // With a reason and a message the text joins them with an arrow. With no error map it falls
    // back to the translated text of error_503, and reason() is empty.
    void apiExceptionText()
    {
        const ApiException withReason(rig.texts, QVariantMap{{"reason", "invalid user"}, {"message", "Please sign in"}});
        QCOMPARE(withReason.text(), QStringLiteral("ApiException: invalid user -> Please sign in"));
        const ApiException empty(rig.texts);
        QCOMPARE(empty.text(), QStringLiteral("ApiException: ") + rig.texts.translate(QStringLiteral("error_503")));
        // Guards the comparison above: if the translation were missing and gave back its key, both
        // sides would be equal and the test would still pass.
        QVERIFY(empty.text() != QStringLiteral("ApiException: error_503"));
        QVERIFY(!empty.reason());
        QCOMPARE(MessageError(QStringLiteral("no")).message().value(), QStringLiteral("no"));
    }
};

// The class with Q_OBJECT is declared in a source file, so the code that moc generates for it has
// to be included here, after the class; otherwise its meta-object would be undefined at link time.
VX_TEST_MAIN(ApiClientTest)
#include "tst_api_client.moc"
