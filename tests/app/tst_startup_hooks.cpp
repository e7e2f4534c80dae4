#include "support/loopback.h"
#include "support/recording_http_server.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/tls_test_server.h"
#include "support/tunnel_rig.h"

#include "api/host_selection.h"
#include "api/host_state.h"
#include "app/app_router.h"
#include "app/dialog_host.h"
#include "app/host_failure_dialog.h"
#include "app/incoming_link.h"
#include "app/notification_permission_dialog.h"
#include "app/service_registration.h"
#include "app/service_wiring.h"
#include "core/translation.h"
#include "app/startup_completion.h"
#include "app/startup_page_state.h"
#include "app/startup_seams.h"
#include "platform/analytics_service.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/notification_permission.h"
#include "account/user_model.h"

#include <QColor>
#include <QTcpServer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {

QStringList g_calls;

QCoro::Task<> nothing()
{
    co_return;
}

QCoro::Task<> markDone(QCoro::Task<> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

QCoro::Task<> briefly()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10ms);
    co_await timer;
}

// A repair that takes a moment, so the follow-up is seen to wait for it.
QCoro::Task<> slowRepair()
{
    g_calls << QStringLiteral("repair started");
    co_await briefly();
    g_calls << QStringLiteral("repair ended");
}

HttpReply pingReply(bool marked)
{
    return HttpReply::json(marked ? QByteArray(R"({"mark":1})") : QByteArray(R"({"ok":"yes"})"));
}

QVariantMap probeOnce(const QString &host)
{
    auto probe = startupSeams().probeHost;
    return runTaskFor(probe(host), 15000).value_or(QVariantMap{{QStringLiteral("timed out"), true}});
}

// Every hook outside host selection, links, dialogs and permissions answers at once: a signed-out
// administrator whose backend data loads instantly.
void quietStartupSeams()
{
    resetStartupSeams();
    StartupSeams &s = startupSeams();
    s.waitUserLoaded = &nothing;
    s.currentUser = []() -> std::optional<User> { return std::nullopt; };
    s.isAccountValid = [] { return false; };
    s.isAdminUser = [] { return true; };
    s.keptRoles = [] { return QStringList(); };
    s.remainingTime = [] { return std::chrono::milliseconds(0); };
    s.remainingDataText = [] { return QStringLiteral("0 B"); };
    s.clearPlanActive = [] {};
    s.logout = &nothing;
    s.applyRemoteConfig = [](QJsonObject) { return nothing(); };
    s.refreshConfig = &nothing;
    s.loadTranslations = &nothing;
    s.registerDevice = &nothing;
    s.refreshNodes = [](bool) { return nothing(); };
    s.refreshAccesses = [](QString) { return nothing(); };
    s.disconnectTunnel = &nothing;
    s.setGlobalMode = [](bool) {};
    s.pushRoutingMode = &nothing;
    s.nativeTunnelPresent = [] { return false; };
    s.requestTunnelAccess = &nothing;
    s.showInterstitialAd = [](QString) { return nothing(); };
    s.initNotificationsOnce = [](bool) { return nothing(); };
}

// A platform that reports a given permission state and records the settings it was asked to open.
class ScriptedPermission : public NotificationPermission
{
public:
    enum class Answer { Enabled, Disabled, Nothing, Fails };
    explicit ScriptedPermission(Answer answer) : m_answer(answer) {}

    QCoro::Task<std::optional<bool>> notificationsEnabled() override
    {
        switch (m_answer) {
        case Answer::Enabled: co_return true;
        case Answer::Disabled: co_return false;
        case Answer::Nothing: co_return std::nullopt;
        case Answer::Fails: break;
        }
        throw std::runtime_error("permission service unavailable");
    }

    bool openNotificationSettings() override
    {
        ++settingsOpened;
        return true;
    }

    int settingsOpened = 0;

private:
    Answer m_answer;
};

} // namespace

Q_DECLARE_METATYPE(ScriptedPermission::Answer)

