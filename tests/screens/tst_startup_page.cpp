/*
 * Runs the app's start-up sequence against a fake back end and checks which requests it makes, in
 * what order, and what the page, router and preferences show afterwards. A test fills in the
 * Script, starts a page and lets the event loop run until the router reports completion;
 * ScriptedWork takes its answers from that Script and appends the calls it gets to the Script's
 * list. init() resets the Script, the router, the dialogs and a few preferences before a test
 * function runs. Some tests need no page and call a start-up helper directly, such as the pruning
 * of saved transactions.
 */
#include "support/task_runner.h"
#include "core/alias_assets.h"
#include "support/route_tables.h"
#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "api/api_exception.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "screens/startup/startup_completion.h"
#include "screens/startup/startup_page_state.h"
#include "ui/sign_in_state.h"
#include "support/fake_startup_work.h"
#include "core/app_statics.h"
#include "core/logging.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "core/time_text.h"
#include "store/pending_transactions.h"

#include <QJsonDocument>
#include <QSslConfiguration>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

using namespace vx;
using namespace std::chrono_literals;

namespace {

// The router gets this sign-in state, while the start-up checks read Script::signedIn through
// ScriptedWork. The two are independent: a test with signedIn = true still gives the router an
// account that is not valid.
class FakeSignIn : public SignInState
{
public:
    bool isAccountValid() const override { return false; }
};

// What the scripted start-up answers, and the calls it saw, in order.
struct Script
{
    QStringList calls;
    // Drives account validity, the current user, the remaining time and the remaining data
    // together, so one flag cannot leave them contradicting each other.
    bool signedIn = true;
    bool agreed = true;
    bool admin = false;
    int chosenCallbacks = 1;       // how many times discovery reports a chosen host
    QVariantList hostErrors;       // non-empty: discovery fails with these records
    int translationFailures = 0;   // the first n translation loads throw
    std::string translationError = "translations unavailable";
    // Null means the user refresh succeeds. Otherwise refreshUser hands it to its error callback
    // instead of throwing it.
    std::exception_ptr refreshError;
    bool chosenOnceDiscovered = false;  // hostChosen answers whether discovery ran
    bool hostAnswered = false;          // discovery reported a chosen host
    std::shared_ptr<Latch> backend;     // set: the backend's answers wait until it opens
    // The number of calls now suspended in backendAnswers(). A test that sets the latch should see
    // this back at 0 before it ends, because a resumed call still writes to the Script.
    int waitingForBackend = 0;
    bool markedProbes = false;          // every probe answers with the mark
    QString chosen;                     // the host setChosenDomain chose
    bool discoveryEnded = false;        // discovery has made its last report
    QList<QJsonObject> appliedConfigs;  // what applyRemoteConfig was given
};

// Holds the Script by reference, so a change a test makes to a field after the page has started
// counts for the next call. Most coroutine methods finish at once; those that go through
// backendAnswers() can be held back with the latch.
class ScriptedWork : public vx::test::FakeStartupWork
{
public:
    explicit ScriptedWork(Script &script) : m_script(script) {}

    QCoro::Task<> waitUserLoaded() override { return record(QStringLiteral("waitUserLoaded")); }
    bool isAccountValid() const override { return m_script.signedIn; }
    bool isAdminUser() const override { return m_script.admin; }
    // The token reappears in the recorded call "refreshAccesses tok-1", which is how the tests see
    // that the accesses are asked for with this user's token.
    std::optional<User> currentUser() const override
    {
        if (!m_script.signedIn)
            return std::nullopt;
        User user;
        user.token = QStringLiteral("tok-1");
        return user;
    }
    // One hour or nothing. The zero, with "0 B" below, is what makes a signed-out start disconnect
    // the tunnel already at the checks.
    std::chrono::milliseconds remainingTime() const override { return m_script.signedIn ? 3600000ms : 0ms; }
    QString remainingDataText() const override
    {
        return m_script.signedIn ? QStringLiteral("1 GB") : QStringLiteral("0 B");
    }

