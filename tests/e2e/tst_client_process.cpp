#include "support/build_files.h"
#include "support/standin_process.h"
#include "support/test_main.h"

#include "core/logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

using vx::test::StandinProcess;
using vx::test::builtFile;
using vx::test::clientProgram;
using vx::test::profileSeedProgram;

namespace {

constexpr int kStartTimeoutMs = 60000;

QString logText(const QString &path)
{
    return QString::fromUtf8(vx::test::fileBytes(path));
}

} // namespace

// The client's own executable, as a returning user starts it (consent stored, saved host list
// pointing at the stand-in), offscreen with its folders in a temporary directory and the build
// settings given in a file: the way the run command and the start-up benchmark start it.
class TestClientProcess : public QObject
{
    Q_OBJECT

private:
    StandinProcess m_standin;
    QProcess m_client;
    QTemporaryDir m_dir;
    QString m_logPath;

    bool requested(const QString &path) const
    {
        for (const QJsonObject &entry : m_standin.logEntries()) {
            if (entry.value("path").toString() == path)
                return true;
        }
        return false;
    }

private Q_SLOTS:
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_standin.verifyNothingUnexpected(); }

    void initTestCase()
    {
        for (const char *program : {"src/velmorix", "tools/profile_seed/profile_seed"})
            QVERIFY2(QFile::exists(builtFile(program)), program);
        QVERIFY(m_standin.start());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORIX_SECURE_BACKEND", "file");
        environment.insert("VELMORIX_TUNNEL", "simulated");
        QVERIFY(vx::test::pointSettingsAtStandin(environment, m_dir.filePath("settings.json"), m_standin.baseUrl()));

        QProcess seed;
        seed.setProcessEnvironment(environment);
        seed.start(profileSeedProgram(), {"--host", m_standin.baseUrl(), "--privacy-agreed"});
        QVERIFY(seed.waitForFinished(30000));
        QCOMPARE(seed.exitCode(), 0);

        m_logPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                    + QStringLiteral("/velmorix/velmorix/logs.txt");
        m_client.setProcessEnvironment(environment);
        m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_client.start(clientProgram());
        QVERIFY(m_client.waitForStarted(30000));
    }

    void cleanupTestCase()
    {
        if (m_client.state() != QProcess::NotRunning) {
            m_client.kill();
            m_client.waitForFinished(10000);
        }
    }

    // With the consent stored there is no dialog: the start runs straight through to home.
    void returningUserReachesHome()
    {
        QTRY_VERIFY_WITH_TIMEOUT(requested("/api/v3/node/get"), kStartTimeoutMs);
        QCOMPARE(m_client.state(), QProcess::Running);
        if (vx::isDebugBuild()) {
            // The line the start-up benchmark takes as the arrival at home.
            QTRY_VERIFY_WITH_TIMEOUT(logText(m_logPath).contains("Go to screen /"), kStartTimeoutMs);
            QVERIFY(logText(m_logPath).contains("Go to next screen"));
            QVERIFY(!logText(m_logPath).contains("Display privacy policy"));
        }
        const QString log = logText(m_logPath);
        QVERIFY2(log.contains("r()e"), qPrintable(m_logPath));
        QVERIFY(log.contains("[tunnel] using the simulated tunnel, as asked"));
        for (const QJsonObject &entry : m_standin.logEntries()) {
            const QString path = entry.value("path").toString();
            QVERIFY2(!entry.value("route").toString().isEmpty(), qPrintable("unknown path " + path));
            if (entry.value("signature_required").toBool())
                QVERIFY2(entry.value("signature_valid").toBool(), qPrintable("bad signature on " + path));
        }
    }

    void stopsOnTermination()
    {
        m_client.terminate();
        QVERIFY(m_client.waitForFinished(30000));
    }
};

VX_TEST_MAIN(TestClientProcess)
#include "tst_client_process.moc"
