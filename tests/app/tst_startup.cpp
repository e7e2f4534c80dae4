#include "support/build_files.h"
#include "support/test_main.h"
#include "support/stepped_timers.h"
#include "support/task_runner.h"

#include "app/app_main.h"
#include "app/app_routes.h"
#include "app/app_services.h"
#include "app/qml_module.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/clipboard_text.h"
#include "core/launch_params.h"
#include "core/logging.h"
#include "platform/analytics_backend.h"
#include "core/secure_storage.h"
#include "platform/device_identity.h"

#include <QClipboard>
#include <QEventLoop>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QTimer>

using namespace vx;
using namespace std::chrono_literals;

namespace {

// A clipboard that answers once the test opens the latch.
QCoro::Task<QString> clipboardWhenOpen(std::shared_ptr<Latch> open)
{
    co_await open->wait();
    co_return QStringLiteral("source=late1");
}

constexpr std::chrono::milliseconds kStalledReadBound = 1500ms;

// A clipboard whose owner never answers, read the way the client reads the X11 clipboard, its
// bound timed on the given timers.
QCoro::Task<QString> stalledClipboard(std::shared_ptr<test::SteppedTimers> timers)
{
    ClipboardCommand sleeper;
    sleeper.program = QStringLiteral("/bin/sleep");
    sleeper.arguments << QStringLiteral("600");
    co_return co_await readClipboardThroughCommand(*timers, sleeper, kStalledReadBound);
}

// A keyring that answers nothing until the test lets it: every call waits on one gate.
struct HeldKeyring
{
    Latch answers;
    int waiting = 0;
};

class HeldKeyringStorage final : public SecureStorage
{
public:
    HeldKeyringStorage(QString account, std::shared_ptr<HeldKeyring> keyring)
        : m_account(std::move(account)), m_keyring(std::move(keyring))
    {
    }

    QString account() const override { return m_account; }
    QCoro::Task<ReadResult> read(const QString &) override
    {
        co_await held(m_keyring);
        co_return ReadResult{Status::NotFound, {}};
    }
    QCoro::Task<Status> write(const QString &, const QString &) override
    {
        co_await held(m_keyring);
        co_return Status::Ok;
    }
    QCoro::Task<Status> remove(const QString &) override
    {
        co_await held(m_keyring);
        co_return Status::Ok;
    }

private:
    static QCoro::Task<> held(std::shared_ptr<HeldKeyring> keyring)
    {
        ++keyring->waiting;
        co_await keyring->answers.wait();
        --keyring->waiting;
    }

    QString m_account;
    std::shared_ptr<HeldKeyring> m_keyring;
};

QCoro::Task<> failLater()
{
    co_await test::nextTurn();
    throw std::runtime_error("lost reply");
}

// The engine's reading of a view started ahead of its load, if any.
QQmlComponent *readingOf(QQmlEngine &engine, const QUrl &view)
{
    for (QQmlComponent *component : engine.findChildren<QQmlComponent *>(Qt::FindDirectChildrenOnly))
        if (component->url() == view)
            return component;
    return nullptr;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_sinkPath;
    std::unique_ptr<AppServices> m_services;

    AppServices &services(AppServices::Options options = {})
    {
        m_services = std::make_unique<AppServices>(std::move(options));
        return *m_services;
    }

    QList<QVariantMap> events(const QString &name) const
    {
        QList<QVariantMap> out;
        for (const QVariantMap &r : test::readSinkRecords(m_sinkPath)) {
            if (r.value(QStringLiteral("kind")).toString() == QLatin1String("event")
                && r.value(QStringLiteral("name")).toString() == name)
                out << r.value(QStringLiteral("parameters")).toMap();
        }
        return out;
    }

    // The start-up codes among the log lines, in their order.
    static QStringList startupCodes(const QStringList &lines)
    {
        static const QSet<QString> codes{"Ssc", "GCdic", "Tlfcs", "Tlfcc", "WI", "Brc", "Service set up",
                                         "App context init", "Tunnel Init", "Window set up", "Str()", "r()e"};
        QStringList out;
        for (const QString &l : lines) {
            if (codes.contains(l))
                out << l;
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_sinkPath = test::freshRootProcess(m_dir.path());
        m_services.reset();
        launchParams().clear();
        qputenv("VELMORIX_MACHINE_ID_FILE", m_dir.filePath(QStringLiteral("absent-machine-id")).toLocal8Bit());
    }

    void cleanup()
    {
        m_services.reset();
        setUncaughtErrorHandler({});
    }

    void runsEveryStepInOrder()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("open?source=promo1&u=R1"));
        const qint64 offset = test::logSize();
        QVERIFY(test::runTask(services().start()));
        const QStringList lines = test::logMessagesSince(offset);

        QStringList expected{"Ssc", "Tlfcs", "Tlfcc", "GCdic", "WI", "Brc"};
        if (isDebugBuild())
            expected << "Service set up" << "App context init" << "Tunnel Init" << "Window set up";
        expected << "Str()" << "r()e";
        QCOMPARE(startupCodes(lines), expected);
        QVERIFY(lines.indexOf(QStringLiteral("Iarc")) < lines.indexOf(QStringLiteral("Ssc")));

        QVERIFY(m_services->rootViewAttached());
        QCOMPARE(clipboardSource(), QStringLiteral("promo1"));
        QCOMPARE(launchParams().value(QStringLiteral("u")), QStringLiteral("R1"));
        QVERIFY(events(QStringLiteral("error_app_init")).isEmpty());
    }

