/*
 * Runs the application's start-up collaborators as one real service root builds them, against
 * loopback HTTP and TLS servers and scripted fakes. init() builds a fresh AppServices for a test
 * or data row, and cleanup() closes its dialogs and destroys it; the two servers are started once
 * and shared, steered by the ping members their handler reads. Tests that must act while a task is
 * waiting start it detached, wait for its dialog, answer it and then wait for a done flag. Host
 * probes, failure dialogs, notification prompts, incoming links and a remote sign-out are judged
 * by dialog options, router location, recorded requests and g_calls.
 */
#include "support/config_map.h"
#include "config/config_loader.h"
#include "support/loopback.h"
#include "core/alias_assets.h"
#include "support/recording_http_server.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/tls_test_server.h"
#include "support/tunnel_rig.h"

#include "api/country_settings.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/host_failure_dialog.h"
#include "desktop/incoming_link.h"
#include "ui/notification_permission_dialog.h"
#include "app/app_services.h"
#include "ui/sign_in_state.h"
#include "ui/vpn_dialogs.h"
#include "core/translation.h"
#include "screens/startup/startup_completion.h"
#include "screens/startup/startup_page_state.h"
#include "screens/shared/startup_work.h"
#include "support/fake_startup_work.h"
#include "platform/analytics_service.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/notification_permission.h"
#include "account/user_model.h"
#include "vpn/network_repair.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {

// Ordered log written by the callbacks that tests hand in. init() empties it, so a test can
// compare the whole list and thereby check order and number of calls together.
QStringList g_calls;

