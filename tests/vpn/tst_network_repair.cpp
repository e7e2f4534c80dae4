#include "support/host_selection_rig.h"
#include "support/loopback.h"
#include "support/stepped_timers.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/tls_test_server.h"
#include "support/tunnel_rig.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "platform/analytics_backend.h"
#include "platform/analytics_sink.h"
#include "vpn/network_repair.h"

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {

// The API layer's probe of the chosen host, with a discovery that stays on loopback: it
// chooses the host the test names, or none.
class LoopbackHosts final : public HostSelectionAccess
{
public:
    explicit LoopbackHosts(HostSelectionRig &rig)
        : HostSelectionAccess(rig.selection, rig.discovery), m_state(rig.hosts())
    {
    }

    int probes = 0;
    int discoveries = 0;
    QString discovered; // chosen by the discovery; empty: nothing found

    QCoro::Task<QVariantMap> probeHost(QString host) override
    {
        ++probes;
        co_return co_await HostSelectionAccess::probeHost(host);
    }

    QCoro::Task<> discoverHosts(std::function<void()> onChosen) override
    {
        ++discoveries;
        if (!discovered.isEmpty()) {
            m_state.setChosenHost(discovered, true);
            onChosen();
        }
        co_return;
    }

private:
    HostState &m_state;
};

// A dialog stack: handles in opening order; closing one closes that one only.
class RecordingRepairUi final : public RepairUi
{
public:
    bool answer = true;
    int prompts = 0;
    QList<int> open;
    QStringList shown;
    int nextHandle = 1;

    QCoro::Task<bool> askToRepair() override
    {
        ++prompts;
        co_return answer;
    }
    int showBusy() override
    {
        open << nextHandle;
        shown << QStringLiteral("busy");
        return nextHandle++;
    }
    void closeBusy(int handle) override
    {
        if (open.removeOne(handle))
            shown << QStringLiteral("closed busy");
    }
    void showRepaired() override
    {
        open << nextHandle++;
        shown << QStringLiteral("repaired");
    }
};

QCoro::Task<> repairOnce(NetworkRepair *repair, std::function<bool()> isMounted)
{
    co_await repair->repairNetwork(std::move(isMounted));
}

// The same, for a run the test starts and steps through: true once it ended.
QCoro::Task<bool> repairToEnd(NetworkRepair *repair)
{
    co_await repair->repairNetwork();
    co_return true;
}

QCoro::Task<> offerOnce(NetworkRepair *repair)
{
    co_await repair->offerRepair();
}

} // namespace

