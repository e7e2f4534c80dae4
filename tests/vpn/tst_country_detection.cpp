/*
 * Runs IpCountryDetector against HTTP peers on loopback and checks the requests it makes, the
 * countries it stores and the telemetry it records. A test first points the address overrides in
 * BuildSettings at a local port, mostly by constructing IpServices, then builds a Detection and
 * waits for one of the detector's coroutines. Requests collect in IpServices::hits, while stored
 * countries, the failed-details flag and telemetry records collect in Settings, and the assertions
 * compare these. The overrides are shared state that the look-ups pick up by key, so they have to
 * be in place before a look-up starts.
 */
#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "core/async.h"
#include "core/build_settings.h"
#include "api/country_settings.h"
#include "core/telemetry.h"
#include "platform/preference_store.h"
#include "vpn/country_detection.h"
#include "api/api_client.h"
#include "support/flooding_http_peer.h"
#include "support/streaming_http_server.h"
#include "support/stepped_timers.h"
#include "support/task_runner.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>

using namespace vx;

namespace {

// The three IP-information services on one loopback port, with scripted answers.
class IpServices
{
public:
    // Tests assign this as {status, body}, so the member order matters. A service that a test
    // leaves unscripted answers 200 with an empty body.
    struct Answer
    {
        int status = 200;
        QByteArray body;
    };

    // The handlers capture this, so the object has to stay where it was built while the server
    // runs. The details and country overrides are a bare base, to which the look-up adds /json or
    // /v1/ip/country/ and the address; the echo override is asked as it stands.
    IpServices()
    {
        server.route("/json", [this](const QHttpServerRequest &) { return answer("/json", details); });
        server.route("/v1/ip/country/<arg>", [this](const QString &ip, const QHttpServerRequest &) {
            return answer("/v1/ip/country/" + ip, country);
        });
        server.route("/", [this](const QHttpServerRequest &) {
            // The countdown comes before the scripted answer. With unavailableLeft at 1 the first
            // request gets a 503 and the second gets echo, and the different log texts let a test
            // tell a retry from a single request.
            if (unavailableLeft > 0) {
                --unavailableLeft;
                hits << "/ (503)";
                return QHttpServerResponse("text/plain", "busy", QHttpServerResponder::StatusCode::ServiceUnavailable);
            }
            return answer("/", echo);
        });
        // A port of 0 means that listening failed; detection() checks for that before it goes on.
        port = server.listen(QHostAddress::LocalHost);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        BuildSettings::overrideValue("ip_details_url", base);
        BuildSettings::overrideValue("ip_echo_url", base + "/");
        BuildSettings::overrideValue("ip_country_url", base);
    }

    // The hit is logged before the reply is built, so hits keeps the order of arrival. JSON bodies
    // also go out as text/plain, so the details look-up has to read them whatever the content type
    // says.
    QHttpServerResponse answer(const QString &path, const Answer &a)
    {
        hits << path;
        return QHttpServerResponse("text/plain", a.body, QHttpServerResponder::StatusCode(a.status));
    }

    QHttpServer server;
    quint16 port = 0;
    Answer details;
    Answer echo;
    Answer country;
    int unavailableLeft = 0;
    QStringList hits;
};

// The country settings as the detection sees them, keeping what it writes.
class Settings final : public DetectedCountryStore
{
public:
    // Lists instead of the latest value: a test can tell a country written twice from one written
    // once, and no write from a write of an empty code.
    QStringList detected;
    QStringList manual;
    QList<QVariantMap> reports;
    bool automatic = true;
    // The detector writes this flag and reads it back at the next detection, so two detections on
    // the same Settings are linked through it.
    bool detailsFailed = false;

    bool isAutoCountry() override { return automatic; }
    void setDetectedCountry(const QString &code) override { detected << code; }
    void setManualCountry(const QString &code) override { manual << code; }
    bool ipDetailsLookupFailed() const override { return detailsFailed; }
    void setIpDetailsLookupFailed(bool failed) override { detailsFailed = failed; }
};

// A detection over its own settings and a tunnel that is off, watching the telemetry records.
struct Detection
{
    // The body runs after the members are built, so telemetry exists by then. Telemetry is also
    // the context object of the connection, which therefore ends with it, while settings, declared
    // earlier, is still alive.
    explicit Detection(std::chrono::milliseconds lookupTimeout = IpCountryDetector::kDefaultLookupTimeout)
        : lookupTimeout(lookupTimeout)
    {
        QObject::connect(&telemetry, &Telemetry::recorded, &telemetry,
                         [this](const QVariantMap &record) { settings.reports << record; });
    }

