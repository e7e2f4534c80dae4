#include "support/build_files.h"
#include "support/private_session_bus.h"
#include "support/standin_process.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "app/app_main.h"
#include "desktop/local_notifications.h"
#include "screens/startup/startup_page_state.h"
#include "core/time_text.h"
#include "platform/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

using namespace vx;
using vx::test::FakeNotificationServer;
using vx::test::builtFile;
using vx::test::clientProgram;
using vx::test::fileBytes;
using vx::test::profileSeedProgram;
using vx::test::StandinProcess;

namespace {

// Bounds a whole run in runClient, and also the wait for the foreground task to record two runs.
constexpr int kRunTimeoutMs = 90000;

} // namespace

// The client's executable in its background modes, against the backend stand-in on loopback and
// a fake desktop notification server on a private session bus, with the profile a returning
// user has and a log file of a running client beside it.
class TestBackgroundRun : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the fake server goes before the bus it is
    // connected to.
    StandinProcess m_standin;
    test::PrivateSessionBus m_bus;
    FakeNotificationServer m_server;
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    QString m_supportDir;

    // The client gets this path through the environment and runEvents reads the same file, so both
    // must use this one function.
    QString analyticsPath() const { return m_dir.filePath(QStringLiteral("analytics.jsonl")); }

    // Rereads the whole file on each call, so the result covers all runs so far in file order:
    // runs[1] is the second run of the test program, not of the current test.
    QList<QVariantMap> runEvents() const
    {
        QList<QVariantMap> runs;
        for (const QVariantMap &record : test::readSinkRecords(analyticsPath())) {
            if (record.value(QStringLiteral("name")).toString() == QLatin1String("scheduled_process_run"))
                runs << record.value(QStringLiteral("parameters")).toMap();
        }
        return runs;
    }

    QStringList configStates() const
    {
        QStringList states;
        for (const QJsonObject &entry : m_standin.logEntries()) {
            if (entry.value(QStringLiteral("route")).toString() == QLatin1String("configurations")) {
                const QJsonObject body = entry.value(QStringLiteral("body")).toObject();
                const QJsonObject query = entry.value(QStringLiteral("query")).toObject();
                // The state may travel in the request body or in the query; the body wins when it
                // has the key. A request with neither still adds an empty string, so the list size
                // remains the number of configuration requests.
                states << (body.contains(QStringLiteral("state")) ? body : query).value(QStringLiteral("state")).toString();
            }
        }
        return states;
    }

    // Runs the executable with the arguments until it ends; answers its exit status.
    int runClient(const QStringList &arguments)
    {
        // A failed start, a timeout and a crash all give -1, which keeps them apart from the exit
        // codes 0 and 2 that the tests expect.
        QProcess client;
        client.setProcessEnvironment(m_environment);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(clientProgram(), arguments);
        if (!client.waitForStarted(30000))
            return -1;
        // The event loop runs meanwhile: the fake server answers the run.
        if (!QTest::qWaitFor([&client] { return client.state() == QProcess::NotRunning; }, kRunTimeoutMs)) {
            client.kill();
            // Waits for the killed process to be gone before the QProcess object is destroyed.
            client.waitForFinished();
            return -1;
        }
        return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    }

    // Opens a new store on each call, so a test looks at what the child has written since. A load
    // that does not finish only logs a warning; the caller's own checks have to catch it.
    std::unique_ptr<PreferenceStore> preferencesOnDisk()
    {
        auto store = std::make_unique<PreferenceStore>(openPlatformPreferences());
        if (!QTest::qWaitFor([&store] { return store->isLoaded(); }))
            qWarning("the preferences did not load");
        return store;
    }