// The repair against API hosts on loopback (answering, refusing, silent, with a certificate
// nobody trusts) and the simulated tunnel.
class TestNetworkRepair : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_logs.reset(new QTemporaryDir);
        createLoggers(m_logs->path());
        QVERIFY2(m_host.certificatesReady(), qPrintable(m_host.certificateError()));
        QVERIFY(m_host.start());
        QVERIFY(m_untrusted.start());
        QVERIFY(m_silent.start());
        m_silent.setHandler([](const RecordedRequest &) { return HttpReply::noAnswer(); });
        m_sinkPath = m_logs->filePath(QStringLiteral("sink.jsonl"));
    }

    void init()
    {
        resetTunnelServices();
        m_hostRig.hosts().reset();
        m_hostRig.hosts().timeouts().probeDefault = kProbeBound;
        m_host.setHandler([](const RecordedRequest &) { return HttpReply::json(R"({"status":"ok","mark":1})"); });
        m_host.clear();
        m_silent.clear();
        m_rig = std::make_unique<TunnelRig>();
        m_rig->analytics.backend.setSink(std::make_unique<JsonLinesAnalyticsSink>(m_sinkPath));
        m_hosts = std::make_unique<LoopbackHosts>(m_hostRig);
        m_ui = RecordingRepairUi{};
        NetworkRepair::Options options;
        options.attempts = kAttempts;
        options.gap = kGap;
        m_repair = std::make_unique<NetworkRepair>(*m_rig->ctl, *m_hosts, m_ui, m_rig->analytics.service, *m_timers,
                                                   options);
    }

    void cleanup()
    {
        m_repair.reset();
        m_rig.reset();
        m_hostRig.hosts().timeouts() = HostTimeouts{};
    }

    // Only an answer of the host counts as repaired; no connection, a time-out and a failed
    // TLS handshake do not.
    void theHostDecides_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("repaired");
        QTest::newRow("answers") << "answers" << true;
        QTest::newRow("answers with an error status") << "error status" << true;
        QTest::newRow("refuses the connection") << "closed" << false;
        QTest::newRow("never answers") << "silent" << false;
        QTest::newRow("a certificate nobody trusts") << "untrusted" << false;
    }

    void theHostDecides()
    {
        QFETCH(QString, host);
        QFETCH(bool, repaired);
        if (host == QLatin1String("error status"))
            m_host.setHandler([](const RecordedRequest &) { return HttpReply::json(R"({"error":"busy"})", 500, "Oops"); });
        m_hostRig.hosts().setChosenHost(urlOf(host), true);
        switchOn();
        const int changesBefore = m_rig->changed->count();

        const auto ended = startTask(repairToEnd(m_repair.get()));
        if (!repaired)
            QVERIFY(stepThroughFailedAttempts(kAttempts, host == QLatin1String("silent")));
        QTRY_VERIFY_WITH_TIMEOUT(ended->has_value(), 20000);
        QVERIFY(m_timers->pending().isEmpty());
        QVERIFY(m_rig->settle());
        QCOMPARE(m_rig->ctl->tunneled(), repaired);
        QVERIFY(m_ui.open.isEmpty() == !repaired); // only the success dialog stays
        if (repaired) {
            QCOMPARE(m_ui.shown, QStringList({"busy", "closed busy", "repaired"}));
            QCOMPARE(m_hosts->probes, 1);
            QCOMPARE(m_hosts->discoveries, 0);
            QCOMPARE(m_rig->ctl->internetState(), VpnController::InternetState::Verified);
            const QStringList calls = m_rig->foldedCalls();
            QCOMPARE(calls.first(), QStringLiteral("off"));
            QVERIFY(calls.last().startsWith(QStringLiteral("on ")) || calls.contains("on {dnsMode=hide, tlsMode=0}"));
            for (const char *push : {"set_token", "set_force_routing", "set_hive"})
                QVERIFY2(std::any_of(calls.cbegin(), calls.cend(),
                                     [push](const QString &c) { return c.startsWith(QLatin1String(push)); }),
                         push);
        } else {
            QCOMPARE(m_ui.shown, QStringList({"busy", "closed busy"}));
            QCOMPARE(m_hosts->probes, 3);
            QCOMPARE(m_hosts->discoveries, 1);
            QVERIFY(m_rig->changed->count() > changesBefore); // the tunnel stays off, and that is told
        }
    }

    // The tunnel off from the start and the host answering: one probe, no tunnel command.
    void aRepairWithTheTunnelOffTouchesNoTunnel()
    {
        m_hostRig.hosts().setChosenHost(urlOf("answers"), true);
        QVERIFY(runTask(repairOnce(m_repair.get(), {}), 20000));
        QCOMPARE(m_hosts->probes, 1);
        QVERIFY(m_rig->foldedCalls().isEmpty());
        QCOMPARE(m_ui.shown, QStringList({"busy", "closed busy", "repaired"}));
    }

    // Before any host was confirmed the search runs even after a good attempt; its extra
    // attempt closes nothing that is not the repair's own and shows the success once.
    void theExtraSearchClosesOnlyItsOwnDialog()
    {
        m_hostRig.hosts().setChosenHost(urlOf("answers"), false);
        m_hosts->discovered = urlOf("answers");
        const int other = 100;
        QCoro::Task<> run = repairOnce(m_repair.get(), {});
        // Another page opens a dialog after the first success.
        QTRY_VERIFY(m_ui.shown.contains("repaired"));
        m_ui.open << other;
        QVERIFY(runTask(std::move(run), 20000));
        QCOMPARE(m_hosts->discoveries, 1);
        QCOMPARE(m_hosts->probes, 2);
        QCOMPARE(m_ui.shown, QStringList({"busy", "closed busy", "repaired"}));
        QVERIFY(m_ui.open.contains(other));
    }

    void aSearchThatFindsAHostRepairs()
    {
        m_hostRig.hosts().setChosenHost(urlOf("closed"), true);
        m_hosts->discovered = urlOf("answers");
        const auto ended = startTask(repairToEnd(m_repair.get()));
        QVERIFY(stepThroughFailedAttempts(kAttempts, false));
        QTRY_VERIFY_WITH_TIMEOUT(ended->has_value(), 20000);
        QCOMPARE(m_hosts->probes, 4);
        QCOMPARE(m_ui.shown, QStringList({"busy", "closed busy", "repaired"}));
    }

    // The repair goes with its root during the gap between attempts: the run stops there.
    void aRepairGoneBetweenAttemptsStops()
    {
        m_hostRig.hosts().setChosenHost(urlOf("closed"), true);
        const auto ended = startTask(repairToEnd(m_repair.get()));
        QTRY_COMPARE(m_timers->pending(), QList<std::chrono::milliseconds>{kGap});
        m_repair.reset();
        m_timers->advance(kGap);
        QTRY_VERIFY(ended->has_value());
        QVERIFY(runQueuedCalls());
        QCOMPARE(m_hosts->probes, 1);
        QCOMPARE(m_hosts->discoveries, 0);
        QCOMPARE(m_ui.shown, QStringList{"busy"});
    }

    // The page closed during the run: the attempts stop, no success is shown; the busy dialog,
    // which nothing else could close, goes.
    void aPageThatWentEndsTheRun()
    {
        m_hostRig.hosts().setChosenHost(urlOf("answers"), true);
        switchOn();
        QVERIFY(runTask(repairOnce(m_repair.get(), [] { return false; }), 20000));
        QCOMPARE(m_hosts->probes, 1);
        QCOMPARE(m_ui.shown, QStringList({"busy", "closed busy"}));
        QVERIFY(!m_rig->ctl->tunneled());
    }

    void thePromptDecides_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("confirmed") << true;
        QTest::newRow("closed another way") << false;
    }

    void thePromptDecides()
    {
        QFETCH(bool, answer);
        m_hostRig.hosts().setChosenHost(urlOf("answers"), true);
        m_ui.answer = answer;
        const qsizetype eventsBefore = repairEvents();
        QVERIFY(runTask(offerOnce(m_repair.get())));
        QCOMPARE(m_ui.prompts, 1);
        if (answer) {
            QTRY_VERIFY(m_ui.shown.contains("repaired"));
            QCOMPARE(repairEvents(), eventsBefore + 1);
        } else {
            QVERIFY(m_ui.shown.isEmpty());
            QCOMPARE(m_hosts->probes, 0);
            QCOMPARE(repairEvents(), eventsBefore);
        }
    }