    // The order of these members matters. The tunnel is built from the device, pages, preferences,
    // analytics, texts, telemetry and config above it, and the detector from settings, tunnel,
    // telemetry and lookupTimeout. Destruction runs the other way round, so the detector goes
    // first.
    std::chrono::milliseconds lookupTimeout;
    Settings settings;
    test::FakeTunnelDevice device;
    test::TunnelPages pages;
    PreferenceStore preferences;
    test::TestAnalytics analytics;
    test::EnglishTexts texts;
    Telemetry telemetry;
    const test::ConfigMap config;
    VpnController tunnel{preferences, device, pages, analytics.service, texts, telemetry, config};
    IpCountryDetector detector{settings, tunnel, telemetry, lookupTimeout};
};

} // namespace

class TestCountryDetection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so a row does not start from
    // the services the previous one used.
    void init()
    {
        test::resetTunnelServices();
    }

    // The hits column is the exact request order. The detailsFailed column is true in the rows
    // where /json gives no usable country, even if the echo and country pair then finds one.
    void detection_data()
    {
        QTest::addColumn<int>("detailsStatus");
        QTest::addColumn<QByteArray>("detailsBody");
        QTest::addColumn<QByteArray>("echoBody");
        QTest::addColumn<int>("countryStatus");
        QTest::addColumn<QByteArray>("countryBody");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("hits");
        QTest::addColumn<bool>("detailsFailed");

        const QByteArray full = R"({"ip":"203.0.113.5","hostname":null,"city":"Berlin","country":"DE","org":"AS1 Net"})";
        QTest::newRow("details answer") << 200 << full << QByteArray() << 200 << QByteArray() << "DE"
                                        << QStringList{"/json"} << false;
        QTest::newRow("details without country: echo and country")
            << 200 << QByteArray(R"({"ip":"203.0.113.5"})") << QByteArray(" 203.0.113.5\n") << 200 << QByteArray("us\n")
            << "us" << QStringList{"/json", "/", "/v1/ip/country/203.0.113.5"} << true;
        QTest::newRow("details country not text")
            << 200 << QByteArray(R"({"country":7})") << QByteArray("203.0.113.5") << 200 << QByteArray(" FR ")
            << "FR" << QStringList{"/json", "/", "/v1/ip/country/203.0.113.5"} << true;
        QTest::newRow("details not json")
            << 200 << QByteArray("<html>") << QByteArray("203.0.113.5") << 200 << QByteArray("NL")
            << "NL" << QStringList{"/json", "/", "/v1/ip/country/203.0.113.5"} << true;
        // The body is the one that succeeds in the first row, so it is the status 500 alone that
        // makes the details fail.
        QTest::newRow("details error status")
            << 500 << full << QByteArray("203.0.113.5") << 200 << QByteArray("JP")
            << "JP" << QStringList{"/json", "/", "/v1/ip/country/203.0.113.5"} << true;
        // The echo trims to nothing, so the country service is not asked although it would answer
        // JP.
        QTest::newRow("empty echo ends the pair")
            << 404 << QByteArray() << QByteArray(" \n") << 200 << QByteArray("JP")
            << "" << QStringList{"/json", "/"} << true;
        // The echoed text becomes part of the next request's path, so it has to parse as an IP
        // address first. This one does not, and the look-up stops after two requests.
        QTest::newRow("echo that is no address")
            << 404 << QByteArray() << QByteArray("../../admin?x=1") << 200 << QByteArray("JP")
            << "" << QStringList{"/json", "/"} << true;
        QTest::newRow("echo of an IPv6 address")
            << 404 << QByteArray() << QByteArray("2001:db8::1\n") << 200 << QByteArray("SE")
            << "SE" << QStringList{"/json", "/", "/v1/ip/country/2001:db8::1"} << true;
        // The body JP under a status of 500 must not be taken as a country, so nothing is stored.
        QTest::newRow("country service error")
            << 404 << QByteArray() << QByteArray("203.0.113.5") << 500 << QByteArray("JP")
            << "" << QStringList{"/json", "/", "/v1/ip/country/203.0.113.5"} << true;
    }

    void detection()
    {
        QFETCH(int, detailsStatus);
        QFETCH(QByteArray, detailsBody);
        QFETCH(QByteArray, echoBody);
        QFETCH(int, countryStatus);
        QFETCH(QByteArray, countryBody);
        QFETCH(QString, expected);
        QFETCH(QStringList, hits);
        QFETCH(bool, detailsFailed);
        IpServices services;
        QVERIFY(services.port);
        services.details = {detailsStatus, detailsBody};
        services.echo = {200, echoBody};
        services.country = {countryStatus, countryBody};
        Detection detection;
        Settings &settings = detection.settings;

        QCoro::waitFor(detection.detector.detectCountryByIp());
        QCOMPARE(services.hits, hits);
        // An empty expected value means that no write happens at all, not that an empty code is
        // written. Settings starts in automatic mode, which is why the manual list has to match
        // the detected one.
        QCOMPARE(settings.detected, expected.isEmpty() ? QStringList() : QStringList{expected});
        QCOMPARE(settings.manual, settings.detected);
        QCOMPARE(settings.detailsFailed, detailsFailed);
    }

    void detailsMetadataKeepsTheSixKeysThatAreSet()
    {
        IpServices services;
        // The null hostname and the key loc must both be left out of the metadata. QVariantMap
        // returns its keys sorted, so the expected list is in alphabetical order.
        services.details = {200, R"({"ip":"203.0.113.5","hostname":null,"city":"Berlin","country":"DE","org":"AS1","loc":"1,2"})"};
        Detection detection;
        QCOMPARE(QCoro::waitFor(detection.detector.lookupIpInfo()), QStringLiteral("DE"));
        const QVariantMap metadata = detection.telemetry.attributes().value("ip_metadata").toMap();
        QCOMPARE(metadata.keys(), QStringList({"city", "country", "ip", "org"}));
    }

    void laterDetectionsSkipAFailedDetailsService()
    {
        IpServices services;
        // The object parses but has no country, which counts as a failed details look-up and sets
        // the flag. Clearing hits before the second detection leaves just its own requests, which
        // start at the echo.
        services.details = {200, "{}"};
        services.echo = {200, "198.51.100.1"};
        services.country = {200, "CA"};
        Detection detection;
        Settings &settings = detection.settings;
        QCoro::waitFor(detection.detector.detectCountryByIp());
        services.hits.clear();
        QCoro::waitFor(detection.detector.detectCountryByIp());
        QCOMPARE(services.hits, QStringList({"/", "/v1/ip/country/198.51.100.1"}));
        // The same country found twice is written twice; the detector does not drop an unchanged
        // result.
        QCOMPARE(settings.detected, QStringList({"CA", "CA"}));
        QCOMPARE(detection.telemetry.attributes().value("ip_metadata").toMap(),
                 QVariantMap({{"ip", "198.51.100.1"}, {"country", "CA"}}));
    }

    void manualModeRecordsButKeepsTheManualCountry()
    {
        IpServices services;
        services.details = {200, R"({"country":"DE"})"};
        Detection detection;
        Settings &settings = detection.settings;
        // In automatic mode one detection writes both lists. With this off, the detected country
        // is still stored and the manual one stays as it was.
        settings.automatic = false;
        QCoro::waitFor(detection.detector.detectCountryByIp());
        QCOMPARE(settings.detected, QStringList{"DE"});
        QVERIFY(settings.manual.isEmpty());
    }

    void nothingIsAskedWhileTunneled()
    {
        IpServices services;
        services.details = {200, R"({"country":"DE"})"};
        Detection detection;
        Settings &settings = detection.settings;
        // The details service would answer DE, so empty hits show that the tunnel state is looked
        // at before the first request and not when the answer arrives.
        detection.tunnel.setTunneled(true);
        QCoro::waitFor(detection.detector.detectCountryByIp());
        QVERIFY(services.hits.isEmpty());
        QVERIFY(settings.detected.isEmpty());
    }

    void aBusyServiceIsRetried()
    {
        IpServices services;
        services.unavailableLeft = 1;
        services.echo = {200, "192.0.2.1"};
        Detection detection;
        QCOMPARE(QCoro::waitFor(detection.detector.fetchPublicIp()), QStringLiteral("192.0.2.1"));
        QCOMPARE(services.hits, QStringList({"/ (503)", "/"}));
    }

    void anUnreachableServiceAnswersNothing()
    {
        // The inner scope binds a free port and closes it again, which leaves a port number where
        // connections are refused. The country address needs no override here, because without an
        // echoed IP the country service is not asked.
        quint16 closed = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closed = probe.serverPort();
        }
        BuildSettings::overrideValue("ip_details_url", QStringLiteral("http://127.0.0.1:%1").arg(closed));
        BuildSettings::overrideValue("ip_echo_url", QStringLiteral("http://127.0.0.1:%1").arg(closed));
        Detection detection;
        Settings &settings = detection.settings;
        QCoro::waitFor(detection.detector.detectCountryByIp());
        QVERIFY(settings.detected.isEmpty());
        QVERIFY(settings.detailsFailed);
    }

    // A service that takes the connection and never answers: the lookup gives up after its
    // transfer time-out and answers nothing.
    void aSilentServiceAnswersNothing()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            // The loop empties the queue until it returns null. The accepted sockets are children
            // of the server, so they stay open and silent for the whole test.
            while (silent.nextPendingConnection())
                ++connections;
        });
        BuildSettings::overrideValue("ip_echo_url", QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        Detection detection(std::chrono::milliseconds(500));
        QCOMPARE(QCoro::waitFor(detection.detector.fetchPublicIp()), QString());
        // One connection shows that a time-out is not retried, in contrast to the 503 in
        // aBusyServiceIsRetried().
        QCOMPARE(connections, 1);
    }

    // The look-ups take the API's total and size bounds besides their own time-out for a
    // silence: a trickling, endless or oversized answer ends as a failure, long before any
    // time-out of its own would, having taken little.
    void lookupsAreBounded_data()
    {
        using Body = test::StreamingHttpServer::Body;
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("body");          // -1: a flood without end from a fast peer
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<bool>("ok");
        // Read from the settings so that the last two rows stay exactly on the edge: an answer of
        // bound bytes passes and one of bound + 1 fails.
        const qint64 bound = BuildSettings::answerMaxBytes();
        const auto head = [](qint64 length) { return test::StreamingHttpServer::headFor(length, "text/plain"); };
        QTest::newRow("trickling a byte at a time") << head(-1) << int(Body::Trickle) << qint64(16) << false;
        // For the flooding peer bodyBytes is the size of the block it is given, not the length of
        // the answer.
        QTest::newRow("endless") << head(-1) << -1 << qint64(64 * 1024) << false;
        QTest::newRow("announced 100 MB") << head(100'000'000) << -1 << qint64(64 * 1024) << false;
        QTest::newRow("one byte over") << head(bound + 1) << int(Body::Whole) << bound + 1 << false;
        QTest::newRow("at the bound") << head(bound) << int(Body::Whole) << bound << true;
    }

    void lookupsAreBounded()
    {
        using namespace std::chrono_literals;
        QFETCH(QByteArray, head);
        QFETCH(int, body);
        QFETCH(qint64, bodyBytes);
        QFETCH(bool, ok);
        const bool trickle = body == int(test::StreamingHttpServer::Body::Trickle);
        // A row needs one of the two peers. Both optionals live at function level so that the
        // chosen peer outlasts the look-up.
        std::optional<test::StreamingHttpServer> service;
        std::optional<test::FloodingHttpPeer> flood;
        QString url;
        // The marker -1 is no value of Body, so it has to be sorted out before the cast in the
        // other branch.
        if (body < 0) {
            flood.emplace(head, QByteArray(bodyBytes, 'x'));
            url = flood->baseUrl();
        } else {
            service.emplace();
            QVERIFY(service->start());
            service->answer(head, test::StreamingHttpServer::Body(body), QByteArray(bodyBytes, 'x'));
            url = service->baseUrl();
        }
        const std::chrono::milliseconds totalBound = 1500ms;
        // This short total bound is in force just while the look-up starts and is set back to null
        // right after. The look-up therefore has to read it before it first suspends, or the
        // trickling row would not end at 1500 ms.
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), qint64(totalBound.count()));
        test::SteppedTimers timers;
        const auto answer = test::startTask(
            fetchIpService(timers, url + QStringLiteral("/"), IpCountryDetector::kDefaultLookupTimeout));
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), QJsonValue());
        if (trickle) {
            // Bytes keep coming, each well within the silence bound: only the total bound ends it,
            // at its time and not sooner.
            QTRY_VERIFY(service->bytesSent() >= 3);
            QVERIFY(!answer->has_value());
            QVERIFY(timers.advanceNoSooner(totalBound, [&] { return answer->has_value(); }));
        }
        // The size bound ends the others with no time passing at all.
        QTRY_VERIFY2(answer->has_value(), "the look-up did not end");
        // This is stepped time, not real time: 1500 ms for the trickling row and 0 for the others,
        // whose outcome must not depend on a timer.
        QCOMPARE(timers.elapsed(), trickle ? totalBound : 0ms);
        QCOMPARE(answer->value().ok, ok);
        // A failed look-up hands back no data, not the part it had received.
        QCOMPARE(answer->value().data.size(), ok ? bodyBytes : 0);
    }

    // The root starts a detection and leaves it running; a detector gone before the answer
    // touches nothing of what it was given.
    void aDetectorGoneBeforeTheAnswerTouchesNothing()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
        // The three addresses lead to the same silent port, so whichever service is asked, the
        // request hangs until the 200 ms time-out.
        for (const char *key : {"ip_details_url", "ip_echo_url", "ip_country_url"})
            BuildSettings::overrideValue(key, url);
        Detection detection;
        // Failures would be recorded while the detector exists.
        detection.telemetry.setLogEvents({{"api_error", false}});
        auto detector = std::make_unique<IpCountryDetector>(detection.settings, detection.tunnel, detection.telemetry,
                                                            std::chrono::milliseconds(200));
        bool ended = false;
        // The lambda captures nothing and takes references as parameters, because a coroutine's
        // captures live in the lambda object and not in its frame. After the co_await it touches
        // done alone, since d may be gone by then.
        auto run = [](IpCountryDetector &d, bool &done) -> QCoro::Task<> {
            co_await d.detectCountryByIp();
            done = true;
        };
        startDetached(run(*detector, ended));
        // A pending connection means the detection is waiting on the network, which is the moment
        // the detector has to be destroyed for this test.
        QTRY_VERIFY(silent.hasPendingConnections());
        detector.reset();
        // The coroutine still has to run to its end after the detector is gone; 5000 ms leaves
        // plenty of room over the 200 ms time-out.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
        QVERIFY(!detection.settings.detailsFailed);
        QVERIFY(detection.settings.detected.isEmpty());
        QVERIFY(detection.settings.manual.isEmpty());
        QVERIFY(detection.settings.reports.isEmpty());
    }

    void failureReportsFollowTheSwitches_data()
    {
        QTest::addColumn<bool>("apiError");
        QTest::addColumn<bool>("geoError");
        QTest::addColumn<bool>("reported");
        // A record needs get_ip_geo_error on and api_error off. With both on the geo record is
        // left out, as the second row expects.
        QTest::newRow("api_error off, geo on") << false << true << true;
        QTest::newRow("api_error on") << true << true << false;
        QTest::newRow("geo off") << false << false << false;
    }

    void failureReportsFollowTheSwitches()
    {
        QFETCH(bool, apiError);
        QFETCH(bool, geoError);
        QFETCH(bool, reported);
        IpServices services;
        // Both look-ups come to nothing, but one record is expected: the details error is reported
        // and the empty echo is not.
        services.details = {500, "{}"};
        services.echo = {200, ""};
        Detection detection;
        Settings &settings = detection.settings;
        detection.telemetry.setLogEvents({{"api_error", apiError}, {"get_ip_geo_error", geoError}});
        QCoro::waitFor(detection.detector.detectCountryByIp());
        // Returning here keeps the code below from calling first() on an empty list.
        if (!reported) {
            QVERIFY(settings.reports.isEmpty());
            return;
        }
        QCOMPARE(settings.reports.size(), 1);
        // The message carries the configured base address without the /json that was requested.
        QCOMPARE(settings.reports.first().value("message").toString(),
                 QStringLiteral("Error fetching ip: http://127.0.0.1:%1").arg(services.port));
        QCOMPARE(settings.reports.first().value("reason").toString(), QStringLiteral("HTTP status 500"));
    }
};

VX_TEST_MAIN(TestCountryDetection)
#include "tst_country_detection.moc"
