#include "support/build_files.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/api_client.h"
#include "api/host_state.h"
#include "app/app_main.h"
#include "app/app_router.h"
#include "app/dialog_host.h"
#include "core/build_settings.h"
#include "core/translation.h"

#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

using namespace vx;
using namespace std::chrono_literals;

namespace {

constexpr int kStepTimeoutMs = 30000;

} // namespace

// The whole client, in this process, whose only saved host takes every connection and never
// answers. Every request ends in a time-out, so the start does not stall: it goes through its
// stages, shows that no host could be reached with the way on, and then hands over.
class TestClientSilentHost : public QObject
{
    Q_OBJECT

private:
    QTcpServer m_silent;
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

        QVERIFY(m_silent.listen(QHostAddress::LocalHost));
        connect(&m_silent, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_silent.nextPendingConnection())
                m_held << socket;
        });
        const QString silentUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_silent.serverPort());

        // Nothing but the silent host is ever asked, and every wait is short.
        BuildSettings::overrideValue("hub_builtin_hosts", QJsonArray());
        BuildSettings::overrideValue("hub_channel_hosts", QJsonObject());
        BuildSettings::overrideValue("hub_builtin_needles", QJsonArray());
        for (const char *key : {"ip_details_url", "ip_echo_url", "ip_country_url"})
            BuildSettings::overrideValue(QString::fromLatin1(key), silentUrl);
        BuildSettings::overrideValue(QString::fromLatin1(kSettingRequestTimeout), 1500);

        QProcess seed;
        seed.start(vx::test::profileSeedProgram(), {"--host", silentUrl});
        QVERIFY(seed.waitForFinished(30000));
        QCOMPARE(seed.exitCode(), 0);

        AppServices::Options options;
        options.hostTimeouts.probeDefault = 1500ms;
        options.hostTimeouts.group = 1500ms;
        m_services = startClient(&exitEventLoop, std::move(options));
    }

    void startShowsTheFailureAndHandsOver()
    {
        // The first start asks for the privacy consent once the data load has ended.
        QTRY_VERIFY_WITH_TIMEOUT(dialogs().count() > 0, kStepTimeoutMs);
        QVERIFY(!router().startupCompleted());
        QVERIFY(dialogs().confirm(topDialog().value("handle").toInt()));

        // Then the hosts that could not be reached, with the button that goes on.
        QTRY_VERIFY_WITH_TIMEOUT(topDialog().value("options").toMap().value("title").toString()
                                     == m_services->locale().translate(QStringLiteral("host_get_failed_title")),
                                 kStepTimeoutMs);
        const QVariantMap options = topDialog().value("options").toMap();
        QVERIFY(!options.value("lines").toStringList().isEmpty());
        QVERIFY(!options.value("dismissLabel").toString().isEmpty());
        QVERIFY(!m_held.isEmpty());
        QVERIFY(!router().startupCompleted());

        QVERIFY(dialogs().confirm(topDialog().value("handle").toInt()));
        QTRY_VERIFY_WITH_TIMEOUT(router().startupCompleted(), kStepTimeoutMs);
        QTRY_COMPARE(router().currentLocation(), QStringLiteral("/"));
    }
};

VX_TEST_MAIN(TestClientSilentHost)
#include "tst_client_silent_host.moc"