private:
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::milliseconds kGap{30};
    static constexpr std::chrono::milliseconds kProbeBound{2000};

    // Steps time through attempts that fail: a probe of the silent host ends at the probe's
    // time-out and not before, the next attempt comes a gap later. False when the run did not
    // get to a step.
    bool stepThroughFailedAttempts(int attempts, bool silent)
    {
        const auto waitingOn = [this](std::chrono::milliseconds left) {
            return QTest::qWaitFor([&] { return m_timers->pending() == QList<std::chrono::milliseconds>{left}; });
        };
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            if (silent) {
                if (!QTest::qWaitFor([&] { return m_silent.requestCount() == attempt; }) || !waitingOn(kProbeBound))
                    return false;
                // The probe is still out a moment before its time-out.
                if (!m_timers->advanceNoSooner(kProbeBound, [this] {
                        return m_timers->pending() != QList<std::chrono::milliseconds>{1ms};
                    }))
                    return false;
            }
            if (attempt == attempts)
                break;
            if (!waitingOn(kGap) || m_hosts->probes != attempt)
                return false;
            m_timers->advance(kGap);
        }
        return true;
    }

    QString urlOf(const QString &host) const
    {
        if (host == QLatin1String("closed"))
            return QStringLiteral("https://127.0.0.1:%1").arg(closedLoopbackPort());
        if (host == QLatin1String("silent"))
            return m_silent.baseUrl();
        if (host == QLatin1String("untrusted"))
            return m_untrusted.baseUrl();
        return m_host.baseUrl();
    }

    qsizetype repairEvents() const
    {
        qsizetype count = 0;
        for (const QVariantMap &r : readSinkRecords(m_sinkPath)) {
            if (r.value("kind").toString() == QLatin1String("event")
                && r.value("name").toString() == QLatin1String(kEventRepairNetwork))
                ++count;
        }
        return count;
    }

    void switchOn()
    {
        QVERIFY(runTask(m_rig->ctl->connectTunnel()));
        QTRY_VERIFY(m_rig->ctl->tunneled());
        QVERIFY(m_rig->settle());
        m_rig->rec->clear();
    }

    std::unique_ptr<QTemporaryDir> m_logs;
    QString m_sinkPath;
    TlsTestServer m_host;
    TlsTestServer m_untrusted; // trusted by nobody
    TlsTestServer m_silent;
    std::unique_ptr<TunnelRig> m_rig;
    // The probes' time-outs and the gaps between attempts run on the test's steps.
    std::shared_ptr<SteppedTimers> m_timers = std::make_shared<SteppedTimers>();
    HostSelectionRig m_hostRig{{m_host.caCertificate(), m_silent.caCertificate()}, &systemTime, m_timers};
    std::unique_ptr<LoopbackHosts> m_hosts;
    RecordingRepairUi m_ui;
    std::unique_ptr<NetworkRepair> m_repair;
};

VX_TEST_MAIN(TestNetworkRepair)
#include "tst_network_repair.moc"
