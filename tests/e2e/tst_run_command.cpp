// The run command's set-up, end to end: the same script functions scripts/run.sh calls start the
// backend stand-in with its development seed, serve its nodes' status probes over TLS with a
// certificate authority made at run time and write the settings file that lets the node probe
// trust it. The real client runs offscreen in this process on that environment alone (no
// certificate is handed to it) as a newcomer: agrees to the privacy policy, picks a free region on
// the nodes page, signs in with the seed's free account when the connect button asks for one,
// and connects on the simulated tunnel.
#include "support/build_files.h"
#include "support/signed_in_client.h"
#include "support/standin_process.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "app/app_main.h"
#include "ui/app_router.h"
#include "app/app_services.h"
#include "config/config_loader.h"
#include "ui/dialog_host.h"
#include "core/build_settings.h"
#include "core/remote_config.h"
#include "core/telemetry.h"
#include "core/translation.h"
#include "vpn/node_probe.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

using namespace vx;
using vx::test::SignedInClient;
using vx::test::StandinProcess;

namespace {

constexpr int kStepTimeoutMs = 30000;
constexpr int kSetUpTimeoutMs = 60000;

// Runs start_run_backend of scripts/standin_env.sh in a shell of its own, which keeps the
// stand-in up until its input closes; the environment the functions export is read back from
// the file the shell writes.
class RunBackend
{
public:
    ~RunBackend() { stop(); }

    // An error text, empty once the stand-in serves.
    QString start(const QString &folder)
    {
        static const QString script = QStringLiteral(R"(set -euo pipefail
source scripts/standin_env.sh
trap stop_standin EXIT
start_run_backend "$1" >&2
env -0 >"$1/run-environment"
echo ready
read -r _ || true
)");
        m_given = QProcessEnvironment::systemEnvironment();
        m_given.insert(QStringLiteral("BUILD_DIR"), QStringLiteral(VX_BINARY_DIR));
        m_folder = folder;
        m_shell.setProcessEnvironment(m_given);
        m_shell.setWorkingDirectory(QStringLiteral(VX_SOURCE_DIR));
        m_shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("run-backend"), folder});
        QDeadlineTimer deadline(kSetUpTimeoutMs);
        while (!m_shell.canReadLine()) {
            if (deadline.hasExpired() || !m_shell.waitForReadyRead(int(deadline.remainingTime())))
                return QStringLiteral("the run set-up did not finish: ")
                       + QString::fromLocal8Bit(m_shell.readAllStandardError());
        }
        if (m_shell.readLine().trimmed() != "ready")
            return QStringLiteral("the run set-up said something else than ready");
        return {};
    }

    // The variables the set-up exported or changed.
    QList<std::pair<QString, QString>> exported() const
    {
        static const QStringList shellOwn = {QStringLiteral("_"), QStringLiteral("PWD"), QStringLiteral("OLDPWD"),
                                             QStringLiteral("SHLVL")};
        QList<std::pair<QString, QString>> changes;
        for (const QByteArray &entry : test::fileBytes(m_folder + QStringLiteral("/run-environment")).split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            if (equals <= 0)
                continue;
            const QString name = QString::fromLocal8Bit(entry.left(equals));
            const QString value = QString::fromLocal8Bit(entry.mid(equals + 1));
            if (!shellOwn.contains(name) && (!m_given.contains(name) || m_given.value(name) != value))
                changes.append({name, value});
        }
        return changes;
    }

    void stop()
    {
        if (m_shell.state() == QProcess::NotRunning)
            return;
        // The shell's exit stops the stand-in.
        m_shell.closeWriteChannel();
        if (!m_shell.waitForFinished(10000)) {
            m_shell.terminate();
            m_shell.waitForFinished(10000);
        }
    }

private:
    QProcess m_shell;
    QProcessEnvironment m_given;
    QString m_folder;
};

// The tunnel as the node probe sees it while it is down.
class DownTunnel final : public ProbeTunnel
{
public:
    bool tunneled() const override { return false; }
    QCoro::Task<> pushNodeServer(NodePtr) override { co_return; }
};