    // Normally true once discovery has reported a host or setChosenDomain was called. With
    // chosenOnceDiscovered it turns true as soon as discoverHubHosts has been called with keep=0,
    // before the timer there has fired.
    bool hostChosen() const override
    {
        if (m_script.chosenOnceDiscovered)
            return m_script.calls.contains("discoverHubHosts keep=0");
        return m_script.hostAnswered || !m_script.chosen.isEmpty();
    }
    QString chosenHost() const override { return QStringLiteral("https://127.0.0.1:1"); }
    QCoro::Task<QVariantMap> probeHost(QString host) override
    {
        m_script.calls << QStringLiteral("probeHost ") + host;
        // A non-empty map stands for a marked host and an empty one for a host without the mark;
        // the probe itself does not fail in either case.
        co_return m_script.markedProbes ? QVariantMap{{QStringLiteral("mark"), 1}} : QVariantMap{};
    }
    void setChosenDomain(QString host) override
    {
        m_script.chosen = host;
        m_script.calls << QStringLiteral("setChosenDomain ") + host;
    }
    // Returns before it reports anything, as the callbacks run from a zero-delay timer in a later
    // turn of the event loop. The page therefore has to cope with going on before a host is known.
    void discoverHubHosts(bool keep, std::function<void()> onChosen, HostErrorsCallback onErrors) override
    {
        m_script.calls << QStringLiteral("discoverHubHosts keep=%1").arg(keep);
        // The lambda takes the address of the Script and copies of the callbacks, so it does not
        // depend on the parameters, which are gone when the timer fires. init() assigns to the
        // Script in place, so the address stays valid between tests.
        Script *script = &m_script;
        QTimer::singleShot(0, [script, onChosen, onErrors] {
            // Failure and success exclude each other here. This path returns without setting
            // discoveryEnded, so a test that fills hostErrors cannot wait for that flag.
            if (!script->hostErrors.isEmpty()) {
                onErrors(script->hostErrors);
                return;
            }
            // Discovery chooses the host before it reports it.
            script->hostAnswered = script->chosenCallbacks > 0;
            // With chosenCallbacks = 3 the page hears onChosen three times and then one error
            // report with a single record, all in the same turn; with the default of 1 it hears
            // onChosen once and no error.
            for (int i = 0; i < script->chosenCallbacks; ++i)
                onChosen();
            if (script->chosenCallbacks > 1)
                onErrors({QStringLiteral("late")});
            script->discoveryEnded = true;
        });
    }

    QCoro::Task<> applyRemoteConfig(QJsonObject config) override
    {
        // The name alone would not tell which configuration was applied, so the object is kept
        // beside the call list.
        m_script.appliedConfigs << config;
        return record(QStringLiteral("applyRemoteConfig"));
    }
    QCoro::Task<> refreshConfig() override { return backendCall(QStringLiteral("refreshConfig")); }
    QCoro::Task<> loadTranslations() override
    {
        m_script.calls << QStringLiteral("loadTranslations");
        co_await backendAnswers();
        // The count drops before the throw, so translationFailures = 1 makes the first load fail
        // and the second succeed, which is what a retry needs. The exception is stored in the task
        // and comes out where the task is awaited.
        if (m_script.translationFailures > 0) {
            --m_script.translationFailures;
            throw std::logic_error(m_script.translationError);
        }
        co_return;
    }
    QCoro::Task<> refreshUser(ErrorCallback onError) override
    {
        m_script.calls << QStringLiteral("refreshUser");
        co_await backendAnswers();
        // The failure travels through the callback and the task itself still ends normally, so the
        // caller decides there whether the error matters.
        if (m_script.refreshError)
            onError(m_script.refreshError);
        co_return;
    }
    QCoro::Task<> logout() override { return record(QStringLiteral("logout")); }
    QCoro::Task<> registerDevice() override { return record(QStringLiteral("registerDevice")); }
    QCoro::Task<> refreshNodes(bool retest) override
    {
        return record(QStringLiteral("refreshNodes retest=%1").arg(retest));
    }
    QCoro::Task<> refreshAccesses(QString token) override { return backendCall(QStringLiteral("refreshAccesses ") + token); }
    QCoro::Task<> disconnectTunnel() override { return record(QStringLiteral("disconnectTunnel")); }
    void setGlobalMode(bool global) override { m_script.calls << QStringLiteral("setGlobalMode %1").arg(global); }
    QCoro::Task<> pushRoutingMode() override { return record(QStringLiteral("pushRoutingMode")); }
    QCoro::Task<> requestTunnelAccess() override { return record(QStringLiteral("requestTunnelAccess")); }
    QCoro::Task<> askNotificationPermissionIfNeeded(std::function<bool()>) override
    {
        return record(QStringLiteral("askNotificationPermission"));
    }
    QCoro::Task<> initNotificationsOnce(bool force) override
    {
        return record(QStringLiteral("initNotifications force=%1").arg(force));
    }
    QCoro::Task<> showHostFailureDialog(QVariantList errors, std::function<bool()>) override
    {
        // Only the number of records is noted: "showHostFailureDialog 0" is a start without host
        // errors. The function argument is ignored.
        return record(QStringLiteral("showHostFailureDialog %1").arg(errors.size()));
    }
    void handleIncomingLink(QUrl link, bool startup) override
    {
        m_script.calls << QStringLiteral("handleIncomingLink %1 startup=%2").arg(link.toString()).arg(startup);
    }
    // Finishes at once whatever the duration, so retry pauses cost the tests no time but can still
    // be counted.
    QCoro::Task<> sleep(std::chrono::milliseconds) override { return record(QStringLiteral("sleep")); }

private:
    // A QCoro task starts running when it is called, not when it is awaited. The call therefore
    // enters the list at the moment it is made, and the list shows the order of calls even for
    // tasks nobody awaits.
    QCoro::Task<> record(QString call)
    {
        m_script.calls << call;
        co_return;
    }
    QCoro::Task<> backendCall(QString call)
    {
        m_script.calls << call;
        co_await backendAnswers();
    }
    // Without a latch this ends at once, so the back-end calls behave like the recorded ones. With
    // a latch the caller stays suspended until the test opens it.
    QCoro::Task<> backendAnswers()
    {
        if (!m_script.backend)
            co_return;
        // The local copy keeps the latch alive while this coroutine is suspended on it, even if
        // the Script's own pointer is replaced meanwhile.
        const std::shared_ptr<Latch> backend = m_script.backend;
        ++m_script.waitingForBackend;
        co_await backend->wait();
        --m_script.waitingForBackend;
    }

