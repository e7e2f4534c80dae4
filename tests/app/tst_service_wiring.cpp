/*
 * Exercises one fully registered AppServices against loopback HTTP servers and checks that a
 * change in one service shows up in the others. The services are built once in initTestCase() and
 * shared by the tests, so init() resets hosts, freshness marks and log switches, and tests put
 * back other settings they change. Results are read back along two paths: analytics records are
 * parsed from a JSON-lines sink file that keeps growing, while telemetry records arrive by signal
 * in a list emptied before each test. Counts taken from the sink are therefore compared with a
 * count taken beforehand.
 */
#include "support/recording_http_server.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "ui/app_root_state.h"
#include "ui/app_router.h"
#include "app/app_services.h"
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "core/build_settings.h"
#include "api/country_settings.h"
#include "config/config_loader.h"
#include "config/language_switch.h"
#include "core/locale_model.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "core/service_locator.h"
#include "app/service_registration.h"
#include "core/telemetry.h"
#include "core/time_text.h"
#include "core/translation.h"
#include "platform/analytics_backend.h"
#include "platform/device_identity.h"
#include "platform/device_information.h"
#include "vpn/country_detection.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace vx;

namespace {

// The three IP-information services on one loopback port.
class IpServices
{
public:
    // The route handlers capture this and read the members at request time. A test can change a
    // status, body or country between two detections, and the object has to stay in place while
    // the server runs.
    IpServices()
    {
        server.route("/json", [this](const QHttpServerRequest &) {
            hits << QStringLiteral("/json");
            return QHttpServerResponse("application/json", detailsBody,
                                       QHttpServerResponder::StatusCode(detailsStatus));
        });
        // The address in the path is ignored and left out of hits, so the recorded order can be
        // compared without knowing which address was looked up.
        server.route("/v1/ip/country/<arg>", [this](const QString &, const QHttpServerRequest &) {
            hits << QStringLiteral("/v1/ip/country");
            return QHttpServerResponse("text/plain", country);
        });
        server.route("/", [this](const QHttpServerRequest &) {
            hits << QStringLiteral("/");
            return QHttpServerResponse("text/plain", QByteArray("203.0.113.9\n"));
        });
        // No port is given, so the system picks a free one. The base URL can be built only after
        // listen() has returned it.
        const quint16 port = server.listen(QHostAddress::LocalHost);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        BuildSettings::overrideValue("ip_details_url", base);
        BuildSettings::overrideValue("ip_echo_url", base);
        BuildSettings::overrideValue("ip_country_url", base);
    }

    QHttpServer server;
    // Setting this to 500 makes the details lookup fail while the other two routes go on
    // answering.
    int detailsStatus = 200;
    QByteArray detailsBody;
    QByteArray country;
    // Paths in order of arrival. Clear it before a step to see just that step's requests.
    QStringList hits;
};

// Answers the configurations request with response (counted in *count), any other with an
// empty answer carrying stamps when given.
std::function<test::HttpReply(const test::RecordedRequest &)> configHandler(int *count, QJsonObject response,
                                                                            QJsonObject stamps = {})
{
    // The response and stamps are copied into the handler, but count stays a pointer: the caller's
    // int must live for as long as requests can arrive.
    return [count, response, stamps](const test::RecordedRequest &request) {
        QJsonObject body;
        if (request.path() == "/api/v3/configurations") {
            ++*count;
            // Captured values are const inside the handler, so the status is added to a copy.
            QJsonObject payload = response;
            payload.insert(QStringLiteral("status"), QStringLiteral("ok"));
            body.insert(QStringLiteral("data"), payload);
        } else {
            body.insert(QStringLiteral("data"), QJsonObject{});
        }
        // These stamps sit at the top level beside data. A last_modified inside response is
        // something else: it travels within the data of the configurations answer.
        if (!stamps.isEmpty())
            body.insert(QStringLiteral("last_modified"), stamps);
        return test::HttpReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
    };
}

// Yields the text {"macos":"all","status":"on"}. The configuration carries such a switch as a
// string holding JSON, not as a nested object.
QString switchOnForEveryVersion()
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"status", "on"}, {"macos", "all"}}).toJson(QJsonDocument::Compact));
}

