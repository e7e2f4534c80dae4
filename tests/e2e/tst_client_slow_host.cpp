#include "support/build_files.h"
#include "support/standin_process.h"
#include "support/test_main.h"

#include "api/host_state.h"
#include "app/app_main.h"
#include "app/app_services.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "core/build_settings.h"

#include <QJsonArray>
#include <QProcess>

using namespace vx;
using vx::test::StandinProcess;

namespace {

constexpr int kStartTimeoutMs = 60000;
// The bounds scaled down: every answer of the saved host begins three idle bounds after its
// request, as a host a long way off does (one answering after 12 s against the 10 s bound).
constexpr int kIdleBoundMs = 300;
constexpr int kRoundTripMs = 3 * kIdleBoundMs;

} // namespace

// The whole client, in this process, whose saved host answers every request late. The idle bound
// counts silence within an answer that has begun; the wait for an answer to begin is the
// request's own bound (the ping's 30 s while no host is chosen). So the host is chosen and the
// start reaches home.
class TestClientSlowHost : public QObject
{
    Q_OBJECT

private:
    StandinProcess m_standin;
    QTemporaryDir m_dir;
    std::unique_ptr<AppServices> m_services;

    AppRouter &router() { return m_services->router(); }

private Q_SLOTS:
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_standin.verifyNothingUnexpected(); }

    void initTestCase()
    {
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
        QVERIFY2(QFile::exists(vx::test::profileSeedProgram()), "build the profile_seed tool first");
        vx::test::prepareInProcessClient(m_dir.filePath("analytics.jsonl"));

        QVERIFY(m_standin.start({QStringLiteral("--round-trip-ms"), QString::number(kRoundTripMs)}));
        // Nothing but the stand-in is ever asked.
        vx::test::askOnlyStandin(m_standin.baseUrl());
        BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::answerIdleTimeoutKey), kIdleBoundMs);

        QProcess seed;
        seed.start(vx::test::profileSeedProgram(), {"--host", m_standin.baseUrl(), "--privacy-agreed"});
        QVERIFY(seed.waitForFinished(30000));
        QCOMPARE(seed.exitCode(), 0);

        m_services = startClient(&exitEventLoop);
    }

    void theLateHostIsChosenAndTheStartReachesHome()
    {
        QTRY_VERIFY_WITH_TIMEOUT(router().startupCompleted(), kStartTimeoutMs);
        QTRY_COMPARE(router().currentLocation(), QStringLiteral("/"));
        QCOMPARE(m_services->hosts().chosenHost(), m_standin.baseUrl());
        QVERIFY(m_services->hosts().hostChosen());
        // No failure on the way: neither the hosts' nor the data's.
        QCOMPARE(m_services->dialogs().count(), 0);
        QVERIFY(m_standin.requestCount(QStringLiteral("/api/v3/ping")) >= 1);
    }

    void cleanupTestCase()
    {
        m_services.reset();
        m_standin.stop();
    }
};

VX_TEST_MAIN(TestClientSlowHost)
#include "tst_client_slow_host.moc"
