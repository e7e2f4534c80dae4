#include "support/build_files.h"
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/api_answers.h"
#include "api/api_client.h"
#include "account/user_model.h"
#include "api/host_state.h"
#include "app/app_services.h"
#include "app/app_main.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "core/build_settings.h"
#include "core/translation.h"

#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

using namespace vx;
using namespace std::chrono_literals;
using vx::test::SignedInClient;

namespace {

constexpr int kStepTimeoutMs = 30000;
// The hosts give up on a probe soon; a request waits far longer than any step may take.
constexpr auto kHostTimeout = std::chrono::milliseconds(1500);
constexpr int kRequestTimeoutMs = 120000;

} // namespace

// The whole client, in this process, whose saved hosts take every connection and never answer.
// Once no host answered a probe, the start waits for none of its requests: it goes through its
// stages, shows that no host could be reached with the way on, and then hands over, long before
// any request could time out.
class TestClientSilentHost : public QObject
{
    Q_OBJECT

private:
    QTcpServer m_silent;
    QTcpServer m_silentToo;
    QList<QTcpSocket *> m_held;
    QTemporaryDir m_dir;
    std::unique_ptr<AppServices> m_services;

    DialogHost &dialogs() { return m_services->dialogs(); }
    AppRouter &router() { return m_services->router(); }

    QVariantMap topDialog()
    {
        const QVariantList open = dialogs().dialogs();
        return open.isEmpty() ? QVariantMap() : open.last().toMap();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(vx::test::profileSeedProgram()), "build the profile_seed tool first");
        qputenv("VELMORIX_SECURE_BACKEND", "file");
        qputenv("VELMORIX_ANALYTICS_FILE", QFile::encodeName(m_dir.filePath("analytics.jsonl")));
        prepareApplication();

        for (QTcpServer *server : {&m_silent, &m_silentToo}) {
            QVERIFY(server->listen(QHostAddress::LocalHost));
            connect(server, &QTcpServer::newConnection, this, [this, server] {
                while (QTcpSocket *socket = server->nextPendingConnection())
                    m_held << socket;
            });
        }
        const QString silentUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_silent.serverPort());
        const QString silentTooUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_silentToo.serverPort());

        // Nothing but the silent host is ever asked, and every wait is short.
        BuildSettings::overrideValue("hub_builtin_hosts", QJsonArray());
        BuildSettings::overrideValue("hub_channel_hosts", QJsonObject());
        BuildSettings::overrideValue("hub_builtin_needles", QJsonArray());
        for (const char *key : {"ip_details_url", "ip_echo_url", "ip_country_url"})
            BuildSettings::overrideValue(QString::fromLatin1(key), silentUrl);
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), kRequestTimeoutMs);

        QProcess seed;
        seed.start(vx::test::profileSeedProgram(), {"--host", silentUrl, "--host", silentTooUrl});
        QVERIFY(seed.waitForFinished(30000));
        QCOMPARE(seed.exitCode(), 0);
        // A user signed in before, whom this run cannot sign out.
        QVERIFY(vx::test::writeSavedDemoUser());

        AppServices::Options options;
        options.hostTimeouts.probeDefault = kHostTimeout;
        options.hostTimeouts.group = kHostTimeout;
        m_services = startClient(&exitEventLoop, std::move(options));
    }

    void startShowsTheFailureAndHandsOver()
    {
        // The first start asks for the privacy consent once the data load has ended, which waits
        // for no request to the hosts that did not answer.
        QTRY_VERIFY_WITH_TIMEOUT(dialogs().count() > 0, kStepTimeoutMs);
        QVERIFY(!router().startupCompleted());
        QVERIFY(dialogs().confirm(topDialog().value("handle").toInt()));

        // Then the hosts that could not be reached, with the button that goes on.
        QTRY_VERIFY_WITH_TIMEOUT(topDialog().value("options").toMap().value("title").toString()
                                     == m_services->locale().translate(QStringLiteral("host_get_failed_title")),
                                 kStepTimeoutMs);
        const QVariantMap options = topDialog().value("options").toMap();
        // The hosts' silence ended at their time-out, as the client tells it.
        QCOMPARE(options.value("lines").toStringList(),
                 QStringList{m_services->locale().translate(QString::fromLatin1(errorDeadline))});
        QVERIFY(!options.value("dismissLabel").toString().isEmpty());
        QVERIFY(!m_held.isEmpty());
        QVERIFY(!router().startupCompleted());

        QVERIFY(dialogs().confirm(topDialog().value("handle").toInt()));
        QTRY_VERIFY_WITH_TIMEOUT(router().startupCompleted(), kStepTimeoutMs);
        QTRY_COMPARE(router().currentLocation(), QStringLiteral("/"));
    }

    // Signing out revokes the session on the backend, which no host answered for: the side
    // menu's sign-out says so and the user stays signed in.
    void signOutWithoutAHostSaysItNeedsTheServer()
    {
        QVERIFY(!m_services->hosts().hostChosen());
        QTRY_VERIFY_WITH_TIMEOUT(m_services->user().isAccountValid(), kStepTimeoutMs);
        while (dialogs().count() > 0)
            QVERIFY(dialogs().confirm(topDialog().value("handle").toInt()));
        QVERIFY(SignedInClient::openFromMenu(router(), QStringLiteral("signEntry")));
        QTRY_VERIFY_WITH_TIMEOUT(dialogs().count() == 1, kStepTimeoutMs);
        const QVariantMap options = topDialog().value("options").toMap();
        QCOMPARE(options.value("title").toString(), m_services->locale().translate(QStringLiteral("logout")));
        QCOMPARE(options.value("lines").toStringList(),
                 QStringList{m_services->locale().translate(QStringLiteral("logout_needs_server"))});
        QVERIFY(m_services->user().isAccountValid());
    }
};

VX_TEST_MAIN(TestClientSilentHost)
#include "tst_client_silent_host.moc"
