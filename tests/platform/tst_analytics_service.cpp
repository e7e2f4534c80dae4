/*
 * Checks analytics from the service's calls down to the records that reach a JSON-lines file.
 * Before each test, init() sets up an initialised backend with a sink file of its own; a test then
 * starts a service on that backend, calls it and reads the file back by record kind. Tests that
 * need an uninitialised backend replace it before they create their service. They also override a
 * build setting shared by the whole process, so they have to put it back. The remaining tests call
 * the cleaning, option, sink and telemetry code directly, without a service.
 */
#include "support/config_map.h"
#include "support/test_main.h"
#include "support/task_runner.h"

#include "platform/analytics_service.h"
#include "core/build_settings.h"
#include "core/remote_config.h"
#include "app/service_registration.h"
#include "core/telemetry.h"
#include "platform/analytics_backend.h"

using namespace vx;

class TestAnalyticsService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The file of the current backend, which is where records() looks. It has to change together
    // with m_backend, so both are set in newBackend() alone.
    QString m_sinkPath;
    // Replacing it destroys the previous backend, so a service must be created after the switch
    // and not be used across it.
    std::unique_ptr<AnalyticsBackend> m_backend;

    // A backend of its own, recording to a new sink.
    void newBackend(const QString &sinkPath)
    {
        m_sinkPath = sinkPath;
        m_backend = std::make_unique<AnalyticsBackend>();
        m_backend->setSink(std::make_unique<JsonLinesAnalyticsSink>(m_sinkPath));
    }

    // Returns the service even when the start fails, with only a warning: QVERIFY leaves its
    // function with a plain return, which does not compile in a function that returns a value.
    std::unique_ptr<AnalyticsService> startedService()
    {
        auto service = std::make_unique<AnalyticsService>(*m_backend);
        if (!test::runTask(service->start()))
            qWarning("analytics service did not start");
        return service;
    }

    QList<QVariantMap> records() const { return test::readSinkRecords(m_sinkPath); }

    // Keeps the order of the file, so index 0 is the earliest record of that kind; tests that look
    // at events[0] or properties[1] rely on this.
    QList<QVariantMap> recordsOfKind(const QString &kind) const
    {
        QList<QVariantMap> out;
        for (const QVariantMap &r : records()) {
            if (r.value(QStringLiteral("kind")).toString() == kind)
                out << r;
        }
        return out;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and before each row of a data table. The static
    // counter gives sink1.jsonl, sink2.jsonl and so on in one folder, so no test finds records
    // left by another.
    void init()
    {
        static int n = 0;
        newBackend(m_dir.filePath(QStringLiteral("sink%1.jsonl").arg(++n)));
        QVERIFY(test::runTask(initFirebaseOnce(*m_backend)));
    }

    // There are two expected results because the two modes differ for lists and nulls: the copy
    // turns them into JSON text, such as ["x"] and null, while cleaning in place leaves them as
    // they are. Booleans become 1 or 0 and long texts are cut in both.
    void sanitize_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("cleaned");
        QTest::addColumn<QVariant>("cleanedInPlace");
        const QString longText(150, QLatin1Char('a'));
        const QString cut(100, QLatin1Char('a'));
        // A pair whose high half would be the 100th unit.
        const QString pairAtEdge = QString(99, QLatin1Char('b')) + QStringLiteral("\U0001F600") + QStringLiteral("c");
        // The text is 99 + 2 + 1 = 102 UTF-16 units long. A cut after 100 would keep half of the
        // emoji, so the whole pair has to go and 99 units remain.
        const QString pairCut(99, QLatin1Char('b'));
        QTest::newRow("true") << QVariant(true) << QVariant(1) << QVariant(1);
        QTest::newRow("false") << QVariant(false) << QVariant(0) << QVariant(0);
        QTest::newRow("number") << QVariant(3) << QVariant(3) << QVariant(3);
        QTest::newRow("double") << QVariant(2.5) << QVariant(2.5) << QVariant(2.5);
        QTest::newRow("list") << QVariant(QVariantList{QStringLiteral("x")}) << QVariant(QStringLiteral("[\"x\"]"))
                              << QVariant(QVariantList{QStringLiteral("x")});
        QTest::newRow("null") << QVariant() << QVariant(QStringLiteral("null")) << QVariant();
        QTest::newRow("long text") << QVariant(longText) << QVariant(cut) << QVariant(cut);
        // The limit itself: a text of 100 units is kept whole, so only longer ones are cut.
        QTest::newRow("exactly 100") << QVariant(cut) << QVariant(cut) << QVariant(cut);
        QTest::newRow("surrogate pair at the cut") << QVariant(pairAtEdge) << QVariant(pairCut) << QVariant(pairCut);
    }

    void sanitize()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, cleaned);
        QFETCH(QVariant, cleanedInPlace);
        QVariantMap copyMap{{QStringLiteral("k"), value}};
        // By default the cleaned map comes back as the result. The source is a named map because
        // the function can also change its argument, and so needs a variable to work on.
        const std::optional<QVariantMap> copy = sanitizeEventParameters(copyMap);
        QVERIFY(copy);
        QCOMPARE(copy->value(QStringLiteral("k")), cleaned);

        QVariantMap inPlace{{QStringLiteral("k"), value}};
        // In this mode there is no returned map; the empty optional tells the caller to read the
        // result from the map passed in.
        QVERIFY(!sanitizeEventParameters(inPlace, true));
        QCOMPARE(inPlace.value(QStringLiteral("k")), cleanedInPlace);
    }

    void eventIsRecordedCleaned()
    {
        const auto started = startedService();
        AnalyticsService &service = *started;
        // One parameter for each cleaning rule: the flag becomes 1, the number stays, the list and
        // the null become text, and 150 letters are cut to 100.
        service.logEvent(QStringLiteral("connection_on"),
                         {{QStringLiteral("flag"), true},
                          {QStringLiteral("count"), 3},
                          {QStringLiteral("list"), QVariantList{1}},
                          {QStringLiteral("none"), QVariant()},
                          {QStringLiteral("text"), QString(150, QLatin1Char('z'))}});
        service.logEvent(QStringLiteral("app_open"));
        const auto events = recordsOfKind(QStringLiteral("event"));
        QCOMPARE(events.size(), 2);
        const QVariantMap params = events[0].value(QStringLiteral("parameters")).toMap();
        QCOMPARE(events[0].value(QStringLiteral("name")).toString(), QStringLiteral("connection_on"));
        QCOMPARE(params.value(QStringLiteral("flag")).toInt(), 1);
        QCOMPARE(params.value(QStringLiteral("count")).toInt(), 3);
        QCOMPARE(params.value(QStringLiteral("list")).toString(), QStringLiteral("[1]"));
        QCOMPARE(params.value(QStringLiteral("none")).toString(), QStringLiteral("null"));
        QCOMPARE(params.value(QStringLiteral("text")).toString().size(), 100);
        // An event logged without parameters has no such key in its record, not even an empty map.
        QVERIFY(!events[1].contains(QStringLiteral("parameters")));
    }

    // Default parameters follow the in-place rules, so a null stays a real null here, where an
    // event would carry the text "null". Both the service's own copy and the record sent are
    // checked.
    void defaultParametersKeepNulls()
    {
        const auto started = startedService();
        AnalyticsService &service = *started;
        service.setDefaultEventParameters({{QStringLiteral("country_manual"), QVariant()},
                                           {QStringLiteral("tunneled"), false},
                                           {QStringLiteral("node_name"), QString(150, QLatin1Char('n'))}});
        const QVariantMap kept = service.defaultParameters();
        // value() gives a null for a missing key as well, so only contains() shows that the null
        // was kept and not dropped.
        QVERIFY(kept.contains(QStringLiteral("country_manual")));
        QVERIFY(kept.value(QStringLiteral("country_manual")).isNull());
        QCOMPARE(kept.value(QStringLiteral("tunneled")), QVariant(0));

        const auto defaults = recordsOfKind(QStringLiteral("defaults"));
        QCOMPARE(defaults.size(), 1);
        const QVariantMap sent = defaults[0].value(QStringLiteral("parameters")).toMap();
        QVERIFY(sent.contains(QStringLiteral("country_manual")));
        QVERIFY(sent.value(QStringLiteral("country_manual")).isNull());
        QCOMPARE(sent.value(QStringLiteral("node_name")).toString().size(), 100);
    }

    void userPropertiesAndId()
    {
        const auto started = startedService(); // sets "type" to null
        AnalyticsService &service = *started;
        // Of the six names set from here on, only this one is accepted. The others have a reserved
        // prefix, a leading digit, 25 letters, a leading underscore and a trailing newline.
        service.setUserProperty(QStringLiteral("user_type"), QStringLiteral("vip"));
        service.setUserProperty(QStringLiteral("firebase_x"), QStringLiteral("dropped"));
        service.setUserProperty(QStringLiteral("1abc"), QStringLiteral("dropped"));
        service.setUserProperty(QString(25, QLatin1Char('a')), QStringLiteral("dropped"));
        service.setUserProperty(QStringLiteral("_abc"), QStringLiteral("dropped"));
        // In a regular expression, $ also matches just before a final newline, so a check that
        // ends in $ alone would let this name through.
        service.setUserProperty(QStringLiteral("abc\n"), QStringLiteral("dropped"));
        service.setAnalyticsUserId(QStringLiteral("u42"));

        const auto properties = recordsOfKind(QStringLiteral("user_property"));
        QCOMPARE(properties.size(), 2);
        QCOMPARE(properties[0].value(QStringLiteral("name")).toString(), QStringLiteral("type"));
        QVERIFY(properties[0].value(QStringLiteral("value")).isNull());
        QCOMPARE(properties[1].value(QStringLiteral("value")).toString(), QStringLiteral("vip"));
        const auto ids = recordsOfKind(QStringLiteral("user_id"));
        QCOMPARE(ids.size(), 1);
        QCOMPARE(ids[0].value(QStringLiteral("id")).toString(), QStringLiteral("u42"));
        // The id is also kept as "uid" among the service's properties, yet it adds no
        // user_property record: the two counted above are "type" and "user_type".
        QCOMPARE(service.userProperties().value(QStringLiteral("uid")).toString(), QStringLiteral("u42"));
    }

    // Until the start-up starts it, what services report is neither sent nor kept.
    void nothingBeforeStart()
    {
        AnalyticsService service(*m_backend);
        QVERIFY(!service.isStarted());
        service.logEvent(QStringLiteral("app_open"));
        service.setDefaultEventParameters({{QStringLiteral("a"), 1}});
        service.setUserProperty(QStringLiteral("user_type"), QStringLiteral("vip"));
        service.setAnalyticsUserId(QStringLiteral("u42"));
        service.logScreenView(QStringLiteral("home"));
        // Every record in the file is of kind "init", so the calls above wrote nothing, whatever
        // number of records the initialisation itself left.
        QCOMPARE(records().size(), recordsOfKind(QStringLiteral("init")).size());
        QVERIFY(service.defaultParameters().isEmpty());
        QVERIFY(service.userProperties().isEmpty());

        QVERIFY(test::runTask(service.start()));
        service.logEvent(QStringLiteral("app_open"));
        // Just the event logged after the start is there; the earlier app_open was dropped, not
        // queued and sent late.
        QCOMPARE(recordsOfKind(QStringLiteral("event")).size(), 1);
        QCOMPARE(recordsOfKind(QStringLiteral("user_property")).size(), 1); // "type", at the start
    }

    void callsBeforeInitialisationFailSilently()
    {
        // init() has already initialised its backend, so this test needs a new one that has not
        // been through that.
        newBackend(m_sinkPath + QStringLiteral(".uninitialised"));
        const QJsonValue saved = BuildSettings::value(QStringLiteral("analytics_backend_options"));
        BuildSettings::overrideValue(QStringLiteral("analytics_backend_options"), QJsonObject());
        const auto started = startedService();
        // Put back straight after the start and before the first check, because a failing QVERIFY
        // leaves the function and the empty options would then reach the tests that follow.
        BuildSettings::overrideValue(QStringLiteral("analytics_backend_options"), saved);
        AnalyticsService &service = *started;
        QVERIFY(service.isStarted());
        QVERIFY(!m_backend->isInitialized());
        service.logEvent(QStringLiteral("app_open"));
        service.setDefaultEventParameters({{QStringLiteral("a"), 1}});
        QVERIFY(records().isEmpty());
        // The service keeps its default parameters even though the backend, not being initialised,
        // recorded nothing.
        QCOMPARE(service.defaultParameters().value(QStringLiteral("a")), QVariant(1));
    }

    void sinkIsNullWithoutAPath()
    {
        qunsetenv(analyticsSinkVariable);
        QVERIFY(dynamic_cast<NullAnalyticsSink *>(createAnalyticsSink().get()));
        const QString path = m_dir.filePath(QStringLiteral("env.jsonl"));
        qputenv(analyticsSinkVariable, path.toLocal8Bit());
        auto sink = createAnalyticsSink();
        // The cast gives null for any other kind of sink, so it has to be checked before path() is
        // called.
        auto *file = dynamic_cast<JsonLinesAnalyticsSink *>(sink.get());
        QVERIFY(file);
        QCOMPARE(file->path(), path);
        qunsetenv(analyticsSinkVariable);
    }

    void optionsFollowTheBundle()
    {
        QCOMPARE(firebaseOptionsForBundle(QStringLiteral("com.dravonkul.app")).iosBundleId,
                 QStringLiteral("com.dravonkul.app"));
        // An unknown bundle does not fail; it gets the options of the mac bundle, including its
        // appId.
        const AnalyticsBackendOptions fallback = firebaseOptionsForBundle(QStringLiteral("org.unknown"));
        QCOMPARE(fallback.iosBundleId, QStringLiteral("com.velmorix.mac"));
        QCOMPARE(fallback.appId, firebaseOptionsForBundle(QStringLiteral("com.velmorix.mac")).appId);
        QVERIFY(fallback.apiKey.size() == 39);
    }

    void failedInitialisationCanBeRetried()
    {
        newBackend(m_sinkPath + QStringLiteral(".retried"));
        const QJsonValue saved = BuildSettings::value(QStringLiteral("analytics_backend_options"));
        BuildSettings::overrideValue(QStringLiteral("analytics_backend_options"), QJsonObject());
        QString error;
        // The task runs to its end although the initialisation fails; the failure shows only in
        // the error text and in isInitialized().
        QVERIFY(test::runTask(initFirebaseOnce(*m_backend), 5000, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!m_backend->isInitialized());

        // The service starts all the same.
        AnalyticsService service(*m_backend);
        QVERIFY(test::runTask(service.start()));
        QVERIFY(service.isStarted());

        BuildSettings::overrideValue(QStringLiteral("analytics_backend_options"), saved);
        // A second call on the same backend has to try again: a failed attempt must not count as
        // the one initialisation that the backend gets.
        QVERIFY(test::runTask(initFirebaseOnce(*m_backend)));
        QVERIFY(m_backend->isInitialized());
    }

    void sessionTimeoutFromConfiguration()
    {
        const auto started = startedService();
        AnalyticsService &service = *started;
        test::ConfigMap config;
        // A value that is not a number is ignored and records nothing, so the single record
        // counted below comes from "30" alone.
        config.values.insert(QStringLiteral("session_timeout_duration"), QStringLiteral("abc"));
        service.applySessionTimeout(config);
        QVERIFY(recordsOfKind(QStringLiteral("session_timeout")).isEmpty());
        config.values.insert(QStringLiteral("session_timeout_duration"), QStringLiteral("30"));
        service.applySessionTimeout(config);
        const auto timeouts = recordsOfKind(QStringLiteral("session_timeout"));
        QCOMPARE(timeouts.size(), 1);
        QCOMPARE(timeouts[0].value(QStringLiteral("minutes")).toInt(), 30);
    }

    void telemetryGatesAndAttributes()
    {
        Telemetry telemetry;
        telemetry.setLogEvents({{QStringLiteral("api_error"), QStringLiteral("off")},
                                {QStringLiteral("vpn_connect_fail"), QStringLiteral("on")}});
        QVERIFY(!telemetry.isLogEventOn(QStringLiteral("api_error")));
        QVERIFY(telemetry.isLogEventOn(QStringLiteral("vpn_connect_fail")));
        // This event is not in the map set above: an event nobody configured counts as on, and
        // only an explicit "off" silences one here.
        QVERIFY(telemetry.isLogEventOn(QStringLiteral("get_ip_geo_error")));
        telemetry.setAttributes({{QStringLiteral("connected"), 1}});
        // The second call adds to the attributes and does not replace them, so "connected" is
        // still there afterwards.
        telemetry.setAttributes({{QStringLiteral("global_mode"), 0}});
        QCOMPARE(telemetry.attributes().value(QStringLiteral("connected")), QVariant(1));
        QCOMPARE(telemetry.attributes().value(QStringLiteral("global_mode")), QVariant(0));
    }
};

VX_TEST_MAIN(TestAnalyticsService)
#include "tst_analytics_service.moc"