// A loopback port that refuses connections.
QString refusingHost()
{
    // Listening first makes the system hand out a free port. Closing the probe leaves nobody
    // listening there, so a connection is refused at once instead of running into a timeout. The
    // result is empty if no port could be had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return {};
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Makes the host both the chosen one and the sole candidate, so requests have no other host on the
// list to turn to.
void useHost(HostState &hosts, const QString &host)
{
    hosts.setChosenHost(host, true);
    hosts.setCandidateHosts({host});
}

} // namespace

class TestServiceWiring : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The file is not emptied between tests, so it also holds the records of earlier tests.
    QString m_sinkPath;
    // Filled by the Telemetry::recorded connection and cleared in init(), so it holds records of
    // the current test only.
    QList<QVariantMap> m_telemetry;
    std::unique_ptr<AppServices> m_services;

    // Reads the file anew at each call. The result is a snapshot in file order, and records
    // written later need another call.
    QList<QVariantMap> sinkRecords(const QString &kind) const
    {
        QList<QVariantMap> out;
        for (const QVariantMap &r : test::readSinkRecords(m_sinkPath)) {
            if (r.value(QStringLiteral("kind")).toString() == kind)
                out << r;
        }
        return out;
    }

    // Returns just the parameters of the matching events, oldest first, so last() is the newest
    // one.
    QList<QVariantMap> events(const QString &name) const
    {
        QList<QVariantMap> out;
        for (const QVariantMap &r : sinkRecords(QStringLiteral("event"))) {
            if (r.value(QStringLiteral("name")).toString() == name)
                out << r.value(QStringLiteral("parameters")).toMap();
        }
        return out;
    }

    // Gives an empty map when no defaults were recorded yet. A missing key and a null value look
    // alike through value(), so use contains() to tell them apart.
    QVariantMap lastDefaults() const
    {
        const auto records = sinkRecords(QStringLiteral("defaults"));
        return records.isEmpty() ? QVariantMap() : records.last().value(QStringLiteral("parameters")).toMap();
    }

    // Uses the client found in the ServiceLocator, so the services must be registered first. If
    // the task yields no result the map is empty, and a caller's comparison then fails instead of
    // reading a missing value.
    QVariantMap dispatch(const QString &path)
    {
        auto client = ServiceLocator::instance().get<ApiClient>();
        return test::runTaskFor(client->dispatchApiRequest(path)).value_or(QVariantMap());
    }

    QCoro::Task<> collectDeviceInfo() { return m_services->collectDeviceInfo(); }
    QString deviceId() const { return m_services->deviceIdentity().deviceId(); }

    // Wraps the values under the "config" key, as in the server's payload. QVERIFY returns from
    // this helper only: after a failure the calling test still runs on, though it is marked as
    // failed.
    void applyConfig(const QJsonObject &config)
    {
        QVERIFY(test::runTask(m_services->config().applyRemoteConfig(QJsonObject{{"config", config}})));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QFile machineId(m_dir.filePath(QStringLiteral("machine-id")));
        QVERIFY(machineId.open(QIODevice::WriteOnly));
        machineId.write("00112233445566778899aabbccddeeff\n");
        machineId.close();
        // Set before AppServices is built, so code that reads the variable during construction or
        // registration already finds the fixture file.
        qputenv(machineIdPathVariable, machineId.fileName().toLocal8Bit());

        m_sinkPath = m_dir.filePath(QStringLiteral("sink.jsonl"));
        m_services = std::make_unique<AppServices>();
        // The sink is attached before registration, so that records written while registering
        // reach the file too.
        m_services->analyticsBackend().setSink(std::make_unique<JsonLinesAnalyticsSink>(m_sinkPath));
        QVERIFY(test::runTask(m_services->registerServices()));
        QVERIFY(test::runTask(collectDeviceInfo()));
        // Later tests compare request fields with this id. An empty id would let those comparisons
        // pass without proving anything.
        QVERIFY(!deviceId().isEmpty());
        // Connected last, so records from the set-up itself are not collected.
        connect(&m_services->telemetry(), &Telemetry::recorded, this,
                [this](const QVariantMap &record) { m_telemetry << record; });
    }

    void cleanupTestCase()
    {
        // Destroys the services while the test object and its temporary directory still exist,
        // rather than leaving it to the member destructors.
        m_services.reset();
    }

    void init()
    {
        m_telemetry.clear();
        m_services->hosts().freshness().clear();
        m_services->config().stopRefreshTimer();
        // Drops the log switches that an earlier test's configuration may have left behind.
        m_services->telemetry().setLogEvents({});
        useHost(m_services->hosts(), QString());
        // Has to follow useHost(), which passes true along with the host. In the other order the
        // test would not start without a chosen host.
        m_services->hosts().setHostChosen(false);
    }

    void cleanup()
    {
        m_services->config().stopRefreshTimer();
    }

    // The tunnel's country detection feeds the country settings, which reach
    // the analytics defaults, the telemetry attributes and the device report.
    void detectedCountryReachesLocaleAndAnalytics()
    {
        // Comes before the detector so that the three service URLs are already overridden when the
        // first lookup runs.
        IpServices services;
        CountrySettings &locale = m_services->countrySettings();
        QVERIFY(locale.isAutoCountry());
        // The detection as the root builds it.
        IpCountryDetector detector(locale, m_services->vpn(), m_services->telemetry());

        services.detailsBody = R"({"ip":"203.0.113.5","country":"DE"})";
        QVERIFY(test::runTask(detector.detectCountryByIp()));
        QCOMPARE(locale.detectedCountry(), QStringLiteral("DE"));
        // In automatic mode the manual country follows the detected one, so one answer of DE sets
        // both.
        QCOMPARE(locale.manualCountry(), QStringLiteral("DE"));
        QCOMPARE(m_services->analytics().defaultParameters().value(QStringLiteral("country")).toString(),
                 QStringLiteral("DE"));
        QCOMPARE(m_services->analytics().defaultParameters().value(QStringLiteral("country_manual")).toString(),
                 QStringLiteral("DE"));
        QCOMPARE(m_services->telemetry().attributes().value(QStringLiteral("country")).toString(), QStringLiteral("DE"));
        // The stored text is the code plus the mode, here DE and _auto. Saving may finish after
        // the detection does, hence the retry.
        QTRY_COMPARE(m_services->preferences().getPrefString(QStringLiteral("countryCode")).value_or(QString()),
                     QStringLiteral("DE_auto"));
        QVERIFY(!locale.ipDetailsLookupFailed());

        // A failed details lookup is remembered for the run:
        // the next detection goes straight to the echo service.
        services.detailsStatus = 500;
        services.country = "FR";
        // The details route now answers 500, so the country comes from the other two routes: the
        // echo service gives the address and the country service gives FR for it.
        QVERIFY(test::runTask(detector.detectCountryByIp()));
        QVERIFY(locale.ipDetailsLookupFailed());
        QCOMPARE(locale.detectedCountry(), QStringLiteral("FR"));
        services.hits.clear();
        services.country = "NL";
        QVERIFY(test::runTask(detector.detectCountryByIp()));
        // Comparing the whole list also proves that /json was not asked again, since the list was
        // cleared just before this detection.
        QCOMPARE(services.hits, (QStringList{"/", "/v1/ip/country"}));
        QCOMPARE(locale.detectedCountry(), QStringLiteral("NL"));

        // A country the user chose stays chosen.
        locale.setIsAutoCountry(false);
        // Automatic mode is switched off first; while it is on, a detection overwrites the manual
        // country, as DE did above.
        locale.setManualCountry(QStringLiteral("JP"));
        services.country = "US";
        QVERIFY(test::runTask(detector.detectCountryByIp()));
        QCOMPARE(locale.detectedCountry(), QStringLiteral("US"));
        QCOMPARE(locale.manualCountry(), QStringLiteral("JP"));
        QCOMPARE(lastDefaults().value(QStringLiteral("country")).toString(), QStringLiteral("US"));

        // The device report reads the same settings.
        QVERIFY(test::runTask(collectDeviceInfo()));
        QCOMPARE(lastDefaults().value(QStringLiteral("country")).toString(), QStringLiteral("US"));
        QCOMPARE(lastDefaults().value(QStringLiteral("country_manual")).toString(), QStringLiteral("JP"));
        // The services and their preferences are shared, so automatic mode is restored and saved
        // for the tests that follow.
        locale.setIsAutoCountry(true);
        locale.saveCountryCode();
    }

    void deviceReportKnowsTheCandidateHosts()
    {
        QVERIFY(test::runTask(m_services->preferences().setPrefString(QStringLiteral("host"), QStringLiteral("https://own.test"))));
        useHost(m_services->hosts(), QStringLiteral("https://api.test"));
        QVERIFY(test::runTask(collectDeviceInfo()));
        // Checked before the null test below, which would also pass for a key that is not there.
        QVERIFY(lastDefaults().contains(QStringLiteral("test_hub")));
        QVERIFY(lastDefaults().value(QStringLiteral("test_hub")).isNull());

        m_services->hosts().setCandidateHosts({});
        QVERIFY(test::runTask(collectDeviceInfo()));
        QCOMPARE(lastDefaults().value(QStringLiteral("test_hub")).toString(), QStringLiteral("https://own.test"));
        // Removed again so that later device reports do not see this host.
        QVERIFY(test::runTask(m_services->preferences().removePref(QStringLiteral("host"))));
    }

    // The device report runs before the start page loads the saved host list; those saved hosts
    // must still be the candidates that discovery probes.
    void deviceReportLeavesTheSavedHostsToTheStartPage()
    {
        m_services->hosts().reset();
        QVERIFY(test::runTask(collectDeviceInfo()));
        // The saved hosts are set only after the report has run. Had the report put in candidates
        // of its own, the exact list compared below would show it.
        m_services->hosts().setSavedHosts({QStringLiteral("https://saved.test")});
        QCOMPARE(m_services->hosts().candidateHosts(), QStringList{QStringLiteral("https://saved.test")});
    }

    // A manual country makes the node list of every language due again; without a chosen host
    // the fetch times stay as they are.
    void manualCountryMakesNodeListsDue_data()
    {
        QTest::addColumn<bool>("hostChosen");
        QTest::addColumn<bool>("stillFetched");
        QTest::newRow("host chosen") << true << false;
        QTest::newRow("no host chosen") << false << true;
    }

    void manualCountryMakesNodeListsDue()
    {
        QFETCH(bool, hostChosen);
        QFETCH(bool, stillFetched);
        const QString path = QStringLiteral("node_list");
        useHost(m_services->hosts(), QStringLiteral("https://api.test"));
        // Two languages are marked, so the test notices if only the current language's list
        // becomes due.
        for (const char *lang : {"en", "zh_hans"}) {
            MarkFetchedOptions mark;
            mark.lang = QString::fromLatin1(lang);
            m_services->hosts().freshness().markFetched(m_services->hosts(), path, systemTime(), mark);
            QVERIFY(m_services->hosts().freshness().wasFetched(path, mark.lang));
        }
        // The flag changes after the marking, so both rows begin with the same fetch marks and
        // differ only in what the country change does to them.
        m_services->hosts().setHostChosen(hostChosen);

        CountrySettings &countries = m_services->countrySettings();
        // Picks a value that differs from the current one, so the setter sees a real change. If
        // one row leaves jp behind, the next row switches to de.
        countries.setManualCountry(countries.manualCountry() == QLatin1String("jp") ? QStringLiteral("de")
                                                                                   : QStringLiteral("jp"));
        QCOMPARE(m_services->hosts().freshness().wasFetched(path, QStringLiteral("en")), stillFetched);
        QCOMPARE(m_services->hosts().freshness().wasFetched(path, QStringLiteral("zh_hans")), stillFetched);
    }

    // Requests carry the app's language and device id; placeholders fill the same id.
    void requestsCarryTheAppLanguageAndDevice()
    {
        test::RecordingHttpServer server;
        QVERIFY(server.start());
        useHost(m_services->hosts(), server.baseUrl());
        LocaleModel &locale = m_services->locale();
        LanguageSwitch &language = m_services->language();
        const QString before = locale.language();
        const QString other = before == QLatin1String("en") ? QStringLiteral("zh_hans") : QStringLiteral("en");
        language.changeLanguage(other);
        QCOMPARE(locale.language(), other);

        dispatch(QStringLiteral("/api/v3/x"));
        // The language switch may also load its translations; look at our own request.
        QJsonObject body;
        // Counting the matches shows that the request was sent exactly once; body alone would just
        // keep the last match.
        int seen = 0;
        for (const test::RecordedRequest &request : server.requests()) {
            if (request.path() == "/api/v3/x") {
                body = request.jsonBody();
                ++seen;
            }
        }
        QCOMPARE(seen, 1);
        QCOMPARE(body.value(QStringLiteral("lang")).toString(), other);
        QCOMPARE(body.value(QStringLiteral("device")).toString(), deviceId());
        // For a device id of abc and the language zh_hans the filled text is abc/zh_hans.
        QCOMPARE(locale.fillPlaceholders(QStringLiteral("{{device}}/{{lang}}")), deviceId() + "/" + other);

        // The language belongs to the shared services, so it is put back for the next tests.
        language.changeLanguage(before);
        QCOMPARE(locale.language(), before);
    }

    // A language switch retitles the window with the app's name in that language.
    void languageChangeRetitlesTheWindow()
    {
        LocaleModel &locale = m_services->locale();
        LanguageSwitch &language = m_services->language();
        AppRootState *root = &m_services->rootState();
        QSignalSpy retitled(root, &AppRootState::localeChanged);
        const QString before = locale.language();
        language.changeLanguage(before == QLatin1String("en") ? QStringLiteral("zh_hans") : QStringLiteral("en"));
        QVERIFY(retitled.count() >= 1);
        QCOMPARE(root->title(), locale.appDisplayName());
        // The two sides spell Chinese differently: the locale model says zh_hans, the root state
        // zh_Hans.
        QCOMPARE(root->localeName(), locale.language() == QLatin1String("en") ? QStringLiteral("en")
                                                                               : QStringLiteral("zh_Hans"));
        language.changeLanguage(before);
        QCOMPARE(root->title(), locale.appDisplayName());
    }

    // A failed host probe is logged as invalid_domain, while other paths become error_app_api. The
    // legacy row shows that the query stays part of the reported url.
    void apiFailuresReachAnalyticsAndTelemetry_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("url");
        QTest::newRow("host probe") << "/light/link" << "invalid_domain" << "/light/link";
        QTest::newRow("current path") << "/api/v3/user/info" << "error_app_api" << "/api/v3/user/info";
        QTest::newRow("legacy command") << "/light/dispatch/v2?cmd=login" << "error_app_api"
                                        << "/light/dispatch/v2?cmd=login";
    }

    void apiFailuresReachAnalyticsAndTelemetry()
    {
        QFETCH(QString, path);
        QFETCH(QString, event);
        QFETCH(QString, url);
        const QString host = refusingHost();
        QVERIFY(!host.isEmpty());
        useHost(m_services->hosts(), host);
        // Requests of the services running in the background may fail against this host too:
        // an API failure is told apart by its url.
        const auto thisRequest = [&] {
            QList<QVariantMap> out = events(event);
            // Only error_app_api events are narrowed down by url. For the host probe,
            // invalid_domain events are counted whatever their url.
            if (event == QLatin1String("error_app_api"))
                out.removeIf([&url](const QVariantMap &r) { return r.value(QStringLiteral("url")).toString() != url; });
            return out;
        };
        // Earlier tests and rows may have left matching events in the sink, so the check below is
        // for one more than before, such as 3 after 2.
        const qsizetype before = thisRequest().size();

        const QVariantMap answer = dispatch(path);
        // The refused connection must show the same code in the answer given to the caller and in
        // the logged event.
        QCOMPARE(answer.value(QStringLiteral("error")).toMap().value(QStringLiteral("error_code")).toString(),
                 QStringLiteral("error_7400"));

        const auto logged = thisRequest();
        QCOMPARE(logged.size(), before + 1);
        QCOMPARE(logged.last().value(QStringLiteral("host")).toString(), host);
        QCOMPARE(logged.last().value(QStringLiteral("code")).toString(), QStringLiteral("error_7400"));
        if (event == QLatin1String("error_app_api"))
            QCOMPARE(logged.last().value(QStringLiteral("url")).toString(), url);

        // Other requests of the running services may fail too; look at this one's record.
        QList<QVariantMap> records;
        for (const QVariantMap &record : std::as_const(m_telemetry)) {
            if (record.value(QStringLiteral("url")).toString() == url)
                records << record;
        }
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].value(QStringLiteral("message")).toString(),
                 QStringLiteral("Error: API failed with url: ") + host + url);
    }

    // The configured switch turns the API's error records off; analytics stays on.
    void apiTelemetryFollowsTheConfiguredSwitch()
    {
        // The setting is a string holding JSON, in which "0" turns an event off and "1" turns it
        // on. The switch may take effect after the configuration is applied, hence the retry.
        applyConfig({{"new_relic_log_events", R"({"api_error":"0"})"}});
        QTRY_VERIFY(!m_services->telemetry().isLogEventOn(QStringLiteral("api_error")));
        const QString host = refusingHost();
        useHost(m_services->hosts(), host);
        const qsizetype before = events(QStringLiteral("error_app_api")).size();
        dispatch(QStringLiteral("/api/v3/x"));
        QCOMPARE(events(QStringLiteral("error_app_api")).size(), before + 1);
        for (const QVariantMap &record : std::as_const(m_telemetry))
            QVERIFY(record.value(QStringLiteral("url")).toString() != QLatin1String("/api/v3/x"));

        applyConfig({{"new_relic_log_events", R"({"api_error":"1"})"}});
        QTRY_VERIFY(m_services->telemetry().isLogEventOn(QStringLiteral("api_error")));
        dispatch(QStringLiteral("/api/v3/x"));
        // The list is not cleared between the two dispatches, so a single record in total means
        // that the first one left none.
        QCOMPARE(m_telemetry.size(), 1);
    }

    // A fetched configuration stamps the freshness cache, and an API answer that
    // announces a newer configuration fetches it again.
    void configurationStampsReachTheFreshnessCache()
    {
        test::RecordingHttpServer server;
        QVERIFY(server.start());
        useHost(m_services->hosts(), server.baseUrl());
        // One minute in the past, so the stamp is older than the fetch that is about to happen.
        const qint64 olderStamp = QDateTime::currentMSecsSinceEpoch() - 60000;
        const QJsonObject response{
            {"config", QJsonObject{{"session_timeout_duration", "30"},
                                   {"app_review_switch", switchOnForEveryVersion()},
                                   {"config_update_interval", "10"}}},
            {"last_modified", QJsonObject{{"config", olderStamp}}}};
        int fetches = 0;
        server.setHandler(configHandler(&fetches, response));
        // Checked before the fetch, so that the same check afterwards proves the mode came from
        // this configuration.
        QVERIFY(!appReviewMode(m_services->config().values()));

        const auto answer = test::runTaskFor(m_services->config().refreshConfig());
        QVERIFY(answer.has_value());
        // The outer optional says that the task gave a result; the inner one has to be empty for a
        // successful refresh.
        QVERIFY(!answer->has_value());
        QCOMPARE(fetches, 1);
        QCOMPARE(m_services->hosts().freshness().serverStamp(QStringLiteral("config")), std::optional<qint64>(olderStamp));
        const std::optional<QDateTime> fetchedAt = m_services->hosts().freshness().fetchTimeOf(QStringLiteral("config"), m_services->locale().language());
        QVERIFY(fetchedAt.has_value());
        // The saved time is expected 420 seconds after the fetch: one made at 10:00:00 gives
        // 10:07:00. It is written to the preferences asynchronously, hence the retry.
        QTRY_COMPARE(m_services->preferences().getPrefString(QStringLiteral("nextConfig")).value_or(QString()),
                     formatTimeText(fetchedAt->addSecs(7 * 60)));

        // Derived values reach the statics and the analytics backend.
        QVERIFY(appReviewMode(m_services->config().values()));
        const auto timeouts = sinkRecords(QStringLiteral("session_timeout"));
        QVERIFY(!timeouts.isEmpty());
        // The configuration holds the text "30", and the backend receives it as the number 30.
        QCOMPARE(timeouts.last().value(QStringLiteral("minutes")).toInt(), 30);

        // An answer with an older stamp leaves the configuration alone ...
        server.setHandler(configHandler(&fetches, response, QJsonObject{{"config", olderStamp}}));
        // The announced stamp equals the one cached by the first fetch, so there is nothing newer
        // to get and the count stays at 1.
        dispatch(QStringLiteral("/api/v3/x"));
        QCOMPARE(fetches, 1);

        // ... a newer one fetches it again.
        const qint64 newerStamp = QDateTime::currentMSecsSinceEpoch() + 60000;
        // One minute ahead of now, so later than both the cached stamp and the time of the first
        // fetch.
        server.setHandler(configHandler(&fetches, response, QJsonObject{{"config", newerStamp}}));
        dispatch(QStringLiteral("/api/v3/x"));
        QTRY_COMPARE(fetches, 2);
        // Waits for the second fetch to end while the local server still exists; otherwise it
        // could run on into the next test.
        QTRY_VERIFY(!m_services->hosts().freshness().isInFlight(QStringLiteral("config")));
    }

    // A configuration applied while a page is on screen reloads the translations of its
    // language; without a page nothing language-bound is fetched.
    void configurationWithAPageOnScreenReloadsTranslations()
    {
        test::RecordingHttpServer server;
        QVERIFY(server.start());
        useHost(m_services->hosts(), server.baseUrl());
        m_services->hosts().setHostChosen(true);
        server.setHandler([](const test::RecordedRequest &request) {
            if (request.path() == "/api/v3/translations")
                return test::HttpReply::json(R"({"data":{"wiring_greeting":"hello from the server"}})");
            return test::HttpReply::json(R"({"data":{}})");
        });
        // Counts afresh from the server's record at each call, so it can be used inside the
        // retrying check below.
        const auto translationRequests = [&server] {
            int count = 0;
            for (const test::RecordedRequest &request : server.requests())
                count += request.path() == "/api/v3/translations" ? 1 : 0;
            return count;
        };

        AppRouter &router = m_services->router();
        // The router is shared between tests, so this case needs a run in which nothing has
        // navigated yet. The go() below is not undone.
        QVERIFY(router.stack().isEmpty());
        applyConfig({});
        // A translations load begins within the application: it would be on its way or done.
        QVERIFY(!m_services->hosts().freshness().isInFlight(QString::fromLatin1(kTranslationPath)));
        QCOMPARE(translationRequests(), 0);

        router.go(QStringLiteral("/"));
        QVERIFY(!router.stack().isEmpty());
        // The same empty configuration as before: the page on screen is the only difference, so
        // the request must come from that.
        applyConfig({});
        QTRY_COMPARE(translationRequests(), 1);
        QTRY_COMPARE(m_services->locale().translate(QStringLiteral("wiring_greeting")), QStringLiteral("hello from the server"));
    }

    // Registering again keeps the configuration services working on the services registered then.
    void registeringAgainKeepsTheConfigurationWorking()
    {
        test::RecordingHttpServer server;
        QVERIFY(server.start());
        useHost(m_services->hosts(), server.baseUrl());
        int fetches = 0;
        server.setHandler(configHandler(&fetches, QJsonObject{{"config", QJsonObject{{"greeting", "again"}}}}));
        // Registers a second time on the same AppServices object. The refresh below then has to
        // reach the server and store its values through the accessors used before.
        QVERIFY(test::runTask(m_services->registerServices()));
        const auto answer = test::runTaskFor(m_services->config().refreshConfig());
        QVERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
        QCOMPARE(fetches, 1);
        // The greeting key occurs only in this test's answer, so finding it shows that the values
        // came from the fetch made after the second registration.
        QCOMPARE(m_services->config().values().value(QStringLiteral("greeting")), QStringLiteral("again"));
    }
};

VX_TEST_MAIN(TestServiceWiring)
#include "tst_service_wiring.moc"
