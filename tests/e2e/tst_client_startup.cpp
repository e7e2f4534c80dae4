#include "support/build_files.h"
#include "support/standin_process.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/host_state.h"
#include "api/user.h"
#include "app/app_main.h"
#include "app/app_services.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "screens/startup/startup_completion.h"
#include "core/app_statics.h"
#include "core/build_settings.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "account/user_model.h"
#include "store/access_model.h"
#include "vpn/node_service.h"

#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

using namespace vx;
using vx::test::StandinProcess;

namespace {

constexpr int kStartTimeoutMs = 60000;

// The demo account of the stand-in's seed as a previous sign-in left it in the secure store.
User savedDemoUser()
{
    const QJsonObject data{
        {"status", "ok"},
        {"token", QJsonObject{{"token", "demo-token-1001"}, {"id", "t-1001-1"}}},
        {"user", QJsonObject{{"uid", "1001"}, {"oid", "5001"}, {"name", "demo"}, {"email", "demo@example.com"},
                             {"roles", ""}, {"score", 1250}, {"endtime", "2030-12-31 23:59:59"},
                             {"initime", "2026-01-05 09:30:00"}, {"allflow", 0}, {"flow_infinite", "true"},
                             {"app", "pirn"}, {"access", QJsonObject{{"type", "regular"}}}}}};
    return userFromApiData(data);
}

// Whether the lines hold the expected ones as a subsequence (other lines may come between).
bool inOrder(const QStringList &lines, const QStringList &expected, QString *missing)
{
    qsizetype at = 0;
    for (const QString &line : expected) {
        const qsizetype found = lines.indexOf(line, at);
        if (found < 0) {
            *missing = line;
            return false;
        }
        at = found + 1;
    }
    return true;
}

} // namespace

// The whole client, in this process through the entry point main() uses, offscreen, with its
// folders in a temporary directory, the simulated tunnel and the backend stand-in on loopback.
// The start runs once in initTestCase, answering the privacy dialog as a user would (declining
// once, then agreeing); the slots check what it left behind.
class TestClientStartup : public QObject
{
    Q_OBJECT

private:
    StandinProcess m_standin;
    QTemporaryDir m_dir;
    QString m_sinkPath;
    QStringList m_consentTitles;
    int m_consentDialogs = 0;
    std::unique_ptr<AppServices> m_services;

    DialogHost &dialogs() { return m_services->dialogs(); }

    QVariantMap topDialog()
    {
        const QVariantList open = dialogs().dialogs();
        return open.isEmpty() ? QVariantMap() : open.last().toMap();
    }

    QList<QJsonObject> requests() const { return m_standin.logEntries(); }