    // A keyring that does not answer holds back neither the window nor the start-up's end; the
    // device identifier the requests carry follows once it answers.
    void silentKeyringHoldsBackNoWindow()
    {
        auto keyring = std::make_shared<HeldKeyring>();
        AppServices::Options options;
        options.secureStorage = [keyring](const QString &account) {
            return std::make_shared<HeldKeyringStorage>(account, keyring);
        };
        AppServices &root = services(std::move(options));
        QCoro::Task<> started = root.start();
        QTRY_VERIFY_WITH_TIMEOUT(root.rootViewAttached(), 20000);
        QVERIFY(keyring->waiting > 0);
        QVERIFY(root.deviceIdentity().deviceId().isEmpty());

        keyring->answers.open();
        QVERIFY(test::runTask(std::move(started)));
        QVERIFY(!root.deviceIdentity().deviceId().isEmpty());
        QTRY_COMPARE(keyring->waiting, 0);
        QVERIFY(events(QStringLiteral("error_app_init")).isEmpty());
    }

    // The client's main hands over an engine that began reading the first frame's views before
    // the services were built: that engine shows the view.
    void aPreloadedEngineShowsTheView()
    {
        AppServices::Options options;
        options.rootEngine = preloadViews(firstFrameViews(options.rootView));
        const QPointer<QQmlApplicationEngine> preloaded = options.rootEngine.get();
        QVERIFY(test::runTask(services(std::move(options)).start()));
        QVERIFY(m_services->rootViewAttached());
        QVERIFY(preloaded);
        QCOMPARE(preloaded->rootObjects().size(), 1);
        QCOMPARE(preloaded->parent(), QCoreApplication::instance());
    }

    // Once the first frame is out the engine reads the views the hand-over to home shows, and
    // they read without errors.
    void theHandOversViewsAreReadAhead()
    {
        AppServices::Options options;
        options.rootEngine = preloadViews(firstFrameViews(options.rootView));
        const QPointer<QQmlApplicationEngine> engine = options.rootEngine.get();
        QVERIFY(test::runTask(services(std::move(options)).start()));
        QVERIFY(m_services->rootViewAttached());
        QVERIFY(engine);
        for (const char *view : {kHomePageView, kControlsFrameView}) {
            const QUrl url(QString::fromLatin1(view));
            QQmlComponent *read = nullptr;
            QTRY_VERIFY2((read = readingOf(*engine, url)) != nullptr, view);
            QTRY_VERIFY2(!read->isLoading(), view);
            QVERIFY2(read->isReady(), qPrintable(read->errorString()));
        }
    }

    void failingStepReportsAndLeavesNoRootView_data()
    {
        QTest::addColumn<bool>("preloaded");
        QTest::newRow("engine made at the load") << false;
        QTest::newRow("preloaded engine") << true;
    }