// The name and password of the seed's first free account.
std::pair<QString, QString> seedFreeAccount()
{
    const QJsonObject seed = QJsonDocument::fromJson(test::fileBytes(StandinProcess::seedPath())).object();
    for (const QJsonValue &user : seed.value(QStringLiteral("users")).toArray()) {
        if (user[QStringLiteral("type")].toString() == QLatin1String("free"))
            return {user[QStringLiteral("email")].toString(), user[QStringLiteral("password")].toString()};
    }
    return {};
}

QQuickItem *item(const char *objectName)
{
    return SignedInClient::findItem(QString::fromLatin1(objectName));
}

// The first region tile of the visible region list.
QQuickItem *firstRegionTile()
{
    QQuickItem *list = item("regionList");
    QQuickItem *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
    for (QQuickItem *child : content ? content->childItems() : QList<QQuickItem *>{})
        if (child->objectName() == QLatin1String("regionTile") && child->isVisible())
            return child;
    return nullptr;
}

// The first visible text input below the item, in the order of the item tree.
QQuickItem *firstTextInput(QQuickItem *root)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->inherits("QQuickTextInput"))
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = firstTextInput(child))
            return found;
    return nullptr;
}

} // namespace

class TestRunCommand : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    RunBackend m_backend;
    std::unique_ptr<AppServices> m_services;

    AppRouter &router() { return m_services->router(); }
    NodeService &nodes() { return m_services->nodes(); }
    DialogHost &dialogs() { return m_services->dialogs(); }
    QString topRoute() { return router().stack().last().page.name; }
    QString translated(const char *key) { return m_services->locale().translate(QString::fromLatin1(key)); }
    QString topDialogTitle()
    {
        return dialogs().count() == 0
                   ? QString()
                   : dialogs().dialogs().last().toMap().value("options").toMap().value("title").toString();
    }
    QString statusText()
    {
        QQuickItem *status = item("statusLine");
        return status ? status->property("text").toString() : QString();
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        for (const char *program : {"tools/backend_standin/backend_standin", "tools/profile_seed/profile_seed"})
            QVERIFY2(QFile::exists(test::builtFile(program)), program);
        const QString error = m_backend.start(m_dir.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const auto exported = m_backend.exported();
        QVERIFY(!exported.isEmpty());
        for (const auto &[name, value] : exported)
            qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
        BuildSettings::reload();

        prepareApplication();
        m_services = startClient();
        // A newcomer: the privacy policy first.
        QTRY_VERIFY_WITH_TIMEOUT(item("confirmButton"), kSetUpTimeoutMs);
        QCOMPARE(topDialogTitle(), translated("privacy_policy_title"));
        QVERIFY(SignedInClient::click(item("confirmButton")));
        QTRY_VERIFY_WITH_TIMEOUT(router().startupCompleted(), kSetUpTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(item("connectButton"), kSetUpTimeoutMs);
        QVERIFY(!m_services->user().hasUser());
        QTRY_VERIFY_WITH_TIMEOUT(!nodes().enabledNodes().value("free").isEmpty(), kStepTimeoutMs);
    }

    void cleanupTestCase()
    {
        if (m_services)
            m_services->detachRootView();
        m_services.reset();
        m_backend.stop();
    }

    // The served nodes carry a certificate only the run's CA vouches for, for their own names.
    void probeTrustsTheRunCaOnly_data()
    {
        QTest::addColumn<bool>("runCa");
        QTest::addColumn<QString>("host"); // empty: the node's own
        QTest::addColumn<bool>("answered");
        QTest::newRow("the settings' CA") << true << QString() << true;
        QTest::newRow("the system's certificates alone") << false << QString() << false;
        QTest::newRow("a name the certificate does not carry") << true << QString("other.standin.local") << false;
    }
    void probeTrustsTheRunCaOnly()
    {
        QFETCH(bool, runCa);
        QFETCH(QString, host);
        QFETCH(bool, answered);
        const RegionNodes freeNodes = nodes().enabledNodes().value("free");
        const auto node = std::make_shared<Node>(*freeNodes.nodes(freeNodes.regions().first()).first());
        if (!host.isEmpty())
            node->host = host;
        DownTunnel tunnel;
        Telemetry telemetry;
        NodeProbeSettings settings;
        if (runCa)
            settings.extraCaCertificates = configuredNodeProbeCaCertificates();
        NodeProbe probe(tunnel, telemetry, settings);

        const std::optional<NodeProbeResult> result = test::runTaskFor(probe.testNode(node), kStepTimeoutMs);

        QVERIFY(result);
        QCOMPARE(result->succeeded(), answered);
        if (!answered)
            QVERIFY2(result->error.startsWith("TLS handshake failed"), qPrintable(result->error));
    }

    // The development seed alone opens every journey: coupons and payment methods at checkout,
    // the daily check-in, notifications to plan.
    void seedOpensEveryJourney()
    {
        QVERIFY(couponEnabled(m_services->config().values()));
        QCOMPARE(m_services->config().values().value("payment_methods").split(QLatin1Char('|')).size(), 3);
        QVERIFY(isTruthy(m_services->config().values().value("checkin_status")));
        const QJsonArray notifications = QJsonDocument::fromJson(m_services->config().values().value("notification_list").toUtf8()).array();
        QCOMPARE(notifications.size(), 2);
        for (const QJsonValue &notification : notifications)
            QVERIFY(!notification[QStringLiteral("title")].toString().isEmpty());
    }

    void newcomerPicksARegionAndConnects()
    {
        // The region panel opens the nodes page on its free tab.
        QVERIFY(SignedInClient::click(item("regionPanelButton")));
        QTRY_COMPARE(topRoute(), QString("nodes"));
        QTRY_VERIFY_WITH_TIMEOUT(firstRegionTile(), kStepTimeoutMs);
        const QString title = firstRegionTile()->property("title").toString();
        QVERIFY(SignedInClient::click(firstRegionTile()));

        // Its node answered the probe: selected, and back home with the region in the panel.
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), QString("home"), kStepTimeoutMs);
        QVERIFY(nodes().selection());
        QCOMPARE(nodes().selection()->type, QString("free"));
        QTRY_VERIFY(item("regionTitle"));
        QTRY_COMPARE(item("regionTitle")->property("text").toString(), title);
        QCOMPARE(dialogs().count(), 0);

        // Connecting needs an account: the newcomer signs in with the seed's free one.
        QVERIFY(SignedInClient::click(item("connectButton")));
        QTRY_COMPARE_WITH_TIMEOUT(topDialogTitle(), translated("account_required_title"), kStepTimeoutMs);
        QTRY_VERIFY(item("shareButton"));
        QVERIFY(SignedInClient::click(item("shareButton")));
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), QString("login"), kStepTimeoutMs);
        const auto [name, password] = seedFreeAccount();
        QVERIFY(!name.isEmpty());
        QQuickWindow *window = SignedInClient::window();
        // Into the first field; Return moves on to the password, then submits.
        QTRY_VERIFY(firstTextInput(window->contentItem()));
        QVERIFY(SignedInClient::click(firstTextInput(window->contentItem())));
        QTRY_VERIFY(window->activeFocusItem() && window->activeFocusItem()->inherits("QQuickTextInput"));
        SignedInClient::typeText(name);
        QTest::keyClick(window, Qt::Key_Return);
        SignedInClient::typeText(password);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), QString("home"), kStepTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_services->user().isAccountValid(), kStepTimeoutMs);
        QVERIFY(nodes().selection());
        QCOMPARE(nodes().selection()->type, QString("free"));

        QTRY_VERIFY(item("connectButton"));
        QVERIFY(SignedInClient::click(item("connectButton")));
        // Once connected the top-sites sheet opens over home; the user goes back to read the status.
        QTRY_VERIFY_WITH_TIMEOUT(topRoute() == QLatin1String("topSites") || statusText() == translated("connected"),
                                 kStepTimeoutMs);
        if (topRoute() == QLatin1String("topSites"))
            QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), translated("connected"), kStepTimeoutMs);
        QVERIFY(m_services->vpn().tunneled());
        QCOMPARE(dialogs().count(), 0);
        QCOMPARE(item("regionTitle")->property("text").toString(), title);
    }
};

VX_TEST_MAIN(TestRunCommand)
#include "tst_run_command.moc"