class TestStartupHooks : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer m_host;
    TlsTestServer m_tls;
    bool m_marked = true;

    static void closeDialogs()
    {
        while (DialogHost::instance()->count() > 0)
            DialogHost::instance()->closeTop();
    }

    static QVariantMap topOptions()
    {
        const QVariantList open = DialogHost::instance()->dialogs();
        return open.isEmpty() ? QVariantMap() : open.last().toMap().value(QStringLiteral("options")).toMap();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_host.setHandler([this](const RecordedRequest &) { return pingReply(m_marked); });
        QVERIFY(m_host.start());
        QVERIFY2(m_tls.certificatesReady(), qPrintable(m_tls.certificateError()));
        m_tls.setHandler([](const RecordedRequest &) { return pingReply(true); });
        QVERIFY(m_tls.start());
    }

    void init()
    {
        resetTunnelServices();
        HostState::instance().reset();
        hostTimeouts() = HostTimeouts{};
        resetHostSeams();
        hostSeams().tunnelRunning = [] { return false; };
        hostSeams().applyDetectedCountry = [](const QString &) {};
        setApiVersion(QStringLiteral("3"));
        quietStartupSeams();
        resetHostFailureSeams();
        resetIncomingLinkSeams();
        setNotificationPermission(nullptr);
        AppRouter::instance()->resetForTests();
        closeDialogs();
        m_host.clear();
        m_marked = true;
        g_calls.clear();
        QVERIFY(runTask(preferences().setPrefBool(QString::fromLatin1(kPrefPrivacyPolicyAgreed), true)));
        QVERIFY(runTask(preferences().removePref(QString::fromLatin1(kPrefTestHost))));
    }

    void cleanup()
    {
        closeDialogs();
        setNotificationPermission(nullptr);
    }

    // The start page's probe is the real ping of the host, judged by the mark.
    void probeHookPingsTheHost_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorCode");
        QTest::newRow("marked answer") << "marked" << true << 1 << QString();
        QTest::newRow("answer without mark") << "unmarked" << false << -1 << QString();
        QTest::newRow("nothing listening") << "closed" << false << -1 << QStringLiteral("error_7400");
    }

    void probeHookPingsTheHost()
    {
        QFETCH(QString, which);
        QFETCH(bool, usable);
        QFETCH(int, status);
        QFETCH(QString, errorCode);
        m_marked = which == QLatin1String("marked");
        const QString host = which == QLatin1String("closed")
                                 ? QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort())
                                 : m_host.baseUrl();
        const QVariantMap result = probeOnce(host);
        QCOMPARE(result.contains(QStringLiteral("mark")), usable);
        if (!usable)
            QCOMPARE(result.value(QStringLiteral("host")).toString(), host);
        QCOMPARE(result.value(QStringLiteral("error")).toMap().value(QStringLiteral("error_code")).toString(), errorCode);
        QCOMPARE(HostState::instance().probeRecord(host).value_or(HostProbeRecord{}).status, status);
        if (which != QLatin1String("closed"))
            QCOMPARE(m_host.lastRequest().path(), QByteArray("/api/v3/ping"));
    }

    // An administrator's saved test host: probed for real; when it answers with the mark it is the
    // chosen host, flagged as unlisted for analytics, and stays chosen after background discovery.
    void administratorTestHost_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("answers with the mark") << true;
        QTest::newRow("answers without the mark") << false;
    }

    void administratorTestHost()
    {
        QFETCH(bool, marked);
        m_marked = marked;
        const QString testHost = m_host.baseUrl();
        const QString listedHost = QStringLiteral("https://listed.test");
        HostState::instance().setSavedHosts({listedHost});
        QVERIFY(runTask(preferences().setPrefString(QString::fromLatin1(kPrefTestHost), testHost)));
        startupSeams().discoverHubHosts = [listedHost](bool keep, std::function<void()> onChosen,
                                                        StartupSeams::HostErrorsCallback) {
            g_calls << QStringLiteral("discover keep=%1").arg(keep);
            // Discovery finds a listed host of its own, then reports it.
            QTimer::singleShot(0, [listedHost, onChosen] {
                g_calls << QStringLiteral("listed host chosen");
                HostState::instance().setHostChosen(true);
                setChosenDomain(listedHost);
                updateTestHubFlag();
                onChosen();
            });
        };

        auto page = std::make_unique<StartupPageState>();
        page->start();
        page->firstFrameShown();
        QTRY_VERIFY(AppRouter::instance()->startupCompleted());
        QVERIFY(m_host.requestCount() >= 1);
        QCOMPARE(m_host.requests().first().path(), QByteArray("/api/v3/ping"));

        const HostState &state = HostState::instance();
        QVERIFY(state.hostChosen());
        const QVariantMap defaults = analytics()->defaultParameters();
        if (marked) {
            // Waited for: a discovery still running would choose a host in the next test.
            QTRY_COMPARE(g_calls, (QStringList{"discover keep=1", "listed host chosen"}));
            QTRY_COMPARE(state.chosenHost(), testHost);
            QVERIFY(!state.chosenHostListed());
            QCOMPARE(analytics()->defaultParameters().value(QStringLiteral("test_hub")).toString(), testHost);
            QCOMPARE(analytics()->defaultParameters().value(QStringLiteral("host")).toString(), testHost);
        } else {
            QCOMPARE(g_calls, (QStringList{"discover keep=0", "listed host chosen"}));
            QCOMPARE(state.chosenHost(), listedHost);
            QVERIFY(state.chosenHostListed());
            QVERIFY(defaults.contains(QStringLiteral("test_hub")));
            QVERIFY(defaults.value(QStringLiteral("test_hub")).isNull());
        }
        // The first navigation of the finished start-up went home through the start-up gate.
        QCOMPARE(AppRouter::instance()->currentLocation(), QStringLiteral("/"));
    }

    // The failure records come from real probes, so the repair offer is judged on what the API
    // client reports.
    void hostFailureDialog_data()
    {
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<bool>("repairOffered");
        QTest::addColumn<QString>("close");        // "button", "outside"
        QTest::addColumn<bool>("mountedAfter");
        QTest::addColumn<QStringList>("followUp");
        const QStringList repaired{"repair started", "repair ended", "recheck"};
        QTest::newRow("unreachable, repaired") << QStringList{"closed"} << true << "button" << true << repaired;
        QTest::newRow("unreachable, closed outside") << QStringList{"closed"} << true << "outside" << true << QStringList{};
        QTest::newRow("unreachable, page gone") << QStringList{"closed"} << true << "button" << false << QStringList{};
        QTest::newRow("untrusted certificate") << QStringList{"tls"} << false << "button" << true << QStringList{};
        QTest::newRow("both") << QStringList{"tls", "closed"} << true << "button" << true << repaired;
    }

    void hostFailureDialog()
    {
        QFETCH(QStringList, hosts);
        QFETCH(bool, repairOffered);
        QFETCH(QString, close);
        QFETCH(bool, mountedAfter);
        QFETCH(QStringList, followUp);
        QVariantList failures;
        QStringList messages;
        for (const QString &which : hosts) {
            const QString host = which == QLatin1String("tls") ? m_tls.baseUrl()
                                                               : QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
            const QVariantMap failure = probeOnce(host);
            QVERIFY(!failure.contains(QStringLiteral("mark")));
            failures << failure;
            messages << failure.value(QStringLiteral("error")).toMap().value(QStringLiteral("message")).toString();
        }
        hostFailureSeams().repairNetwork = &slowRepair;
        hostFailureSeams().recheckHosts = [] { g_calls << QStringLiteral("recheck"); };
        bool mounted = true;
        bool done = false;
        startDetached(markDone(showHostFailureDialog(failures, [&mounted] { return mounted; }), &done));

        QTRY_COMPARE(DialogHost::instance()->count(), 1);
        const QVariantMap options = topOptions();
        QCOMPARE(options.value(QStringLiteral("title")).toString(), QStringLiteral("No server could be reached"));
        QCOMPARE(options.value(QStringLiteral("titleColor")).value<QColor>(), QColor(QStringLiteral("#F44336")));
        QCOMPARE(options.value(QStringLiteral("header")).toMap().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("error"));
        QCOMPARE(options.value(QStringLiteral("lines")).toStringList(), messages);
        QCOMPARE(options.value(QStringLiteral("dismissLabel")).toString(),
                 repairOffered ? QStringLiteral("Repair network") : QStringLiteral("Try again later"));

        mounted = mountedAfter;
        const int handle = DialogHost::instance()->topHandle();
        if (close == QLatin1String("button"))
            DialogHost::instance()->dismiss(handle);
        else
            QVERIFY(DialogHost::instance()->tapOutside(handle));
        QTRY_VERIFY(done);
        QCOMPARE(g_calls, followUp);
    }

    void noFailuresShowNothing()
    {
        QVERIFY(runTask(showHostFailureDialog({}), 1000));
        QCOMPARE(DialogHost::instance()->count(), 0);
    }

    void notificationPermission_data()
    {
        QTest::addColumn<ScriptedPermission::Answer>("answer");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("settingsOpened");
        using A = ScriptedPermission::Answer;
        QTest::newRow("turned off, settings") << A::Disabled << true << true << true << 1;
        QTest::newRow("turned off, cancel") << A::Disabled << true << false << true << 0;
        QTest::newRow("turned off, page gone") << A::Disabled << false << true << false << 0;
        QTest::newRow("allowed") << A::Enabled << true << true << false << 0;
        QTest::newRow("platform reports nothing") << A::Nothing << true << true << false << 0;
        QTest::newRow("platform fails") << A::Fails << true << true << false << 0;
    }

    void notificationPermission()
    {
        QFETCH(ScriptedPermission::Answer, answer);
        QFETCH(bool, mounted);
        QFETCH(bool, confirm);
        QFETCH(bool, asked);
        QFETCH(int, settingsOpened);
        auto permission = std::make_shared<ScriptedPermission>(answer);
        setNotificationPermission(permission);
        bool done = false;
        startDetached(markDone(askNotificationPermissionIfNeeded([mounted] { return mounted; }), &done));
        if (asked) {
            QTRY_COMPARE(DialogHost::instance()->count(), 1);
            const QVariantMap options = topOptions();
            QCOMPARE(DialogHost::instance()->dialogs().last().toMap().value(QStringLiteral("view")).toString(),
                     QStringLiteral("ConfirmDialog"));
            QCOMPARE(options.value(QStringLiteral("title")).toString(), QStringLiteral("Turn on notifications"));
            QCOMPARE(options.value(QStringLiteral("confirmLabel")).toString(), QStringLiteral("Open Settings"));
            QCOMPARE(options.value(QStringLiteral("cancelLabel")).toString(), QStringLiteral("Cancel"));
            const int handle = DialogHost::instance()->topHandle();
            QVERIFY(!DialogHost::instance()->tapOutside(handle));  // only its buttons close it
            QVERIFY(!done);                                           // waits for the answer
            if (confirm)
                QVERIFY(DialogHost::instance()->confirm(handle));
            else
                DialogHost::instance()->close(handle);
        }
        QTRY_VERIFY(done);
        QCOMPARE(DialogHost::instance()->count(), 0);
        QCOMPARE(permission->settingsOpened, settingsOpened);
    }

    void desktopAllowsNotifications()
    {
        auto permission = vx::notificationPermission();
        const std::optional<std::optional<bool>> enabled = runTaskFor(permission->notificationsEnabled());
        QVERIFY(enabled.has_value() && enabled->value_or(false));
    }

    void linkTargets_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("startup");
        QTest::addColumn<QString>("chatLink");   // configured "live_chat_link"
        QTest::addColumn<QString>("location");   // empty: no navigation
        QTest::addColumn<QStringList>("pushes"); // word, then params as key=value, "*" for a configured link
        QTest::newRow("open segment dropped") << "/open/store?type=vip" << false << "" << "/store?type=vip" << QStringList{};
        QTest::newRow("launchapp with fragment") << "/launchapp/faq#top" << false << "" << "/faq#top" << QStringList{};
        QTest::newRow("push only") << "/push?push=notice" << false << "" << "" << QStringList{"notice"};
        QTest::newRow("push at start-up goes home") << "/push?push=notice" << true << "" << "/?push=notice"
                                                    << QStringList{"notice"};
        QTest::newRow("push parameters") << "/push?push=store&store-type=vip&x-store-type=1" << false << "" << ""
                                         << QStringList{"store type=vip x-type=1"};
        QTest::newRow("two pushes in order") << "/push?push=faq&push=share" << false << "" << ""
                                             << QStringList{"faq", "share"};
        QTest::newRow("start page at start-up") << "/init" << true << "" << "/" << QStringList{};
        QTest::newRow("no link at start-up") << "/" << true << "" << "/" << QStringList{};
        QTest::newRow("version out of range") << "/store?min_version=999.0.0" << false << "" << "/" << QStringList{};
        QTest::newRow("version out of range, fallback")
            << "/store?min_version=999.0.0&push=faq&fallback=%2Faccount%3Fpush%3Dshare" << false << ""
            << "/account?push=share" << QStringList{"share"};
        QTest::newRow("version in range") << "/store?max_version=999.0.0&push=faq" << false << ""
                                          << "/store?max_version=999.0.0&push=faq" << QStringList{"faq"};
        QTest::newRow("configured contact link") << "/push?push=liveChat" << false << "https://chat.test/room" << ""
                                                 << QStringList{"https://chat.test/room *"};
        QTest::newRow("contact word without link") << "/push?push=liveChat" << false << "" << ""
                                                   << QStringList{"liveChat"};
    }

    void linkTargets()
    {
        QFETCH(QString, link);
        QFETCH(bool, startup);
        QFETCH(QString, chatLink);
        QFETCH(QString, location);
        QFETCH(QStringList, pushes);
        if (!chatLink.isEmpty())
            remoteConfig().insert(QStringLiteral("live_chat_link"), chatLink);
        const LinkTarget target = readIncomingLink(QUrl(link), startup);
        QCOMPARE(target.location, location);
        QStringList seen;
        for (const LinkTarget::Push &push : target.pushes) {
            QStringList parts{push.word};
            for (auto it = push.params.cbegin(); it != push.params.cend(); ++it)
                parts << it.key() + QLatin1Char('=') + it.value().toString();
            if (push.configuredLink)
                parts << QStringLiteral("*");
            seen << parts.join(QLatin1Char(' '));
        }
        QCOMPARE(seen, pushes);
    }

    // At start-up the link passes the start-up gate; its pushes run after the navigation, in
    // order, and only configured links may leave the program.
    void startupLinkNavigatesThenDispatches()
    {
        remoteConfig().insert(QStringLiteral("contact_website"), QStringLiteral("https://site.test"));
        incomingLinkSeams().dispatchAction = [](QString word, QVariantMap, bool allowExternal) -> QCoro::Task<> {
            g_calls << QStringLiteral("%1 external=%2 at %3")
                           .arg(word)
                           .arg(allowExternal)
                           .arg(AppRouter::instance()->currentLocation());
            co_await briefly();
        };
        QVERIFY(!AppRouter::instance()->startupCompleted());
        QVERIFY(runTask(handleIncomingLink(QUrl(QStringLiteral("/open/store?type=vip&push=https://evil.test&push=website")),
                                           true)));
        const QString at = QStringLiteral("/store?type=vip&push=https://evil.test&push=website");
        QCOMPARE(AppRouter::instance()->currentLocation(), at);
        QCOMPARE(g_calls, (QStringList{"https://evil.test external=0 at " + at, "https://site.test external=1 at " + at}));
    }

    // A link to the page already shown goes home first, and back to the page after a pause.
    void linkToTheShownPageRebuildsIt()
    {
        AppRouter *router = AppRouter::instance();
        router->completeStartup();
        router->go(QStringLiteral("/store"));
        QVERIFY(router->canPop());
        incomingLinkSeams().sleep = [](std::chrono::milliseconds delay) -> QCoro::Task<> {
            g_calls << QStringLiteral("pause %1 at %2").arg(delay.count()).arg(AppRouter::instance()->currentLocation());
            co_return;
        };
        QVERIFY(runTask(handleIncomingLink(QUrl(QStringLiteral("/store?type=vip")))));
        QCOMPARE(g_calls, QStringList{"pause 50 at /"});
        QCOMPARE(router->currentLocation(), QStringLiteral("/store?type=vip"));
    }

    // A device signed out elsewhere: the account model shows the shared popup once the services
    // are wired, and its sign-out waits for it.
    void deviceLoggedOutPopup()
    {
        QVERIFY(runTask(registerServices()));
        installServiceHooks();
        bool done = false;
        startDetached(markDone(domainModels().user().endSessionAfterDeviceLoggedOut(), &done));
        QTRY_COMPARE(DialogHost::instance()->count(), 1);
        const QVariantMap options = topOptions();
        QCOMPARE(options.value(QStringLiteral("title")).toString(), vx::tr(QStringLiteral("device_logged_out_title")));
        QCOMPARE(options.value(QStringLiteral("leadingMessage")).toString(),
                 vx::tr(QStringLiteral("device_logged_out_msg")));
        QCOMPARE(options.value(QStringLiteral("titleColor")).value<QColor>(), QColor(QStringLiteral("#F44336")));
        QCOMPARE(options.value(QStringLiteral("header")).toMap().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("error"));
        QVERIFY(!done);  // the sign-out waits for the popup
        DialogHost::instance()->dismiss(DialogHost::instance()->topHandle());
        QTRY_VERIFY(done);
    }
};

VX_TEST_MAIN(TestStartupHooks)
#include "tst_startup_hooks.moc"