    void failingStepReportsAndLeavesNoRootView()
    {
        QFETCH(bool, preloaded);
        AppServices::Options options;
        options.rootView = QUrl(QStringLiteral("qrc:/Velmorix/app/NoSuchView.qml"));
        if (preloaded)
            options.rootEngine = preloadViews({options.rootView});
        const qint64 offset = test::logSize();
        QVERIFY(test::runTask(services(std::move(options)).start()));
        const QStringList lines = test::logMessagesSince(offset);

        QVERIFY(!m_services->rootViewAttached());
        QVERIFY(lines.contains(QStringLiteral("root view failed to load")));
        QVERIFY(lines.contains(QStringLiteral("Str()")));
        QVERIFY(!lines.contains(QStringLiteral("r()e")));
        const auto reports = events(QStringLiteral("error_app_init"));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].value(QStringLiteral("reason")).toString(), QStringLiteral("root view failed to load"));
    }

    void slowClipboardDoesNotHoldTheStartUp()
    {
        AppServices::Options options;
        options.clipboardTimeout = std::chrono::milliseconds(100);
        // The clipboard answers only after the start-up's wait for it is over.
        auto answer = std::make_shared<Latch>();
        options.clipboard = [answer] { return clipboardWhenOpen(answer); };
        const qint64 offset = test::logSize();
        QVERIFY(test::runTask(services(std::move(options)).start()));
        const QStringList lines = test::logMessagesSince(offset);

        QVERIFY2(!lines.contains(QStringLiteral("GCdic")), qPrintable(lines.join(QLatin1Char('|'))));
        const qsizetype timeout = lines.indexOf(QRegularExpression(QStringLiteral("TimeoutException: .*")));
        QVERIFY2(timeout > lines.indexOf(QStringLiteral("Ssc")), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(timeout < lines.indexOf(QStringLiteral("WI")));
        QVERIFY(m_services->rootViewAttached());
        QCOMPARE(clipboardSource(), QStringLiteral("sorvek")); // the alias was not there in time

        // The read goes on and fills the parameters later.
        answer->open();
        QTRY_COMPARE(launchParams().value(QStringLiteral("source")), QStringLiteral("late1"));
        QVERIFY(test::logMessagesSince(offset).contains(QStringLiteral("Tlfcc")));
    }

    // The window does not wait for a stalled clipboard owner longer than the start-up's short
    // wait, and the read ends at its own bound.
    void stalledClipboardHoldsBackNothing()
    {
        const auto timers = std::make_shared<test::SteppedTimers>();
        AppServices::Options options;
        options.clipboard = [timers] { return stalledClipboard(timers); };
        const qint64 offset = test::logSize();
        // The start goes through at the end of its own wait while the read, none of whose time
        // passes, still waits on the owner.
        QVERIFY(test::runTask(services(std::move(options)).start()));
        QVERIFY(m_services->rootViewAttached());
        QCOMPARE(timers->pending(), QList<std::chrono::milliseconds>{kStalledReadBound});
        const QStringList lines = test::logMessagesSince(offset);
        QVERIFY2(lines.contains(QStringLiteral("TimeoutException: clipboard launch parameters not read within %1 ms")
                                    .arg(kClipboardWait.count())),
                 qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(!lines.contains(QStringLiteral("GCdic")));

        // The read gives up at its own bound, not before.
        QVERIFY(timers->advanceNoSooner(kStalledReadBound, [&] {
            return timers->pending() != QList<std::chrono::milliseconds>{1ms};
        }));
        QTRY_VERIFY(test::logMessagesSince(offset).contains(
            QStringLiteral("clipboard launch parameters failed: TimeoutException: the clipboard did not answer within %1 ms")
                .arg(kStalledReadBound.count())));
        QVERIFY(launchParams().isEmpty());
        QCOMPARE(clipboardSource(), QStringLiteral("sorvek"));
    }

    // A process without a window has nothing to show and nothing to quit from.
    void startupWithoutWindowEndsTheProcess()
    {
        AppServices::Options options;
        options.rootView = QUrl(QStringLiteral("qrc:/Velmorix/app/NoSuchView.qml"));
        const qint64 offset = test::logSize();
        int status = -1;
        m_services = startClient([&status](int code) { status = code; }, std::move(options));
        QTRY_COMPARE(status, kNoWindowExitCode);
        QVERIFY(test::logMessagesSince(offset).contains(QStringLiteral("The start-up ended without a window; quitting")));
    }

    // The start-up may fail before the event loop runs; the status still reaches it.
    void exitStatusReachesALoopStartedLater()
    {
        exitEventLoop(kNoWindowExitCode);
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(-2); });
        QCOMPARE(loop.exec(), kNoWindowExitCode);
    }

    void startupWithWindowKeepsRunning()
    {
        const qint64 offset = test::logSize();
        int status = -1;
        m_services = startClient([&status](int code) { status = code; });
        QTRY_VERIFY(test::logMessagesSince(offset).contains(QStringLiteral("r()e")));
        QVERIFY(m_services->rootViewAttached());
        QCOMPARE(status, -1);
    }

    void uncaughtErrorsBecomeEvents()
    {
        static int handled = 0;
        handled = 0;
        AppServices &root = services();
        setUncaughtErrorHandler([report = root.uncaughtErrorHandler()](const QString &error) {
            report(error);
            ++handled;
        });
        // Before analytics exists: a log line only, and no crash.
        startDetached(failLater());
        QTRY_COMPARE(handled, 1);
        QVERIFY(events(QStringLiteral("error_app_async")).isEmpty());

        QVERIFY(test::runTask(root.start()));
        startDetached(failLater());
        QTRY_COMPARE(events(QStringLiteral("error_app_async")).size(), 1);
        QCOMPARE(events(QStringLiteral("error_app_async"))[0].value(QStringLiteral("reason")).toString(),
                 QStringLiteral("lost reply"));
    }
};

VX_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