    qsizetype firstIndexOf(const QString &path) const
    {
        const QList<QJsonObject> entries = requests();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i].value("path").toString() == path)
                return i;
        }
        return -1;
    }

    bool requested(const QString &path) const { return firstIndexOf(path) >= 0; }

    // Waits for the next privacy dialog and answers it.
    void answerConsent(bool agree)
    {
        QTRY_VERIFY_WITH_TIMEOUT(dialogs().count() > 0, kStartTimeoutMs);
        const QVariantMap dialog = topDialog();
        QCOMPARE(dialog.value("view").toString(), QString::fromLatin1(kConfirmDialogView));
        QCOMPARE(dialog.value("barrierDismissible").toBool(), false);
        const QVariantMap options = dialog.value("options").toMap();
        m_consentTitles << options.value("title").toString();
        QCOMPARE(options.value("confirmLabel").toString(), QStringLiteral("Agree"));
        QCOMPARE(options.value("cancelLabel").toString(), QStringLiteral("Decline"));
        ++m_consentDialogs;
        const int handle = dialog.value("handle").toInt();
        // The dialog blocks the back action: only its buttons close it.
        QVERIFY(!dialogs().back(handle));
        QVERIFY(dialogs().isOpen(handle));
        if (agree)
            QVERIFY(dialogs().confirm(handle));
        else
            dialogs().close(handle);  // the cancel button: no value
        QTRY_VERIFY(!dialogs().isOpen(handle));
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_standin.verifyNothingUnexpected(); }

    void initTestCase()
    {
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
        QVERIFY2(QFile::exists(vx::test::profileSeedProgram()), "build the profile_seed tool first");
        // A warning on the way (a QML binding of the start or home page, a bad connection) is a fault.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        m_sinkPath = m_dir.filePath("analytics.jsonl");
        vx::test::prepareInProcessClient(m_sinkPath);

        QVERIFY(m_standin.start());
        // Nothing but the stand-in is ever asked: no built-in hub lists, IP details from the stand-in.
        BuildSettings::overrideValue("hub_builtin_hosts", QJsonArray());
        BuildSettings::overrideValue("hub_channel_hosts", QJsonObject());
        BuildSettings::overrideValue("hub_builtin_needles", QJsonArray());
        for (const char *key : {"ip_details_url", "ip_echo_url", "ip_country_url"})
            BuildSettings::overrideValue(QString::fromLatin1(key), m_standin.baseUrl());

        // The saved host list, written by the profile tool into this test's folders.
        QProcess seed;
        seed.start(vx::test::profileSeedProgram(), {"--host", m_standin.baseUrl()});
        QVERIFY(seed.waitForFinished(30000));
        QCOMPARE(seed.exitCode(), 0);
        // A returning, signed-in user who has not yet agreed to the privacy policy.
        SecureStore secure(&createPlatformSecureStorage);
        QVERIFY(test::runTaskFor(secure.writeValue(secure::user, userToJson(savedDemoUser()).toJsonText()))
                    .value_or(false));

        m_services = startClient();
        answerConsent(false);
        answerConsent(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_services->router().startupCompleted(), kStartTimeoutMs);
    }

    void reachesHome()
    {
        AppRouter *router = &m_services->router();
        QTRY_COMPARE(router->currentLocation(), QStringLiteral("/"));
        QCOMPARE(router->stack().last().page.name, routeName(RouteId::Home));
        QCOMPARE(router->stack().size(), 1);
        QCOMPARE(dialogs().count(), 0);
        QCOMPARE(m_services->hosts().chosenHost(), m_standin.baseUrl());
        QVERIFY(m_services->hosts().hostChosen());
    }

    // Declining shows the dialog again; agreeing is stored. The dialog speaks the loaded language.
    void consentIsAskedUntilGiven()
    {
        QCOMPARE(m_consentDialogs, 2);
        QCOMPARE(m_consentTitles, QStringList({"Privacy policy", "Privacy policy"}));
        QCOMPARE(m_services->preferences().get(pref::privacyPolicyAgreed), std::optional<bool>(true));
    }

    void backendDataIsLoaded()
    {
        QCOMPARE(m_services->remoteConfig().value("support_email"), QStringLiteral("support@example.com"));
        QCOMPARE(m_services->locale().translate("standin_greeting"), QStringLiteral("Hello from the local backend"));
        QVERIFY(m_services->user().isAccountValid());
        QCOMPARE(m_services->user().userTypeOf(), QStringLiteral("regular"));
        QCOMPARE(m_services->access().enabledCount(), 1);
        QCOMPARE(m_services->access().disabledCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_services->nodes().rawNodeList().isEmpty(), kStartTimeoutMs);
        // Kept for the next start.
        QTRY_VERIFY(test::runTaskFor(m_services->secureStore().readJsonValue(secure::serverConfig))
                        .value_or(QJsonValue()).isObject());
        const QJsonValue hosts = test::runTaskFor(m_services->secureStore().readJson(QStringLiteral("hostList"))).value_or(QJsonValue());
        QVERIFY(hosts.toArray().contains(QJsonValue(m_standin.baseUrl())));
    }

    // Every request the start-up makes reaches the stand-in signed, in the order the stages give.
    void backendSeesTheStartUpInOrder()
    {
        const QStringList paths{"/api/v3/ping", "/api/v3/configurations", "/api/v3/translations",
                                "/api/v3/user/get", "/api/v3/device/register", "/api/v3/node/get",
                                "/api/v3/user/access/get"};
        for (const QString &path : paths)
            QTRY_VERIFY2_WITH_TIMEOUT(requested(path), qPrintable(path), kStartTimeoutMs);

        // The probe finds the host first; the user refresh comes before what depends on the user.
        QCOMPARE(firstIndexOf("/api/v3/ping"), 0);
        for (const QString &path : paths.mid(1))
            QVERIFY2(firstIndexOf(path) > 0, qPrintable(path));
        const qsizetype user = firstIndexOf("/api/v3/user/get");
        for (const char *later : {"/api/v3/device/register", "/api/v3/node/get", "/api/v3/user/access/get"})
            QVERIFY2(firstIndexOf(QString::fromLatin1(later)) > user, later);

        for (const QJsonObject &entry : requests()) {
            const QString path = entry.value("path").toString();
            QVERIFY2(!entry.value("route").toString().isEmpty(), qPrintable("unknown path " + path));
            QVERIFY2(entry.value("status").toInt() < 400, qPrintable(path));
            if (entry.value("signature_required").toBool())
                QVERIFY2(entry.value("signature_valid").toBool(), qPrintable("bad signature on " + path));
        }
        const QJsonObject userBody = requests().at(user).value("body").toObject();
        QCOMPARE(userBody.value("token").toString(), QStringLiteral("[masked]"));
        QCOMPARE(userBody.value("platform").toString(), QStringLiteral("macos"));
        QCOMPARE(userBody.value("lang").toString(), QStringLiteral("en"));
    }

    // The production log in the temporary folder shows how far the start got, in order.
    void logShowsTheStartUpInOrder()
    {
        const QString path = logFilePath();
        QVERIFY2(path.endsWith("/logs.txt"), qPrintable(path));
        QVERIFY2(path.startsWith(QDir::fromNativeSeparators(qEnvironmentVariable("XDG_DATA_HOME"))), qPrintable(path));
        const QStringList lines = test::logMessagesSince(0);

        QStringList expected{"----------PROD LOGS----------", "SDpgc", "RSc", "Iarc", "Ssc", "Tlfcs", "Tlfcc",
                             "GCdic", "WI", "Brc", "Str()", "r()e"};
        QString missing;
        QVERIFY2(inOrder(lines, expected, &missing), qPrintable("missing or out of order: " + missing));
        QVERIFY(lines.contains("[tunnel] using the simulated tunnel, as asked"));

        if (isDebugBuild()) {
            const QStringList debug{"App Init", "Check user status", "Legacy device ssl support", "Saved host checked",
                                    "Load init data from " + m_standin.baseUrl(), "Check if user really login",
                                    "Get user status completed", "Waiting all requests to host to be completed",
                                    "All requests to host is completed", "Set tunnel global mode state",
                                    "Check if agreed privacy policy", "Display privacy policy",
                                    "Check if agreed privacy policy", "Display privacy policy",
                                    "Check if agreed privacy policy", "Go to next screen", "Go to screen /"};
            QVERIFY2(inOrder(lines, debug, &missing), qPrintable("missing or out of order: " + missing));
            QVERIFY(lines.indexOf("r()e") < lines.indexOf("Load init data from " + m_standin.baseUrl()));
        }
        // The session token never reaches the log.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("demo-token-1001"));
    }

    // A home page that comes on screen checks quietly for an update and offers a newer version
    // announced in the update record; dismissing an offer that is not forced ends the check.
    void homeOffersAnAnnouncedUpdate()
    {
        AppRouter *router = &m_services->router();
        const QString isUpdating = QString::fromLatin1(kUpdateIsUpdating);
        QVERIFY(!m_services->remoteConfig().updateInfo().value(isUpdating).toBool());
        m_services->remoteConfig().updateInfo() = QVariantMap{{"version", "99.0.0"},
                                                               {"force_version", "0"},
                                                               {"message", "Faster"},
                                                               {"url", "https://dl.example.test/app/manifest.plist"}};
        router->replace(QStringLiteral("/nodes"));
        QTRY_COMPARE(router->stack().last().page.name, QStringLiteral("nodes"));
        router->go(QStringLiteral("/"));
        QTRY_COMPARE(router->stack().last().page.name, routeName(RouteId::Home));

        QTRY_COMPARE(topDialog().value("options").toMap().value("title").toString(), QStringLiteral("New version"));
        QVERIFY(topDialog().value("options").toMap().value("leadingMessage").toString().contains("99.0.0"));
        QVERIFY(topDialog().value("barrierDismissible").toBool());
        QVERIFY(m_services->remoteConfig().updateInfo().value(isUpdating).toBool());
        dialogs().close(topDialog().value("handle").toInt());
        QTRY_VERIFY(!m_services->remoteConfig().updateInfo().value(isUpdating).toBool());
        QCOMPARE(dialogs().count(), 0);
    }

    // The one window of the client: the brand's app icon, a fixed size, and no maximise button.
    void windowIsTheBrandsFixedWindow()
    {
        QWindow *window = nullptr;
        for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->inherits("QQuickWindow") && candidate->isVisible())
                window = candidate;
        }
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(420, 720));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(window->flags() & Qt::CustomizeWindowHint);
        QVERIFY(!(window->flags() & Qt::WindowMaximizeButtonHint));
        const QImage brandIcon =
            QImage(QStringLiteral(":/assets/images/alias/%1/app_icon.png").arg(clipboardSource()))
                .convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!brandIcon.isNull());
        QTRY_VERIFY(!window->icon().isNull());
        QCOMPARE(window->icon().pixmap(brandIcon.size()).toImage().convertToFormat(QImage::Format_ARGB32), brandIcon);
    }

    void noErrorWasReported()
    {
        for (const QVariantMap &record : test::readSinkRecords(m_sinkPath)) {
            const QString name = record.value("name").toString();
            QVERIFY2(name != QLatin1String("error_app_init") && name != QLatin1String("error_app_async"),
                     qPrintable(QJsonDocument::fromVariant(record).toJson(QJsonDocument::Compact)));
        }
    }
};

VX_TEST_MAIN(TestClientStartup)
#include "tst_client_startup.moc"