// Lets a test start a task detached and poll for its end. The flag is written through the pointer
// when the task finishes, so the bool must still exist then. If the task throws, the co_await
// rethrows and the flag stays false, so a later wait on it fails.
QCoro::Task<> markDone(QCoro::Task<> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

// Builds the ping body. A marked reply carries "mark": 1, an unmarked one "ok": "yes", both as
// valid JSON, so the two differ in content and not in form. pingReply(true, "DE") holds mark 1 and
// country_code "DE"; an empty country leaves that key out altogether.
HttpReply pingReply(bool marked, const QString &country = {})
{
    // Both value branches are wrapped in QJsonValue because the conditional operator needs one
    // common type for a number and a string.
    QJsonObject body{{marked ? QStringLiteral("mark") : QStringLiteral("ok"), marked ? QJsonValue(1) : QJsonValue("yes")}};
    if (!country.isEmpty())
        body.insert(QStringLiteral("country_code"), country);
    return HttpReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

class SignedOut : public SignInState
{
public:
    bool isAccountValid() const override { return false; }
};

// The root's host operations and link handling, with everything else answering at once: a
// signed-out administrator whose backend data loads instantly. discover: the scripted discovery.
class RealHostsWork : public FakeStartupWork
{
public:
    using Discover = std::function<void(bool keep, std::function<void()> onChosen)>;
    // The shared pointer gets a deleter that does nothing, because the root owns the preferences:
    // releasing the last copy must not delete them. The root therefore has to outlive this object.
    RealHostsWork(StartupWork real, Discover discover) : m_real(real), m_discover(std::move(discover))
    {
        // The root's own preferences, kept by the root.
        store = std::shared_ptr<PreferenceStore>(&real.preferences, [](PreferenceStore *) {});
    }

    // This and the four overrides below go to the root's real host operations, so what the start
    // page sets here can be read back from the root's host state.
    QCoro::Task<QVariantMap> probeHost(QString host) override { return m_real.hosts.probeHost(host); }
    void setChosenDomain(QString host) override { m_real.hosts.setChosenDomain(host); }
    bool hostChosen() const override { return m_real.hosts.hostChosen(); }
    QString chosenHost() const override { return m_real.hosts.chosenHost(); }
    void updateTestHubFlag(std::optional<QString> host) override { m_real.hosts.updateTestHubFlag(host); }
    // The scripted discovery replaces the real one and receives the keep flag and the completion
    // callback. The error callback is left unnamed and is not called, so a script can report a
    // chosen host but no discovery errors.
    void discoverHubHosts(bool keep, std::function<void()> onChosen, HostErrorsCallback) override
    {
        m_discover(keep, std::move(onChosen));
    }
    void handleIncomingLink(QUrl link, bool startup) override { m_real.links.handleIncomingLink(link, startup); }

private:
    // Held by value, so the object startupWork() returned need not live on; the root it refers to
    // must.
    StartupWork m_real;
    Discover m_discover;
};

// A platform that reports a given permission state and records the settings it was asked to open.
class ScriptedPermission : public NotificationPermission
{
public:
    // Nothing is a normal answer without a value, while Fails is an exception; the code under test
    // has to cope with both.
    enum class Answer { Enabled, Disabled, Nothing, Fails };
    explicit ScriptedPermission(Answer answer) : m_answer(answer) {}

    // Being a coroutine, it delivers its exception when the caller awaits the task, not at the
    // call itself. Fails leaves the switch to reach the throw, which also closes the function for
    // the compiler, since the other cases have returned.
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

    // Counts the request and reports success without opening anything, so a test can tell one
    // opening from none or several.
    bool openNotificationSettings() override
    {
        ++settingsOpened;
        return true;
    }

    int settingsOpened = 0;

private:
    Answer m_answer;
};

// A chosen host that answers every probe; the probes are counted.
class AnsweringHost final : public ApiHostAccess
{
public:
    bool hostChosen() const override { return true; }
    QString chosenHost() const override { return QStringLiteral("https://api.test"); }
    // The host name is ignored and the reply map carries the mark, the key by which the tests here
    // tell a usable probe from a failed one.
    QCoro::Task<QVariantMap> probeHost(QString) override
    {
        ++probes;
        co_return QVariantMap{{QStringLiteral("mark"), 1}};
    }
    // Finishes at once without calling the callback, so no host is reported as chosen through this
    // path.
    QCoro::Task<> discoverHosts(std::function<void()>) override { co_return; }

    int probes = 0;
};

} // namespace

// Lets the enum be a QTest data column. The macro specialises a Qt template, so it has to stand at
// global scope, after the anonymous namespace has closed.
Q_DECLARE_METATYPE(ScriptedPermission::Answer)

class TestStartupHooks : public QObject
{
    Q_OBJECT

private:
    // Started once for the whole run; init() clears its recorded requests, so the first and last
    // request seen in a test are that test's own.
    RecordingHttpServer m_host;
    TlsTestServer m_tls;
    // Read by the server's handler on each request, so changing it in a test alters the next
    // answer without a restart. init() sets it back to true.
    bool m_marked = true;
    // The country the ping answers name; none: no country.
    QString m_pingCountry;
    // Replaced for each test or data row, which keeps chosen hosts, router location and open
    // dialogs from carrying over. The three accessors below return references into it, valid until
    // cleanup() resets it.
    std::unique_ptr<AppServices> m_services;

    DialogHost &dialogs() { return m_services->dialogs(); }
    LocaleModel &texts() { return m_services->locale(); }
    AppRouter &router() { return m_services->router(); }

    // Closes from the top until none is left. It reaches the dialogs through m_services, so it
    // needs a living root.
    void closeDialogs()
    {
        while (dialogs().count() > 0)
            dialogs().closeTop();
    }

    // The last entry of the list is the topmost dialog. With none open the result is an empty map,
    // so a comparison on it fails in the ordinary way instead of reading past an empty list.
    QVariantMap topOptions()
    {
        const QVariantList open = dialogs().dialogs();
        return open.isEmpty() ? QVariantMap() : open.last().toMap().value(QStringLiteral("options")).toMap();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The handler captures this and builds the reply when a request arrives, so it uses the
        // current values of m_marked and m_pingCountry, not those at start.
        m_host.setHandler([this](const RecordedRequest &) { return pingReply(m_marked, m_pingCountry); });
        QVERIFY(m_host.start());
        QVERIFY2(m_tls.certificatesReady(), qPrintable(m_tls.certificateError()));
        // This server answers with the mark regardless of m_marked. A probe of it that comes back
        // without the mark has thus failed on the connection and not on the content of the reply.
        m_tls.setHandler([](const RecordedRequest &) { return pingReply(true); });
        QVERIFY(m_tls.start());
    }

    void init()
    {
        AppServices::Options options;
        // The preferences have to be in the options before the root is built, because the root is
        // constructed from them.
        options.preferences = resetTunnelServices();
        m_services = std::make_unique<AppServices>(std::move(options));
        m_host.clear();
        m_marked = true;
        m_pingCountry.clear();
        g_calls.clear();
        // Written before the test body runs, so a start-up run there finds the policy agreed and
        // no saved host, unless the test saves one itself.
        QVERIFY(runTask(m_services->preferences().set(pref::privacyPolicyAgreed, true)));
        QVERIFY(runTask(m_services->preferences().remove(pref::host)));
    }

    void cleanup()
    {
        // Must come before the reset: closing goes through m_services, which is null afterwards.
        closeDialogs();
        m_services.reset();
    }

    // Qt Test does not run this slot as a test because it takes an argument and returns a value.
    // The probe has 15 seconds; on a timeout the map holds just "timed out", so checks for the
    // mark, the host or an error code show the difference.
    QVariantMap probeOnce(const QString &host)
    {
        return runTaskFor(m_services->startupWork().hosts.probeHost(host), 15000)
            .value_or(QVariantMap{{QStringLiteral("timed out"), true}});
    }

    // The start page's probe is the real ping of the host, judged by the mark.
    void probeHookPingsTheHost_data()
    {
        // Status 1 stands for a usable host and -1 for an unusable one. An unmarked answer and a
        // dead port both give -1; the error code separates them, since it is empty when the host
        // did answer.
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
        // closedLoopbackPort() supplies a port on which nothing listens, so the probe fails
        // without leaving the machine. The other two rows use the same server and differ in
        // m_marked alone.
        const QString host = which == QLatin1String("closed")
                                 ? QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort())
                                 : m_host.baseUrl();
        const QVariantMap result = probeOnce(host);
        QCOMPARE(result.contains(QStringLiteral("mark")), usable);
        if (!usable)
            QCOMPARE(result.value(QStringLiteral("host")).toString(), host);
        // Missing keys read as empty maps and strings, so this one line also checks that the two
        // rows with an answer carry no error code.
        QCOMPARE(result.value(QStringLiteral("error")).toMap().value(QStringLiteral("error_code")).toString(), errorCode);
        QCOMPARE(m_services->hosts().probeRecord(host).value_or(HostProbeRecord{}).status, status);
        // Skipped for the closed port, since that probe sends nothing to m_host and there would be
        // no request to look at.
        if (which != QLatin1String("closed"))
            QCOMPARE(m_host.lastRequest().path(), QByteArray("/api/v3/ping"));
    }

    // The root is whole once built: a probe made before the services are registered already
    // applies the country the host answers, as the host selection asks the root's country
    // settings.
    void aProbeOnAJustBuiltRootReachesTheCountrySettings()
    {
        m_pingCountry = QStringLiteral("DE");
        CountrySettings &countries = m_services->countrySettings();
        // The starting condition matters: the country is still chosen automatically, so the host's
        // answer is allowed to set it.
        QVERIFY(countries.isAutoCountry());
        QVERIFY(probeOnce(m_host.baseUrl()).contains(QStringLiteral("mark")));
        QCOMPARE(countries.detectedCountry(), QStringLiteral("DE"));
        // One reply fills both values: the body names country_code "DE", and the detected and the
        // manual country then both read "DE".
        QCOMPARE(countries.manualCountry(), QStringLiteral("DE"));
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
        // The list of saved hosts holds the listed host alone, so the loopback test host counts as
        // unlisted, which the chosenHostListed() checks below depend on.
        m_services->hosts().setSavedHosts({listedHost});
        // Saving the address is what gives the start-up a test host to probe; init() had removed
        // any earlier one.
        QVERIFY(runTask(m_services->preferences().set(pref::host, testHost)));
        QVERIFY(runTask(m_services->analytics().start()));
        HostSelection *selection = &m_services->hostSelection();
        RealHostsWork work(m_services->startupWork(), [listedHost, selection](bool keep, std::function<void()> onChosen) {
            // The bool is logged as a number, so keep=1 means the test host was accepted and
            // discovery must leave it chosen, and keep=0 means discovery has to supply the host.
            g_calls << QStringLiteral("discover keep=%1").arg(keep);
            // Discovery finds a listed host of its own, then reports it.
            QTimer::singleShot(0, [listedHost, onChosen, selection] {
                // The listed host is written into the root's state before onChosen() runs, so the
                // callback sees a finished choice. This happens in both rows, which is why the
                // marked row has to wait for the test host to be the chosen one again.
                g_calls << QStringLiteral("listed host chosen");
                selection->state().setHostChosen(true);
                selection->setChosenDomain(listedHost);
                selection->updateTestHubFlag();
                onChosen();
            });
        });

        AliasAssets aliases(&AliasAssets::isBundledAsset, texts());
        // The page works with the fake, the aliases and the root's objects by reference or role.
        // It is declared after work and aliases, so it is destroyed before them.
        auto page = std::make_unique<StartupPageState>(work.roles(), dialogs(), router(), texts(), m_services->secureStore(),
                                                       aliases);
        page->start();
        // No window is drawn here, so the test itself reports the first frame after starting the
        // page.
        page->firstFrameShown();
        QTRY_VERIFY(router().startupCompleted());
        // Checked before first(), which must not be called on an empty list. The ping being the
        // first request shows that the saved host was probed before anything else was asked of it.
        QVERIFY(m_host.requestCount() >= 1);
        QCOMPARE(m_host.requests().first().path(), QByteArray("/api/v3/ping"));

        const HostState &state = m_services->hosts();
        QVERIFY(state.hostChosen());
        // A snapshot taken as start-up completes. The unmarked row can use it because its
        // discovery is already over; the marked row reads the parameters again after waiting, as
        // discovery may still change them.
        const QVariantMap defaults = m_services->analytics().defaultParameters();
        if (marked) {
            // Waited for: a discovery still running would choose a host in the next test.
            QTRY_COMPARE(g_calls, (QStringList{"discover keep=1", "listed host chosen"}));
            QTRY_COMPARE(state.chosenHost(), testHost);
            QVERIFY(!state.chosenHostListed());
            QCOMPARE(m_services->analytics().defaultParameters().value(QStringLiteral("test_hub")).toString(), testHost);
            QCOMPARE(m_services->analytics().defaultParameters().value(QStringLiteral("host")).toString(), testHost);
        } else {
            // Compared without waiting: with no usable test host, start-up must not complete until
            // discovery has chosen one.
            QCOMPARE(g_calls, (QStringList{"discover keep=0", "listed host chosen"}));
            QCOMPARE(state.chosenHost(), listedHost);
            QVERIFY(state.chosenHostListed());
            // The key has to be present with a null value. A missing key would not show that the
            // flag was cleared explicitly.
            QVERIFY(defaults.contains(QStringLiteral("test_hub")));
            QVERIFY(defaults.value(QStringLiteral("test_hub")).isNull());
        }
        // The first navigation of the finished start-up went home through the start-up gate.
        QCOMPARE(router().currentLocation(), QStringLiteral("/"));
    }

    // The failure records come from real probes, so the repair offer is judged on what the API
    // client reports.
    void hostFailureDialog_data()
    {
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<bool>("repairOffered");
        QTest::addColumn<QString>("close");        // "button", "outside"
        // The rows show the rule for the offer: one unreachable host among the failures is enough,
        // as in "both", while a certificate failure alone gives "Try again later".
        QTest::newRow("unreachable, button") << QStringList{"closed"} << true << "button";
        QTest::newRow("unreachable, closed outside") << QStringList{"closed"} << true << "outside";
        QTest::newRow("untrusted certificate") << QStringList{"tls"} << false << "button";
        QTest::newRow("both") << QStringList{"tls", "closed"} << true << "button";
    }

    void hostFailureDialog()
    {
        QFETCH(QStringList, hosts);
        QFETCH(bool, repairOffered);
        QFETCH(QString, close);
        QVariantList failures;
        QStringList messages;
        for (const QString &which : hosts) {
            const QString host = which == QLatin1String("tls") ? m_tls.baseUrl()
                                                               : QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
            const QVariantMap failure = probeOnce(host);
            QVERIFY(!failure.contains(QStringLiteral("mark")));
            failures << failure;
            // Collected in probe order, because the dialog's lines are compared as a list and must
            // follow the order of the failures.
            messages << failure.value(QStringLiteral("error")).toMap().value(QStringLiteral("message")).toString();
        }
        bool done = false;
        // Detached, as the task does not end until the dialog is closed. The lambda tells the
        // dialog code that its caller still exists; goneCallerShowsNothing() gives the opposite
        // answer.
        startDetached(markDone(showHostFailureDialog(texts(), dialogs(), failures, [] { return true; }), &done));

        QTRY_COMPARE(dialogs().count(), 1);
        const QVariantMap options = topOptions();
        QCOMPARE(options.value(QStringLiteral("title")).toString(), QStringLiteral("No server could be reached"));
        QCOMPARE(options.value(QStringLiteral("titleColor")).value<QColor>(), QColor(QStringLiteral("#F44336")));
        QCOMPARE(options.value(QStringLiteral("header")).toMap().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("error"));
        QCOMPARE(options.value(QStringLiteral("lines")).toStringList(), messages);
        QCOMPARE(options.value(QStringLiteral("dismissLabel")).toString(),
                 repairOffered ? QStringLiteral("Repair network") : QStringLiteral("Try again later"));

        const int handle = dialogs().topHandle();
        // Both ways of closing must end the waiting task. No repair object is passed here, so the
        // button closes the dialog and starts nothing, even when its label offers a repair.
        if (close == QLatin1String("button"))
            dialogs().dismiss(handle);
        else
            QVERIFY(dialogs().tapOutside(handle));
        QTRY_VERIFY(done);
        QCOMPARE(dialogs().count(), 0);
    }

    // The repair button runs the repair, without a prompt of its own; closing the dialog another
    // way runs nothing.
    void theRepairButtonRunsTheRepair_data()
    {
        QTest::addColumn<bool>("pressed");
        QTest::newRow("the repair button") << true;
        QTest::newRow("closed outside") << false;
    }

    void theRepairButtonRunsTheRepair()
    {
        QFETCH(bool, pressed);
        TunnelRig rig;
        // The repair gets this host instead of the root's, so its probe count reflects the repair
        // alone and not the failed probe made below.
        AnsweringHost host;
        DialogRepairUi ui(dialogs(), texts());
        SystemTimers timers;
        // Declared after the controller rig, host, dialogs and timers it uses, so it is destroyed
        // before them.
        NetworkRepair repair(*rig.ctl, host, ui, rig.analytics.service, timers);
        const QVariantMap failure = probeOnce(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()));
        bool done = false;
        // Passing the repair is what ties the button to it. The single failure is an unreachable
        // host, the kind for which a repair is offered.
        startDetached(markDone(showHostFailureDialog(texts(), dialogs(), {failure}, [] { return true; }, &repair), &done));
        QTRY_COMPARE(dialogs().count(), 1);
        if (pressed)
            dialogs().dismiss(dialogs().topHandle());
        else
            QVERIFY(dialogs().tapOutside(dialogs().topHandle()));
        QTRY_VERIFY(done);
        // The probe count shows whether the repair ran: one probe after the button, none after
        // closing outside.
        QCOMPARE(host.probes, pressed ? 1 : 0);
        // Repaired: the busy dialog has given way to the success popup.
        QCOMPARE(dialogs().count(), pressed ? 1 : 0);
        if (pressed)
            QCOMPARE(topOptions().value(QStringLiteral("header")).toMap().value(QStringLiteral("codePoint")).toInt(),
                     0xE86C);
    }

    void goneCallerShowsNothing()
    {
        const QVariantMap failure = probeOnce(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()));
        // The failure is real, so the false answer of the callback is what keeps the dialog away.
        // A dialog waiting for input would also keep the task from ending within the second
        // allowed.
        QVERIFY(runTask(showHostFailureDialog(texts(), dialogs(), {failure}, [] { return false; }), 1000));
        QCOMPARE(dialogs().count(), 0);
    }

    void noFailuresShowNothing()
    {
        // An empty list must end the task at once, without a dialog and without an error.
        QVERIFY(runTask(showHostFailureDialog(texts(), dialogs(), {}), 1000));
        QCOMPARE(dialogs().count(), 0);
    }

    void notificationPermission_data()
    {
        QTest::addColumn<ScriptedPermission::Answer>("answer");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("settingsOpened");
        using A = ScriptedPermission::Answer;
        // "asked" says whether the dialog appears and the number how often the settings are
        // opened. Where nothing is asked, the confirm column has no effect. "page gone" differs
        // from the first row in mounted alone.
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
        ScriptedPermission permission(answer);
        bool done = false;
        // For the Fails row this also checks that the exception is handled inside the asking code:
        // if it escaped, markDone would not set the flag and the wait at the end would time out.
        startDetached(markDone(
            askNotificationPermissionIfNeeded(texts(), dialogs(), permission, [mounted] { return mounted; }), &done));
        if (asked) {
            QTRY_COMPARE(dialogs().count(), 1);
            const QVariantMap options = topOptions();
            QCOMPARE(dialogs().dialogs().last().toMap().value(QStringLiteral("view")).toString(),
                     QStringLiteral("ConfirmDialog"));
            QCOMPARE(options.value(QStringLiteral("title")).toString(), QStringLiteral("Turn on notifications"));
            QCOMPARE(options.value(QStringLiteral("confirmLabel")).toString(), QStringLiteral("Open Settings"));
            QCOMPARE(options.value(QStringLiteral("cancelLabel")).toString(), QStringLiteral("Cancel"));
            const int handle = dialogs().topHandle();
            QVERIFY(!dialogs().tapOutside(handle));  // only its buttons close it
            QVERIFY(!done);                                           // waits for the answer
            // confirm() stands for the settings button and close() for cancelling; the expected
            // count of opened settings tells the two outcomes apart.
            if (confirm)
                QVERIFY(dialogs().confirm(handle));
            else
                dialogs().close(handle);
        }
        QTRY_VERIFY(done);
        QCOMPARE(dialogs().count(), 0);
        QCOMPARE(permission.settingsOpened, settingsOpened);
    }

    void desktopAllowsNotifications()
    {
        GrantedNotificationPermission permission;
        // Two layers of optional: the outer one is empty if the task did not finish in time, the
        // inner one if the platform reported nothing. Both cases fail the check, as does a plain
        // false.
        const std::optional<std::optional<bool>> enabled = runTaskFor(permission.notificationsEnabled());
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
        // The push word picks its own parameters by prefix: for "store", store-type=vip becomes
        // type=vip and x-store-type=1 becomes x-type=1.
        QTest::newRow("push parameters") << "/push?push=store&store-type=vip&x-store-type=1" << false << "" << ""
                                         << QStringList{"store type=vip x-type=1"};
        QTest::newRow("two pushes in order") << "/push?push=faq&push=share" << false << "" << ""
                                             << QStringList{"faq", "share"};
        QTest::newRow("start page at start-up") << "/init" << true << "" << "/" << QStringList{};
        QTest::newRow("no link at start-up") << "/" << true << "" << "/" << QStringList{};
        // A link outside its version range loses its target and its pushes and goes home, unless
        // it brings a fallback. The fallback in the next row decodes to /account?push=share and is
        // read as a link of its own: its push "share" replaces "faq".
        QTest::newRow("version out of range") << "/store?min_version=999.0.0" << false << "" << "/" << QStringList{};
        QTest::newRow("version out of range, fallback")
            << "/store?min_version=999.0.0&push=faq&fallback=%2Faccount%3Fpush%3Dshare" << false << ""
            << "/account?push=share" << QStringList{"share"};
        QTest::newRow("version in range") << "/store?max_version=999.0.0&push=faq" << false << ""
                                          << "/store?max_version=999.0.0&push=faq" << QStringList{"faq"};
        // A contact word is replaced by the configured address and marked as such; without a
        // configured address the word itself stays, as the next row shows.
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
        test::ConfigMap config;
        // The key is left out when the column is empty, so the row tests a missing setting and not
        // one set to an empty text.
        if (!chatLink.isEmpty())
            config.values.insert(QStringLiteral("live_chat_link"), chatLink);
        const LinkTarget target = readIncomingLink(QUrl(link), startup, config);
        QCOMPARE(target.location, location);
        QStringList seen;
        // Flattens each push to one line for comparison: the word, its parameters as key=value,
        // then a star for a configured link. Word "store" with type vip and x-type 1 gives "store
        // type=vip x-type=1".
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

    // At start-up the link passes the start-up gate (its pushed words wait for the start-up's end).
    void startupLinkPassesTheGate()
    {
        IncomingLinkHandler links(router(), m_services->actions(), m_services->config().values(), &sleepFor);
        QVERIFY(!router().startupCompleted());
        startDetached(links.handle(QUrl(QStringLiteral("/open/store?type=vip&push=website")), true));
        // Read without waiting, so the navigation must have happened before the handler first
        // suspends. "/open" is dropped while the query, push included, stays in the location.
        QCOMPARE(router().currentLocation(), QStringLiteral("/store?type=vip&push=website"));
    }

    // A link to the page already shown goes home first, and back to the page after a pause.
    void linkToTheShownPageRebuildsIt()
    {
        AppRouter *shown = &router();
        // Start-up is completed first so that the navigation to the nodes page is carried out and
        // that page is really the one shown when the link arrives.
        shown->completeStartup();
        shown->go(routeLocation(RouteId::Nodes));
        QVERIFY(shown->canPop());
        IncomingLinkHandler links(*shown, m_services->actions(), m_services->config().values(), [shown](std::chrono::milliseconds delay) -> QCoro::Task<> {
            // Logs instead of sleeping. The location is read during the pause, so "pause 50 at /"
            // proves both the delay of 50 ms and that the router had already gone home before it
            // went back to the page.
            g_calls << QStringLiteral("pause %1 at %2").arg(delay.count()).arg(shown->currentLocation());
            co_return;
        });
        QVERIFY(runTask(links.handle(QUrl(QStringLiteral("/nodes?type=vip")))));
        QCOMPARE(g_calls, QStringList{"pause 50 at /"});
        QCOMPARE(shown->currentLocation(), QStringLiteral("/nodes?type=vip"));
    }

    // A device signed out elsewhere: the account model shows the root's popup once the services
    // are registered, and its sign-out waits for it.
    void deviceLoggedOutPopup()
    {
        // Needed first, because registering the services is what connects the account model to the
        // popup.
        QVERIFY(runTask(m_services->registerServices()));
        bool done = false;
        startDetached(markDone(m_services->user().endSessionAfterDeviceLoggedOut(), &done));
        QTRY_COMPARE(dialogs().count(), 1);
        const QVariantMap options = topOptions();
        // The expected texts come from the same locale model the popup uses, so this checks which
        // entries are shown and not their wording.
        QCOMPARE(options.value(QStringLiteral("title")).toString(), texts().translate(QStringLiteral("device_logged_out_title")));
        QCOMPARE(options.value(QStringLiteral("leadingMessage")).toString(),
                 texts().translate(QStringLiteral("device_logged_out_msg")));
        QCOMPARE(options.value(QStringLiteral("titleColor")).value<QColor>(), QColor(QStringLiteral("#F44336")));
        QCOMPARE(options.value(QStringLiteral("header")).toMap().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("error"));
        QVERIFY(!done);  // the sign-out waits for the popup
        dialogs().dismiss(dialogs().topHandle());
        QTRY_VERIFY(done);
    }
};

// The class with Q_OBJECT is defined in this source, so its generated meta-object code has to be
// included here, after the class definition.
VX_TEST_MAIN(TestStartupHooks)
#include "tst_startup_hooks.moc"