    Script &m_script;
};

// Matches by prefix, so a name given without its arguments counts the calls whatever they were:
// "refreshAccesses" also finds "refreshAccesses tok-1".
int countOf(const QStringList &calls, const QString &prefix)
{
    int n = 0;
    for (const QString &c : calls)
        n += c.startsWith(prefix) ? 1 : 0;
    return n;
}

} // namespace

// Qt Test runs the test functions on one object, so the members below outlive a single test and
// init() has to bring them back to a known state by hand.
class TestStartupPage : public QObject
{
    Q_OBJECT

    // The preferences of the test's services.
    std::shared_ptr<PreferenceStore> m_prefs;

private:
    // Declared before m_work, which keeps a reference to it, so it is built first and destroyed
    // last.
    Script m_script;
    ScriptedWork m_work{m_script};
    FakeSignIn m_signIn;
    // Made anew in init(), because the router remembers that the start-up has completed and the
    // tests wait for just that.
    std::unique_ptr<AppRouter> m_router;
    DialogHost m_dialogs{nullptr};
    test::EnglishTexts m_texts;
    SecureStore m_secure{&createPlatformSecureStorage};
    AliasAssets m_aliases{&AliasAssets::isBundledAsset, m_texts};

    AppRouter *router() { return m_router.get(); }

    // Hands back a page whose checks have not run yet: they begin in a later turn of the event
    // loop, so a caller must wait, usually for startupCompleted(). The caller owns the page and
    // must keep it alive while it waits.
    std::unique_ptr<StartupPageState> startPage()
    {
        // A start of its own: no host has answered in it yet.
        m_script.hostAnswered = false;
        auto page = std::make_unique<StartupPageState>(m_work.roles(), m_dialogs, *m_router, m_texts, m_secure, m_aliases);
        page->start();
        page->firstFrameShown();
        return page;
    }

