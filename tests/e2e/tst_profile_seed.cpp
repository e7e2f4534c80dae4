/*
 * Runs the profile_seed program as a separate process, then reads the secure store and the
 * preferences file through the client's own storage classes to see what it left there. The setup
 * fixes the storage backend and the application name before the store is made, and both places are
 * emptied before every data row, so no row sees another's values. Accepted arguments must give
 * exit code 0 and matching stored values; refused ones must give 2 and leave nothing behind.
 */
#include "support/build_files.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "app/app_main.h"
#include "screens/startup/startup_completion.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <QJsonArray>
#include <QProcess>

using namespace vx;

namespace {

// Returns -1 when the tool does not start, crashes or runs past 30 seconds, so none of these
// passes for the 0 or 2 the tests expect.
int runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(vx::test::profileSeedProgram(), arguments);
    if (!tool.waitForFinished(30000))
        return -1;
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// A read without a result becomes JSON null, whose toArray() is empty and so never equals a list
// of expected hosts.
QJsonValue savedHostList(SecureValues &secure)
{
    return test::runTaskFor(secure.readJson(QStringLiteral("hostList"))).value_or(QJsonValue());
}

} // namespace

// The profile tool writes what the client reads at start, where the client reads it.
class TestProfileSeed : public QObject
{
    Q_OBJECT

    std::unique_ptr<SecureStore> m_secure;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(vx::test::profileSeedProgram()), "build the profile_seed tool first");
        // Set in this process's environment, which the tool inherits when runTool starts it.
        qputenv("VELMORIX_SECURE_BACKEND", "file");
        nameApplication();
        // Made after the application is named: the store's files are where the tool writes them.
        m_secure = std::make_unique<SecureStore>(&createPlatformSecureStorage);
    }

    void init()
    {
        QVERIFY(test::runTaskFor(m_secure->remove(QStringLiteral("hostList"))).value_or(false));
        QFile::remove(openPlatformPreferences()->fileName());
    }

    void writesTheHostListAndTheConsent_data()
    {
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<bool>("consent");
        QTest::newRow("one host, new user") << QStringList{"http://127.0.0.1:8080"} << false;
        QTest::newRow("two hosts, returning user") << QStringList{"http://127.0.0.1:8080", "https://[::1]:8443"} << true;
    }

    void writesTheHostListAndTheConsent()
    {
        QFETCH(QStringList, hosts);
        QFETCH(bool, consent);
        QStringList arguments;
        // Two hosts give "--host A --host B"; the saved array is compared in that same order.
        for (const QString &host : hosts)
            arguments << "--host" << host;
        if (consent)
            arguments << "--privacy-agreed";
        QCOMPARE(runTool(arguments), 0);

        QJsonArray expected;
        for (const QString &host : hosts)
            expected.append(host);
        QCOMPARE(savedHostList(*m_secure).toArray(), expected);
        const PreferenceStore store(openPlatformPreferences());
        const std::optional<bool> agreed = store.get(pref::privacyPolicyAgreed);
        // An unset consent counts as false, so the new user's row does not require the key to be
        // written.
        QCOMPARE(agreed.value_or(false), consent);
    }

    void refusesWhatIsNoHost_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no host") << QStringList{"--privacy-agreed"};
        QTest::newRow("no scheme") << QStringList{"--host", "127.0.0.1:8080"};
        QTest::newRow("file URL") << QStringList{"--host", "file:///etc/passwd"};
        QTest::newRow("no host name") << QStringList{"--host", "http://"};
    }

    void refusesWhatIsNoHost()
    {
        QFETCH(QStringList, arguments);
        QCOMPARE(runTool(arguments), 2);
        QCOMPARE(savedHostList(*m_secure), QJsonValue(QJsonValue::Null));
        // Holds for the "no host" row too: consent given without a host must not be saved.
        QVERIFY(!QFile::exists(openPlatformPreferences()->fileName()));
    }
};

VX_TEST_MAIN(TestProfileSeed)
#include "tst_profile_seed.moc"