private Q_SLOTS:
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_standin.verifyNothingUnexpected(); }

    void initTestCase()
    {
        for (const char *program : {"src/velmorix", "tools/profile_seed/profile_seed"})
            QVERIFY2(QFile::exists(builtFile(program)), program);
        // Skipping inside initTestCase skips all the test functions, not just this step.
        if (!test::PrivateSessionBus::available())
            QSKIP("dbus-daemon is not installed");
        // The bus comes first: the server needs a connection to it, and its address goes into the
        // environment below.
        QVERIFY(m_bus.start());
        QVERIFY(m_server.serve(m_bus.connect(QStringLiteral("server"))));
        nameApplication();

        // The stand-in's seed with one notification for everybody.
        QJsonObject seed = QJsonDocument::fromJson(fileBytes(StandinProcess::seedPath())).object();
        QJsonObject configuration = seed.value(QStringLiteral("configuration")).toObject();
        const QJsonArray list{QJsonObject{{"id", "evening-offer"}, {"title", "Evening offer"},
                                          {"payload", "Half price tonight"}, {"url", "store"}}};
        // The list is stored as a string holding compact JSON, not as a nested array.
        configuration.insert(QStringLiteral("notification_list"),
                             QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        // value() returned a copy, so the changed configuration has to be put back into the seed.
        seed.insert(QStringLiteral("configuration"), configuration);
        const QString seedPath = m_dir.filePath(QStringLiteral("seed.json"));
        QFile seedFile(seedPath);
        QVERIFY(seedFile.open(QIODevice::WriteOnly));
        seedFile.write(QJsonDocument(seed).toJson());
        seedFile.close();
        QVERIFY(m_standin.start({QStringLiteral("--seed"), seedPath}));

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("VELMORIX_SECURE_BACKEND", "file");
        m_environment.insert("VELMORIX_ANALYTICS_FILE", analyticsPath());
        // Sends the child's notifications to the private bus instead of the desktop of whoever
        // runs the test.
        m_environment.insert("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        QVERIFY(vx::test::pointSettingsAtStandin(m_environment, m_dir.filePath("settings.json"), m_standin.baseUrl(),
                                                 false));

        QProcess seedTool;
        seedTool.setProcessEnvironment(m_environment);
        seedTool.start(profileSeedProgram(), {"--host", m_standin.baseUrl(), "--privacy-agreed"});
        QVERIFY(seedTool.waitForFinished(30000));
        QCOMPARE(seedTool.exitCode(), 0);

        // The client was started an hour ago, and it is still writing its log.
        const auto prefs = preferencesOnDisk();
        QVERIFY(test::runTask(prefs->set(pref::appLaunchTime, formatTimeText(QDateTime::currentDateTimeUtc().addSecs(-3600)))));
        // Worked out in this process, so it matches the child's directory only while both resolve
        // the same data location.
        m_supportDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                       + QStringLiteral("/velmorix/velmorix");
        QVERIFY(QDir().mkpath(m_supportDir));
        QFile clientLog(m_supportDir + QStringLiteral("/logs.txt"));
        QVERIFY(clientLog.open(QIODevice::WriteOnly));
        // Later tests compare the file with this exact text, so both an append and a truncation
        // would show.
        clientLog.write("the running client's log\n");
    }

    void fetchRefreshesConfigurationAndShowsNotifications()
    {
        QCOMPARE(runClient({QStringLiteral("--background-fetch"), QStringLiteral("--task-id"), QStringLiteral("t1")}), 0);

        // Comparing the whole list also proves that the run asked for the configuration just once.
        QCOMPARE(configStates(), QStringList{QStringLiteral("bh")});
        QCOMPARE(m_server.notified.size(), 1);
        QCOMPARE(m_server.notified[0].summary, QStringLiteral("Evening offer"));
        QCOMPARE(m_server.notified[0].body, QStringLiteral("Half price tonight"));

        const QList<QVariantMap> runs = runEvents();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].value(QStringLiteral("value")).toInt(), 1);
        QCOMPARE(runs[0].value(QStringLiteral("type")).toString(), QStringLiteral("background - headless"));

        const auto prefs = preferencesOnDisk();
        // A missing preference and an empty one both fail here.
        QVERIFY(!prefs->getPrefString(QStringLiteral("backgroundLastRun")).value_or(QString()).isEmpty());
        QVERIFY(prefs->value(pref::storedNotifications).contains(":false"));

        // Its own log; the client's is untouched.
        QCOMPARE(fileBytes(m_supportDir + QStringLiteral("/logs.txt")), QByteArray("the running client's log\n"));
        QVERIFY(fileBytes(m_supportDir + QStringLiteral("/logs-background.txt")).contains("PROD LOGS"));
    }

    // Relies on the fetch before it. The run still records an event, making two, but with value 0,
    // while the request and notification counts stay at one.
    void nextRunFindsNothingDue()
    {
        QCOMPARE(runClient({QStringLiteral("--background-fetch")}), 0);
        QCOMPARE(configStates().size(), 1);
        QCOMPARE(m_server.notified.size(), 1);
        const QList<QVariantMap> runs = runEvents();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[1].value(QStringLiteral("value")).toInt(), 0);
    }

    // The counts left by the two earlier runs must not move: the process exits with 0 without
    // recording a run or requesting the configuration.
    void timedOutTaskOnlyFinishes()
    {
        QCOMPARE(runClient({QStringLiteral("--background-fetch"), QStringLiteral("--timed-out")}), 0);
        QCOMPARE(runEvents().size(), 2);
        QCOMPARE(configStates().size(), 1);
    }

    void foregroundTaskRepeats()
    {
        // Started directly because runClient waits for the process to end by itself, and this one
        // is stopped by the test.
        QProcess client;
        client.setProcessEnvironment(m_environment);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(clientProgram(), {QStringLiteral("--foreground-task"), QStringLiteral("--interval"), QStringLiteral("1")});
        QVERIFY(client.waitForStarted(30000));
        // Counts by type, so the two background records already in the file do not add to it; each
        // match adds 1.
        const auto foregroundRuns = [this] {
            int n = 0;
            for (const QVariantMap &run : runEvents())
                n += run.value(QStringLiteral("type")).toString() == QLatin1String("foreground - headless");
            return n;
        };
        // Two records show that the task repeats; a single one would also come from a run that
        // happened once.
        QTRY_VERIFY_WITH_TIMEOUT(foregroundRuns() >= 2, kRunTimeoutMs);
        client.terminate();
        QVERIFY(client.waitForFinished(30000));
        QVERIFY(fileBytes(m_supportDir + QStringLiteral("/logs-foreground.txt")).contains("PROD LOGS"));
        QCOMPARE(fileBytes(m_supportDir + QStringLiteral("/logs.txt")), QByteArray("the running client's log\n"));
    }

    void wrongArgumentsAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("both modes") << QStringList{"--background-fetch", "--foreground-task"};
        // The mode is valid in this row and the next, so the refusal must come from the other
        // argument.
        QTest::newRow("an interval of zero") << QStringList{"--foreground-task", "--interval", "0"};
        QTest::newRow("an unknown option") << QStringList{"--background-fetch", "--everything"};
    }

    void wrongArgumentsAreRefused()
    {
        QFETCH(QStringList, arguments);
        // Exactly 2 is required, so a crash or a timeout, reported as -1, does not pass as a
        // refusal.
        QCOMPARE(runClient(arguments), 2);
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file,
// not a header.
VX_TEST_MAIN(TestBackgroundRun)
#include "tst_background_run.moc"