    // The dialog host is not rebuilt between tests, so a dialog still open from one of them would
    // spoil the dialog counts of the next.
    void closeDialogs()
    {
        while (m_dialogs.count() > 0)
            m_dialogs.closeTop();
    }

private Q_SLOTS:
    // Runs before each test function and each of its data rows. The defaults it leaves are a
    // signed-in user who is no administrator, one answering host, and a privacy policy already
    // agreed to.
    void init()
    {
        m_prefs = vx::test::resetTunnelServices();
        m_work.store = m_prefs;
        // An assignment rather than a new object: m_work's reference has to go on pointing at this
        // Script.
        m_script = Script();
        m_router = std::make_unique<AppRouter>(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        closeDialogs();
        m_work.config.values.clear();
        m_work.clock = &systemTime;
        // With the agreement stored, the consent dialog stays away and a start can complete
        // unattended. The consent test removes it again.
        QCoro::waitFor(m_prefs->set(pref::privacyPolicyAgreed, true));
        // The launch and install times, the routing mode and the saved host change what a start
        // does or writes, so none may carry over from an earlier test.
        for (const char *key : {pref::appLaunchTime.name, pref::appInstallTime.name, pref::globalMode.name, pref::host.name})
            QCoro::waitFor(m_prefs->removePref(QString::fromLatin1(key)));
    }

    void runsTheStagesInOrder()
    {
        m_work.config.values.insert(QStringLiteral("default_routing_mode"), QStringLiteral("SPLIT"));
        auto page = startPage();
        QTRY_VERIFY(router()->startupCompleted());
        QStringList calls = m_script.calls;
        // Dropped from the copy, so the comparison says nothing about when or how often a
        // configuration is applied.
        calls.removeAll(QStringLiteral("applyRemoteConfig"));
        // The whole list is compared, so an extra, absent or moved call fails the test. No launch
        // link was set, and the last entry shows that "/" is then handed on.
        QCOMPARE(calls, (QStringList{
                            "waitUserLoaded",
                            "discoverHubHosts keep=0",
                            "refreshConfig",
                            "loadTranslations",
                            "refreshUser",
                            "registerDevice",
                            "refreshNodes retest=1",
                            "refreshAccesses tok-1",
                            "setGlobalMode 0",
                            "pushRoutingMode",
                            "askNotificationPermission",
                            "showHostFailureDialog 0",
                            "handleIncomingLink / startup=1",
                        }));
        QCOMPARE(page->stepCount(), kStartupStepTotal);
        QCOMPARE(page->progressLabel(), QStringLiteral("100%"));
        QVERIFY(page->startupError().isEmpty());
    }

    void checksStartOnceTheFirstFrameIsFinished()
    {
        // The frame-swapped signal is emitted inside the render loop: neither the checks nor what
        // the page shows only after the first frame may run there, or that frame ends after them.
        auto page = std::make_unique<StartupPageState>(m_work.roles(), m_dialogs, *m_router, m_texts, m_secure, m_aliases);
        // Called step by step instead of through startPage(), since the checks below must run
        // before the event loop gets a turn. The first QTRY_VERIFY ends that window.
        page->start();
        page->firstFrameShown();
        QVERIFY(!page->firstFrameSeen());
        QVERIFY(m_script.calls.isEmpty());
        QVERIFY(!m_prefs->has(pref::appLaunchTime));
        QTRY_VERIFY(page->firstFrameSeen());
        QTRY_VERIFY(m_script.calls.contains(QStringLiteral("waitUserLoaded")));
        QTRY_VERIFY(router()->startupCompleted());
    }

    void tracesTheHandOverOnlyWhenAskedTo_data()
    {
        QTest::addColumn<bool>("traced");
        QTest::newRow("trace on") << true;
        QTest::newRow("trace off") << false;
    }

    // The start-up benchmark times the hand-over to the router by this line.
    void tracesTheHandOverOnlyWhenAskedTo()
    {
        QFETCH(bool, traced);
        // Static because the message handler is a plain function pointer: its lambda cannot
        // capture, but it can use a static local. The list outlives a data row, hence the clear().
        static QStringList lines;
        lines.clear();
        // An empty rule string returns the categories to their defaults, so the "trace off" row
        // checks what happens when nobody asked for the trace.
        QLoggingCategory::setFilterRules(traced ? QStringLiteral("velmorix.startup.debug=true") : QString());
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &context, const QString &message) {
                // The category can be null, and messages of other categories are left out so that
                // they cannot disturb the exact comparison below.
                if (context.category && QByteArray(context.category) == "velmorix.startup")
                    lines << message;
            });
        auto page = startPage();
        QTRY_VERIFY(router()->startupCompleted());
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(lines, traced ? QStringList{QStringLiteral("start-up complete")} : QStringList());
    }

    void launchLinkSecretsStayOutOfTheLog()
    {
        QTemporaryDir logs;
        createLoggers(logs.path());
        // Taken before the link is set, so the lines read later include what the router writes
        // about the link but nothing older.
        const qint64 offset = vx::test::logSize();
        router()->setInitialLink(QUrl(QStringLiteral("/login?password=hunter2&name=amy")));
        auto page = startPage();
        QTRY_VERIFY(router()->startupCompleted());
        const QStringList lines = vx::test::logMessagesSince(offset);
        destroyLoggers();
        QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("hunter2")));
        // Not finding the password would also hold for an empty log. In a debug build this line
        // proves that the link was logged, with the password masked and the harmless name kept.
        if (isDebugBuild())
            QVERIFY(lines.contains(QStringLiteral("Go to screen /login?password=***&name=amy")));
    }

    // Without an account the user refresh and the accesses are left out, and the nodes are fetched
    // with retest=0 where a signed-in start uses retest=1.
    void signedOutSkipsUserAndAccesses()
    {
        m_script.signedIn = false;
        auto page = startPage();
        QTRY_VERIFY(router()->startupCompleted());
        QCOMPARE(countOf(m_script.calls, "refreshUser"), 0);
        QCOMPARE(countOf(m_script.calls, "refreshAccesses"), 0);
        // Once for no time or data left at the checks, once more instead of the accesses.
        QCOMPARE(countOf(m_script.calls, "disconnectTunnel"), 2);
        QVERIFY(m_script.calls.contains("refreshNodes retest=0"));
    }

    // Discovery reports the chosen host three times and then an error as well. The data load, the
    // permission question and the launch link must still happen once each, and the step count must
    // not run past its total.
    void lateHostsStartTheDataLoadOnce()
    {
        m_script.chosenCallbacks = 3;
        auto page = startPage();
        QTRY_VERIFY(router()->startupCompleted());
        // A second run would have begun, with its first load, at a later report.
        QTRY_VERIFY(m_script.discoveryEnded);
        QCOMPARE(countOf(m_script.calls, "refreshConfig"), 1);
        QCOMPARE(countOf(m_script.calls, "askNotificationPermission"), 1);
        QCOMPARE(countOf(m_script.calls, "handleIncomingLink"), 1);
        QCOMPARE(page->stepCount(), kStartupStepTotal);
    }

    void silentHostsAreNotWaitedFor_data()
    {
        QTest::addColumn<bool>("hostAnswered");
        QTest::newRow("no host answered") << false;
        QTest::newRow("a host answered") << true;
    }

    // With no host that answered, the data load sends its requests but waits for none of them:
    // the failure dialog comes without waiting for their time-outs. An answering host is waited for.
    void silentHostsAreNotWaitedFor()
    {
        QFETCH(bool, hostAnswered);
        m_script.backend = std::make_shared<Latch>();
        if (!hostAnswered)
            m_script.hostErrors = {QStringLiteral("a")};
        auto page = startPage();
        // The latch is still closed here, so refreshConfig is held back. That loadTranslations is
        // called all the same shows the two are sent together, while completion and the accesses
        // wait for the answers.
        if (hostAnswered) {
            QTRY_VERIFY(m_script.calls.contains("loadTranslations"));
            QVERIFY(!router()->startupCompleted());
            QVERIFY(!m_script.calls.contains("refreshAccesses tok-1"));
            m_script.backend->open();
        }
        QTRY_VERIFY(router()->startupCompleted());
        QCOMPARE(m_script.calls.contains("showHostFailureDialog 1"), !hostAnswered);
        QVERIFY(m_script.calls.contains("refreshAccesses tok-1"));
        QCOMPARE(page->stepCount(), kStartupStepTotal);
        QVERIFY(page->startupError().isEmpty());
        // In the silent row the unawaited requests are still suspended. Opening the latch and
        // waiting for the count to reach 0 lets them finish while this test's Script is in place,
        // not during the next one.
        m_script.backend->open();
        QTRY_COMPARE(m_script.waitingForBackend, 0);
    }

    // Two failed hosts must arrive as two records, which the recorded "2" shows. The start still
    // completes, so a host failure is no obstacle to reaching the app.
    void hostErrorsReachTheFailureDialog()
    {
        m_script.hostErrors = {QStringLiteral("a"), QStringLiteral("b")};
        auto page = startPage();
        QTRY_VERIFY(router()->startupCompleted());
        QVERIFY(m_script.calls.contains("showHostFailureDialog 2"));
    }

    // The page shows a sentence from the translations, never the exception's text.
    void failedStageShowsTheErrorAndRetries_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("network") << "translations unavailable";
        QTest::newRow("missing service") << "service not available: N2vx15PreferenceStoreE";
    }
    void failedStageShowsTheErrorAndRetries()
    {
        QFETCH(QString, cause);
        // The first load throws and the one after retry() succeeds, so the same page goes through
        // both outcomes.
        m_script.translationFailures = 1;
        m_script.translationError = cause.toStdString();
        auto page = startPage();
        QTRY_VERIFY(page->canRetry());
        QCOMPARE(page->startupError(),
                 QStringLiteral("The app could not finish starting. Check your network connection and try again."));
        // The literal above pins the wording and this line its source: the sentence has to be the
        // translation of kStartupFailedKey.
        QCOMPARE(page->startupError(), m_texts.translate(QString::fromLatin1(kStartupFailedKey)));
        QVERIFY(!router()->startupCompleted());
        page->retry();
        QTRY_VERIFY(router()->startupCompleted());
        QVERIFY(page->startupError().isEmpty());
        QCOMPARE(page->progressLabel(), QStringLiteral("100%"));
        // The retry loads the translations a second time, while the link is handled once because
        // the failed attempt stopped before reaching it.
        QCOMPARE(countOf(m_script.calls, "loadTranslations"), 2);
        QCOMPARE(countOf(m_script.calls, "handleIncomingLink"), 1);
    }

    // The first two kinds say that the account itself is refused and must sign the user out. A
    // time-out or a server error says nothing about the account, so the user stays signed in.
    void userRefreshFailure_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("invalid token") << 0 << true;
        QTest::newRow("invalid user refusal") << 1 << true;
        QTest::newRow("time-out") << 2 << false;
        QTest::newRow("server error") << 3 << false;
    }

    void userRefreshFailure()
    {
        QFETCH(int, kind);
        QFETCH(bool, signsOut);
        switch (kind) {
        case 0:
            m_script.refreshError = std::make_exception_ptr(ApiException(m_texts,
                {{"message", "invalid token"}, {"reason", "invalid token"}}));
            break;
        case 1:
            m_script.refreshError = std::make_exception_ptr(MessageError(QStringLiteral("invalid user")));
            break;
        case 2:
            m_script.refreshError = std::make_exception_ptr(ApiException(m_texts,
                {{"message", "The request timed out"}, {"error_code", "error_9408"}}));
            break;
        default:
            m_script.refreshError = std::make_exception_ptr(ApiException(m_texts,
                {{"message", "Service unavailable"}, {"error_code", "error_503_with_code"}}));
        }
        // A host answers in the discovery, so the refresh failure counts.
        m_script.chosenOnceDiscovered = true;
        auto page = startPage();
        QTRY_VERIFY(router()->startupCompleted());
        // Compared with the expected flag, so the test fails both when a needed logout is absent
        // and when an unneeded one happens.
        QCOMPARE(m_script.calls.contains("logout"), signsOut);
    }

    // The configuration the last run saved is applied before the checks go on.
    void appliesTheSavedConfiguration()
    {
        const QString key = secure::serverConfig.key();
        QVERIFY(test::runTaskFor(m_secure.write(key, QStringLiteral(R"({"config":{"saved":"yes"}})"))).value_or(false));
        {
            auto page = startPage();
            QTRY_VERIFY(router()->startupCompleted());
        }
        const QJsonObject saved{{"config", QJsonObject{{"saved", "yes"}}}};
        // Exactly one entry: the saved object is applied once, whole, with its outer "config" key.
        QCOMPARE(m_script.appliedConfigs, QList<QJsonObject>{saved});
        // The key is removed once the page is gone, so that a later start does not find this
        // configuration.
        QVERIFY(test::runTaskFor(m_secure.remove(key)).value_or(false));
    }

    // The first start, on 1 May, writes both stamps. The second, two days later, moves the launch
    // time to 3 May and leaves the install time at 1 May.
    void launchStamps()
    {
        const QDateTime first(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
        m_work.clock = [first] { return first; };
        { auto page = startPage(); QTRY_VERIFY(router()->startupCompleted()); }
        QCOMPARE(m_prefs->getPrefString(pref::appLaunchTime.name), formatTimeText(first));
        QCOMPARE(m_prefs->getPrefString(pref::appInstallTime.name), formatTimeText(first));

        // The old router already reports a completed start-up, so with it the wait below would
        // succeed before the second start had done anything.
        m_router = std::make_unique<AppRouter>(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        const QDateTime second = first.addDays(2);
        m_work.clock = [second] { return second; };
        { auto page = startPage(); QTRY_VERIFY(router()->startupCompleted()); }
        QCOMPARE(m_prefs->getPrefString(pref::appLaunchTime.name), formatTimeText(second));
        QCOMPARE(m_prefs->getPrefString(pref::appInstallTime.name), formatTimeText(first));
    }

    void consentDeclineAsksAgainAgreeGoesOn()
    {
        QCoro::waitFor(m_prefs->remove(pref::privacyPolicyAgreed));
        auto page = startPage();
        QTRY_COMPARE(m_dialogs.count(), 1);
        // The progress is already full while the question is open: consent is asked after the
        // counted steps, but before the start-up counts as complete.
        QCOMPARE(page->progressLabel(), QStringLiteral("100%"));
        const int first = m_dialogs.topHandle();
        QVERIFY(!m_dialogs.back(first));  // back is blocked
        m_dialogs.close(first);           // cancel: no value
        // The count alone could still be that of the first dialog. A different handle proves that
        // it closed and that the question was asked again.
        QTRY_VERIFY(m_dialogs.count() == 1 && m_dialogs.topHandle() != first);
        QVERIFY(!router()->startupCompleted());
        QCOMPARE(countOf(m_script.calls, "askNotificationPermission"), 0);

        QVERIFY(m_dialogs.confirm(m_dialogs.topHandle()));
        QTRY_VERIFY(router()->startupCompleted());
        QCOMPARE(m_prefs->getPrefBool(pref::privacyPolicyAgreed.name), std::optional<bool>(true));
        const QStringList &calls = m_script.calls;
        // Needed before the order is compared: indexOf gives -1 for an absent call, and -1 would
        // pass as being earlier than the next one.
        QVERIFY(calls.contains("requestTunnelAccess"));
        QVERIFY(calls.indexOf("requestTunnelAccess") < calls.indexOf("initNotifications force=1"));
        QVERIFY(calls.indexOf("initNotifications force=1") < calls.indexOf("askNotificationPermission"));
    }

    void removesPreferencesOutsideTheKeepList()
    {
        // Fixes the size of the keep list, so adding or dropping a key also means changing this
        // number on purpose.
        QCOMPARE(preferencesKeptAtStart().size(), 28);
        // Each key gets a neighbour with the same beginning. If the clean-up compared prefixes
        // instead of whole keys, these would survive.
        for (const QString &key : preferencesKeptAtStart())
            QCoro::waitFor(m_prefs->setPrefString(key + QStringLiteral("_probe"), QStringLiteral("x")));
        for (const QString &key : preferencesKeptAtStart()) {
            // Only absent keys are filled in, so a value that is already set is not replaced by a
            // text of another type.
            if (!m_prefs->hasPref(key))
                QCoro::waitFor(m_prefs->setPrefString(key, QStringLiteral("kept")));
        }
        QCoro::waitFor(m_prefs->setPrefInt(QStringLiteral("hideHomeNotice"), 3));
        // An administrator keeps the saved test host (it does not answer here).
        m_script.admin = true;
        auto page = startPage();
        QTRY_VERIFY(router()->startupCompleted());
        QTRY_VERIFY(!m_prefs->hasPref(QStringLiteral("hideHomeNotice")));
        for (const QString &key : preferencesKeptAtStart()) {
            QVERIFY2(m_prefs->hasPref(key), qPrintable(key));
            QTRY_VERIFY2(!m_prefs->hasPref(key + QStringLiteral("_probe")), qPrintable(key));
        }
    }

    // The index in ageHours names the record, so in {73, 1} the old one is t0 and the new one t1.
    // A record of 73 hours goes, those of 1 and 2 hours stay, and one without a date goes too.
    void prunesPendingTransactions_data()
    {
        QTest::addColumn<QList<int>>("ageHours");   // -1: no date
        QTest::addColumn<QStringList>("left");       // empty: key deleted
        QTest::newRow("old and new") << QList<int>{73, 1} << QStringList{"t1"};
        QTest::newRow("only old") << QList<int>{73} << QStringList{};
        QTest::newRow("undated") << QList<int>{-1, 2} << QStringList{"t1"};
    }

    void prunesPendingTransactions()
    {
        QFETCH(QList<int>, ageHours);
        QFETCH(QStringList, left);
        const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
        QJsonObject records;
        for (int i = 0; i < ageHours.size(); ++i) {
            QJsonObject record{{"attempt", 1}};
            if (ageHours[i] >= 0)
                record.insert("transactionDate", now.addSecs(-3600LL * ageHours[i]).toMSecsSinceEpoch());
            records.insert(QStringLiteral("t%1").arg(i), record);
        }
        const QString key = secure::pendingTransactions.key();
        QVERIFY(QCoro::waitFor(m_secure.write(key, QString::fromUtf8(QJsonDocument(records).toJson()))));
        // The moment is passed in, so the ages are exact and do not depend on the clock. The
        // records are read back from the store first, in the form a start would find them.
        QCoro::waitFor(prunePendingTransactions(QCoro::waitFor(m_secure.readJson(key)), now, m_secure));
        const QJsonValue stored = QCoro::waitFor(m_secure.readJson(key));
        // When no record is left, the key itself has to be gone, which reads as null; an empty
        // object would not pass.
        if (left.isEmpty())
            QVERIFY(stored.isNull());
        else
            QCOMPARE(stored.toObject().keys(), left);
    }

    void deletesTheAppWordFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pirn.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Closed before the deletion, since some platforms refuse to delete a file that is open.
        file.close();
        QCoro::waitFor(deleteFileWithRetries(m_work, path));
        QVERIFY(!QFile::exists(path));
        // A missing file is no error and waits for nothing.
        m_script.calls.clear();
        QCoro::waitFor(deleteFileWithRetries(m_work, path));
        QCOMPARE(countOf(m_script.calls, "sleep"), 0);
    }

    void nonAdministratorLosesTheSavedTestHost()
    {
        // Order matters: the word is changed first, then the store is told, so that it works under
        // the new word before the start sets it back.
        setAppWord(QStringLiteral("sorvek"));
        m_secure.appWordChanged();
        QCoro::waitFor(m_prefs->set(pref::host, QStringLiteral("https://127.0.0.1:9")));
        QCoro::waitFor(m_prefs->set(pref::app, QStringLiteral("sorvek")));
        auto page = startPage();
        QTRY_VERIFY(router()->startupCompleted());
        QTRY_VERIFY(!m_prefs->has(pref::host));
        QTRY_VERIFY(!m_prefs->has(pref::app));
        QCOMPARE(appWord(), QStringLiteral("pirn"));
        // Values written from now on stay readable after a restart under the default word.
        QCOMPARE(m_secure.account(), QStringLiteral("pirn_app_config_service"));
        QVERIFY(m_script.calls.contains("discoverHubHosts keep=0"));
    }

    // The saved host is probed, answers with the mark and is used straight away, so the data load
    // does not wait for a discovery. setChosenDomain is expected twice: once for the probe and
    // once after the background discovery.
    void administratorStartsWithTheMarkedTestHost()
    {
        const QString testHost = QStringLiteral("https://127.0.0.1:9");
        QCoro::waitFor(m_prefs->set(pref::host, testHost));
        m_script.admin = true;
        m_script.markedProbes = true;
        auto page = startPage();
        QTRY_VERIFY(router()->startupCompleted());
        QVERIFY(m_script.calls.contains("probeHost " + testHost));
        // Background discovery keeps the saved list and chooses the test host again.
        QVERIFY(m_script.calls.contains("discoverHubHosts keep=1"));
        QVERIFY(!m_script.calls.contains("discoverHubHosts keep=0"));
        QTRY_COMPARE(countOf(m_script.calls, "setChosenDomain " + testHost), 2);
        QCOMPARE(countOf(m_script.calls, "refreshConfig"), 1);
        QVERIFY(m_prefs->has(pref::host));
    }

    void routeShowsTheStartPage()
    {
        QCOMPARE(test::appRoutesWithoutPages().find(RouteId::Init)->view, QStringLiteral("qrc:/Velmorix/screens/startup/StartupPage.qml"));
    }

    void legacyRootCertificateIsTrustedOnce()
    {
        installLegacyRootCertificate();
        const int count = QSslConfiguration::defaultConfiguration().caCertificates().size();
        installLegacyRootCertificate();  // already trusted: no error, no duplicate
        QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(), count);
        bool found = false;
        // An unchanged count would also result if nothing had ever been installed, so the
        // certificate is looked up by its common name as well.
        for (const QSslCertificate &c : QSslConfiguration::defaultConfiguration().caCertificates())
            found = found || c.subjectInfo(QSslCertificate::CommonName).contains(QStringLiteral("ISRG Root X2"));
        QVERIFY(found);
    }

    void progressLabels_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("label");
        // The position is the number of steps taken: 1 of 6 is 16.7 and shows as 17%, 2 of 6 is
        // 33.3 and shows as 33%. The seventh step stays at 100%.
        const QStringList labels{"0%", "17%", "33%", "50%", "67%", "83%", "100%", "100%"};
        for (int i = 0; i < labels.size(); ++i)
            QTest::addRow("%d", i) << i << labels[i];
    }

    void progressLabels()
    {
        QFETCH(int, steps);
        QFETCH(QString, label);
        StartupPageState page(m_work.roles(), m_dialogs, *m_router, m_texts, m_secure, m_aliases);
        // firstFrameShown() is not called and the event loop gets no turn, so the loop below alone
        // moves the step count.
        page.start();
        for (int i = 0; i < steps; ++i)
            page.advanceStartupStep();
        QCOMPARE(page.progressLabel(), label);
    }
};

VX_TEST_MAIN(TestStartupPage)
#include "tst_startup_page.moc"
