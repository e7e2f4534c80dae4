#include "support/build_files.h"
#include "support/standin_process.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "platform/single_instance.h"

#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

using vx::test::StandinProcess;

namespace {

constexpr int kStartTimeoutMs = 60000;

ino_t inodeOf(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Two real launches of the client on one profile: the second hands its link to the first and
// ends with status 0, leaving the first one's files alone; the first opens the link. A killed
// client keeps no later one out.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    StandinProcess m_standin;
    QProcessEnvironment m_environment;
    QProcess m_first;
    QTemporaryDir m_dir;
    QString m_logPath;
    QString m_sinkPath;

    bool sinkHas(const QString &kind, const QString &key, const QString &value) const
    {
        for (const QVariantMap &record : vx::test::readSinkRecords(m_sinkPath))
            if (record.value("kind").toString() == kind && record.value(key).toString() == value)
                return true;
        return false;
    }

    qsizetype sinkCount(const QString &kind, const QString &key, const QString &value) const
    {
        qsizetype count = 0;
        for (const QVariantMap &record : vx::test::readSinkRecords(m_sinkPath))
            if (record.value("kind").toString() == kind && record.value(key).toString() == value)
                ++count;
        return count;
    }

    bool requested(const QString &path) const
    {
        for (const QJsonObject &entry : m_standin.logEntries())
            if (entry.value("path").toString() == path)
                return true;
        return false;
    }

    // A later launch with the arguments: it must end by itself, at once and with status 0.
    void launchAgain(const QStringList &arguments)
    {
        QProcess second;
        second.setProcessEnvironment(m_environment);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(vx::test::clientProgram(), arguments);
        QVERIFY(second.waitForStarted(30000));
        QVERIFY2(second.waitForFinished(30000), "the second launch kept running");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }

private Q_SLOTS:
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_standin.verifyNothingUnexpected(); }

    void initTestCase()
    {
        QVERIFY(QFile::exists(vx::test::clientProgram()));
        QVERIFY(m_standin.start());

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("VELMORIX_SECURE_BACKEND", "file");
        m_environment.insert("VELMORIX_TUNNEL", "simulated");
        m_sinkPath = m_dir.filePath("analytics.jsonl");
        m_environment.insert("VELMORIX_ANALYTICS_FILE", m_sinkPath);
        QVERIFY(vx::test::pointSettingsAtStandin(m_environment, m_dir.filePath("settings.json"), m_standin.baseUrl()));

        QProcess seed;
        seed.setProcessEnvironment(m_environment);
        seed.start(vx::test::profileSeedProgram(), {"--host", m_standin.baseUrl(), "--privacy-agreed"});
        QVERIFY(seed.waitForFinished(30000));
        QCOMPARE(seed.exitCode(), 0);

        m_logPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                    + QStringLiteral("/velmorix/velmorix/logs.txt");
        m_first.setProcessEnvironment(m_environment);
        m_first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_first.start(vx::test::clientProgram());
        QVERIFY(m_first.waitForStarted(30000));
        // Home: the node list was asked for and the start-up handed over to the router.
        QTRY_VERIFY_WITH_TIMEOUT(requested("/api/v3/node/get"), kStartTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(sinkHas("screen_view", "screen", "home"), kStartTimeoutMs);
    }

    void cleanupTestCase()
    {
        if (m_first.state() != QProcess::NotRunning) {
            m_first.kill();
            m_first.waitForFinished(10000);
        }
    }

    // The link goes to the first client, whose log the second launch neither truncates nor rewrites.
    void handsOverItsLink()
    {
        const QByteArray logBefore = readAll(m_logPath);
        QVERIFY(logBefore.contains("r()e"));
        const ino_t logInode = inodeOf(m_logPath);
        QVERIFY(logInode != 0);

        launchAgain({QStringLiteral("velmorix://open/nodes?type=vip")});

        QTRY_VERIFY_WITH_TIMEOUT(sinkHas("screen_view", "screen", "nodes"), 20000);
        QCOMPARE(m_first.state(), QProcess::Running);
        QVERIFY(readAll(m_logPath).startsWith(logBefore));
        QCOMPARE(inodeOf(m_logPath), logInode);
    }

    // A pushed word runs in the first client.
    void handsOverPushedWords()
    {
        QVERIFY(!sinkHas("event", "name", "show_all_notices"));
        launchAgain({QStringLiteral("--push"), QStringLiteral("notice")});
        QTRY_VERIFY_WITH_TIMEOUT(sinkHas("event", "name", "show_all_notices"), 20000);
        QCOMPARE(m_first.state(), QProcess::Running);
    }

    // A client killed on its profile leaves its socket behind; the next launch starts all the
    // same, reaches home and takes the links of later launches.
    void aKilledClientDoesNotBlockTheNextStart()
    {
        const QString socket = vx::SingleInstance::serverNameFor(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/velmorix/velmorix"));
        QVERIFY2(QFileInfo::exists(socket), qPrintable(socket));
        m_first.kill();
        QVERIFY(m_first.waitForFinished(10000));
        QVERIFY(QFileInfo::exists(socket));

        const qsizetype homes = sinkCount("screen_view", "screen", "home");
        const qsizetype nodes = sinkCount("screen_view", "screen", "nodes");
        m_first.start(vx::test::clientProgram());
        QVERIFY(m_first.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(sinkCount("screen_view", "screen", "home") > homes, kStartTimeoutMs);
        QCOMPARE(m_first.state(), QProcess::Running);

        launchAgain({QStringLiteral("velmorix://open/nodes?type=vip")});
        QTRY_VERIFY_WITH_TIMEOUT(sinkCount("screen_view", "screen", "nodes") > nodes, 20000);
        QCOMPARE(m_first.state(), QProcess::Running);
    }
};

VX_TEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
