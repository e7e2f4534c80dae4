/*
 * Drives HostRecheck through complete host searches without a network. RecheckWork takes the place
 * of the services: it keeps the callbacks a discovery is given and logs the reload's calls in
 * order. A typical test starts a search with recheckHosts(), looks at the state while it is open,
 * ends it through onChosen or onErrors and waits until running() is false. The outcome is then
 * read from the log, the dialogs, the route stack and the preferences. init() rebuilds most
 * objects before each row, while the host state, the secure store and the app word outlive a row
 * and are put back in cleanup().
 */
#include "support/english_texts.h"
#include "support/fake_startup_work.h"
#include "support/task_runner.h"
#include "support/route_tables.h"
#include "support/test_main.h"

#include "api/host_state.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "screens/shared/host_recheck.h"
#include "ui/sign_in_state.h"
#include "screens/startup/startup_completion.h"
#include "core/app_statics.h"
#include "core/translation.h"
#include "platform/preference_store.h"
#include "platform/platform_secure_storage.h"
#include "platform/secure_store.h"

#include <stdexcept>

using namespace vx;
using vx::test::runTask;
using vx::test::runTaskFor;

namespace {

// The services the re-check drives: a discovery the test answers, and a record of the reload.
class RecheckWork : public vx::test::FakeStartupWork
{
public:
    int discoveries = 0;
    // Set by discoverHubHosts(), so a test may call this or onErrors only after a re-check has
    // started a discovery.
    std::function<void()> onChosen;
    HostErrorsCallback onErrors;
    QStringList calls;
    // One entry for each time the failure dialog is requested, holding the failures passed to it.
    // These requests do not reach DialogHost, so they never add to its dialog count.
    QList<QVariantList> shownFailures;
    // Decides both isAccountValid() and currentUser(), and logout() clears it, so it also tells a
    // test whether the user is still signed in.
    bool accountValid = false;
    bool configFails = false;
    // Failing is the default, so a test with a valid account sees the sign-out path unless it
    // turns this off.
    bool refreshFails = true;
    std::chrono::milliseconds timeLeft{std::chrono::hours(1)};

    // Only stores the callbacks and returns, which leaves the search open until the test answers
    // it. That gap is what allows checks on the busy dialog and on a second request.
    void discoverHubHosts(bool, std::function<void()> chosen, HostErrorsCallback errors) override
    {
        ++discoveries;
        onChosen = std::move(chosen);
        onErrors = std::move(errors);
    }
    QCoro::Task<> showHostFailureDialog(QVariantList failures, std::function<bool()>) override
    {
        shownFailures << failures;
        co_return;
    }
    bool isAccountValid() const override { return accountValid; }
    std::optional<User> currentUser() const override
    {
        if (!accountValid)
            return std::nullopt;
        User user;
        // The token comes back in the log as "refreshAccesses TKN", which shows that the reload
        // passed on the current user's token.
        user.token = QStringLiteral("TKN");
        return user;
    }
    std::chrono::milliseconds remainingTime() const override { return timeLeft; }
    void clearPlanActive() override { calls << QStringLiteral("clearPlanActive"); }
    QCoro::Task<> refreshUser(ErrorCallback onError) override
    {
        // Logged before the error is reported, so "refreshUser" stands ahead of the "logout" that
        // the error leads to.
        calls << QStringLiteral("refreshUser");
        // The refresh fails for a reason other than a dead session.
        if (refreshFails && onError)
            onError(std::make_exception_ptr(std::runtime_error("timed out")));
        co_return;
    }
    QCoro::Task<> logout() override
    {
        calls << QStringLiteral("logout");
        // From here on currentUser() is empty, which is why the expected calls after a logout hold
        // no "refreshAccesses".
        accountValid = false;
        co_return;
    }
    QCoro::Task<> refreshConfig() override
    {
        calls << QStringLiteral("refreshConfig");
        // The exception is kept by the task and rethrown where the caller awaits it, so the reload
        // stops before loadTranslations.
        if (configFails)
            throw std::runtime_error("no configuration");
        co_return;
    }
    QCoro::Task<> loadTranslations() override
    {
        calls << QStringLiteral("loadTranslations");
        co_return;
    }
    QCoro::Task<> refreshNodes(bool retest) override
    {
        // The bool is written as a number, so a retest appears as "retest=1".
        calls << QStringLiteral("refreshNodes retest=%1").arg(retest);
        co_return;
    }
    QCoro::Task<> refreshAccesses(QString token) override
    {
        calls << QStringLiteral("refreshAccesses ") + token;
        co_return;
    }
    QCoro::Task<> disconnectTunnel() override
    {
        calls << QStringLiteral("disconnect");
        co_return;
    }
};

} // namespace

// The host re-check: its dialogs, its one-at-a-time guard, the reload after a host answered and
// both failure paths.
class TestHostRecheck : public QObject
{
    Q_OBJECT

private:
    test::FakeSignIn m_signIn; // signed out
    // Shared by all rows of the class, so it is reset both before and after each one.
    HostState m_hosts;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<DialogHost> m_dialogs;
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<RecheckWork> m_work;
    test::EnglishTexts m_texts;
    SecureStore m_secure{&createPlatformSecureStorage};
    // Built from the members above and declared after them, so it is destroyed first, while they
    // still exist.
    std::unique_ptr<HostRecheck> m_recheck;

    // Gives the options of the dialog opened last, or an empty map when none is open. A title
    // check then fails on an empty string instead of reading from an empty list.
    QVariantMap topOptions() const
    {
        const QVariantList open = m_dialogs->dialogs();
        return open.isEmpty() ? QVariantMap{} : open.last().toMap().value(QStringLiteral("options")).toMap();
    }

    void setAgreed(bool agreed)
    {
        QVERIFY(runTask(m_prefs->set(pref::privacyPolicyAgreed, agreed)));
    }

private Q_SLOTS:
    void init()
    {
        m_hosts.reset();
        // Starts with a host in place, so that a test can see the re-check drop the choice when
        // its search begins.
        m_hosts.setChosenHost(QStringLiteral("https://api.test"), true);
        m_router = std::make_unique<AppRouter>(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        m_dialogs = std::make_unique<DialogHost>(nullptr);
        m_prefs = std::make_unique<PreferenceStore>(openPlatformPreferences());
        m_work = std::make_unique<RecheckWork>();
        m_recheck = std::make_unique<HostRecheck>(HostRecheck::Roles::of(m_work->roles()), m_hosts, *m_dialogs, *m_router, *m_prefs, m_texts, m_secure);
        m_router->completeStartup();
        m_router->go(QStringLiteral("/"));
        // Two entries tell the outcomes apart: a brand reset has to cut the stack to "/", while a
        // plain host check leaves "/faq" on top.
        m_router->push(QStringLiteral("/faq"));
        // Without the consent a finished reload opens the privacy dialog, which would upset the
        // dialog counts of the other tests.
        setAgreed(true);
        // Both preferences must exist beforehand for their removal to mean anything: the host goes
        // in every reload row, the tip only in the brand reset.
        QVERIFY(runTask(m_prefs->set(pref::host, QStringLiteral("x"))));
        QVERIFY(runTask(m_prefs->set(pref::hideRouteModeTip, true)));
    }

    void cleanup()
    {
        m_hosts.reset();
        // The app word is global and a test may stop halfway with another brand set. The store is
        // told afterwards so that it picks up the restored word.
        QVERIFY(setAppWord(QStringLiteral("pirn")));
        m_secure.appWordChanged();
    }

    void reloadAfterAHostAnswered_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("hostCheckOnly");
        QTest::addColumn<bool>("accountValid");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("popupTitle");   // empty: none
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<bool>("tipKept");
        // The calls of a signed-out reload, in order. The configuration comes first, and the nodes
        // are tested anew because their earlier results belong to the old host.
        const QStringList reload{"refreshConfig", "loadTranslations", "refreshNodes retest=1"};
        QTest::newRow("host check") << false << true << false << reload << m_texts.translate("host_get_success_title")
                                    << QStringList{"/", "/faq"} << true;
        QTest::newRow("silent") << true << true << false << reload << QString() << QStringList{"/", "/faq"} << true;
        // A reset disconnects the tunnel before it fetches anything, then returns to "/" and drops
        // the route mode tip.
        QTest::newRow("brand reset goes home")
            << false << false << false << QStringList{"disconnect", "refreshConfig", "loadTranslations", "refreshNodes retest=1"}
            << m_texts.translate("brain_reset_success_title") << QStringList{"/"} << false;
        // A user refresh that fails against the new host signs the user out.
        QTest::newRow("signed in")
            << true << true << true
            << QStringList{"refreshConfig", "loadTranslations", "refreshUser", "logout", "refreshNodes retest=1"}
            << QString() << QStringList{"/", "/faq"} << true;
    }

    void reloadAfterAHostAnswered()
    {
        QFETCH(bool, silent);
        QFETCH(bool, hostCheckOnly);
        QFETCH(QString, popupTitle);
        m_work->accountValid = QTest::currentDataTag() == QByteArray("signed in");
        // Marked as fetched up front, so the check after the reload can show that the mark was
        // cleared.
        m_hosts.freshness().markFetched(m_hosts, QStringLiteral("config"), QDateTime::currentDateTimeUtc());
        QVERIFY(runTask(m_recheck->recheckHosts({silent, hostCheckOnly})));
        // The task of recheckHosts() ends once the discovery has started, not when it is answered,
        // so the re-check is still running here.
        QVERIFY(m_recheck->running());
        QCOMPARE(m_work->discoveries, 1);
        QVERIFY(!m_hosts.hostChosen());
        QCOMPARE(m_dialogs->count(), silent ? 0 : 1);  // the busy dialog

        // Discovery reports the host it chose.
        m_hosts.setHostChosen(true);
        // This sets the reload going. Its steps are coroutines that may need the event loop, hence
        // the wait on running() before the results are read.
        m_work->onChosen();
        QTRY_VERIFY(!m_recheck->running());
        QTEST(m_work->calls, "calls");
        // The reload fetches everything anew from the host it found.
        QVERIFY(!m_hosts.freshness().wasFetched(QStringLiteral("config"), QString()));
        // The busy dialog must be gone by now: a count of 1 is the result popup alone, and a
        // silent run leaves none.
        QCOMPARE(m_dialogs->count(), popupTitle.isEmpty() ? 0 : 1);
        if (!popupTitle.isEmpty())
            QCOMPARE(topOptions().value(QStringLiteral("title")).toString(), popupTitle);
        QStringList stack;
        for (const RouteEntry &entry : m_router->stack())
            stack << entry.location;
        QTEST(stack, "stack");
        QVERIFY(!m_prefs->has(pref::host));
        QTEST(m_prefs->has(pref::hideRouteModeTip), "tipKept");
    }

    void failedUserRefreshSignsOut_data()
    {
        QTest::addColumn<bool>("refreshFails");
        QTest::addColumn<bool>("hostChosen");
        QTest::addColumn<QStringList>("calls");
        const QString refresh = QStringLiteral("refreshUser");
        QTest::newRow("refresh fails") << true << true << QStringList{refresh, "logout", "refreshNodes retest=1"};
        // A refresh that succeeds keeps the user, so the accesses are fetched with the user's
        // token after the nodes.
        QTest::newRow("refresh answers") << false << true
                                         << QStringList{refresh, "refreshNodes retest=1", "refreshAccesses TKN"};
        // Without an answering host nobody is signed out.
        QTest::newRow("host lost meanwhile") << true << false
                                             << QStringList{refresh, "refreshNodes retest=1", "refreshAccesses TKN"};
    }

    // The reload checks the signed-in user against the new host; a refresh that fails signs out.
    void failedUserRefreshSignsOut()
    {
        QFETCH(bool, refreshFails);
        QFETCH(bool, hostChosen);
        QFETCH(QStringList, calls);
        m_work->accountValid = true;
        m_work->refreshFails = refreshFails;
        QVERIFY(runTask(m_recheck->recheckHosts({true, true})));
        // Must come before onChosen(), because the reload looks at this flag to decide whether a
        // failed refresh signs the user out.
        m_hosts.setHostChosen(hostChosen);
        m_work->onChosen();
        QTRY_VERIFY(!m_recheck->running());
        // Cuts off the leading refreshConfig and loadTranslations. If refreshUser was never
        // called, indexOf() gives -1, mid() returns the whole list and the comparison fails.
        QCOMPARE(m_work->calls.mid(m_work->calls.indexOf(QStringLiteral("refreshUser"))), calls);
        QCOMPARE(m_work->accountValid, !calls.contains(QStringLiteral("logout")));
    }

    void oneAtATime_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("silent twice") << true << 0;
        QTest::newRow("asked twice") << false << 1;
    }
    void oneAtATime()
    {
        QFETCH(bool, silent);
        QFETCH(int, dialogs);
        QVERIFY(runTask(m_recheck->recheckHosts({silent, true})));
        // The first search has not been answered, so this call must neither start a second
        // discovery nor add another busy dialog.
        QVERIFY(runTask(m_recheck->recheckHosts({silent, true})));
        QCOMPARE(m_work->discoveries, 1);
        QCOMPARE(int(m_dialogs->count()), dialogs);
    }

    // A search the user asks for (a press on a host warning) while a silent one runs: the busy
    // dialog shows at once, the running search reports its end to the user, and a brand reset
    // asked for is done by it.
    void askingDuringASilentSearchShowsItAtOnce_data()
    {
        QTest::addColumn<bool>("hostCheckOnly");
        QTest::addColumn<bool>("hostAnswers");
        QTest::addColumn<QString>("popupTitle");   // empty: the host failure dialog
        QTest::newRow("host check") << true << true << m_texts.translate("host_get_success_title");
        QTest::newRow("brand reset") << false << true << m_texts.translate("brain_reset_success_title");
        QTest::newRow("no host answers") << true << false << QString();
    }
    void askingDuringASilentSearchShowsItAtOnce()
    {
        QFETCH(bool, hostCheckOnly);
        QFETCH(bool, hostAnswers);
        QFETCH(QString, popupTitle);
        QVERIFY(runTask(m_recheck->recheckHosts({true, true})));
        QCOMPARE(m_dialogs->count(), 0);

        QVERIFY(runTask(m_recheck->recheckHosts({false, hostCheckOnly})));
        QCOMPARE(m_dialogs->count(), 1);   // the busy dialog, before any answer
        QCOMPARE(m_work->discoveries, 1);

        // The callbacks still belong to the silent search, since the second request started no
        // discovery. The running search therefore has to use the later request's settings when it
        // ends.
        if (hostAnswers)
            m_work->onChosen();
        else
            m_work->onErrors({QVariantMap{{"host", "https://api.test"}}});
        QTRY_VERIFY(!m_recheck->running());
        QCOMPARE(m_work->discoveries, 1);
        // In the brand reset row the first request was {true, true} and the second {false, false},
        // so a "disconnect" proves that the reset was taken over from the second.
        QCOMPARE(m_work->calls.contains(QStringLiteral("disconnect")), !hostCheckOnly);
        if (popupTitle.isEmpty()) {
            // The busy dialog has closed, and the failures went to showHostFailureDialog(), which
            // the fake records without opening anything in DialogHost.
            QCOMPARE(m_dialogs->count(), 0);
            QCOMPARE(m_work->shownFailures.size(), 1);
        } else {
            QCOMPARE(m_dialogs->count(), 1);
            QCOMPARE(topOptions().value(QStringLiteral("title")).toString(), popupTitle);
        }
    }

    void nothingWithoutAPage()
    {
        // This router has been given no location, so its stack has no page. The re-check must then
        // return before it starts a discovery or sets its guard.
        AppRouter empty(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        HostRecheck recheck(HostRecheck::Roles::of(m_work->roles()), m_hosts, *m_dialogs, empty, *m_prefs, m_texts, m_secure);
        QVERIFY(runTask(recheck.recheckHosts({false, true})));
        QCOMPARE(m_work->discoveries, 0);
        QVERIFY(!recheck.running());
    }

    void discoveryFailed_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("shown");
        QTest::newRow("shown") << false << 1;
        QTest::newRow("silent") << true << 0;
    }

    void discoveryFailed()
    {
        QFETCH(bool, silent);
        QVERIFY(runTask(m_recheck->recheckHosts({silent, true})));
        const QVariantList failures{QVariantMap{{QStringLiteral("error"), QVariantMap{{QStringLiteral("message"), QStringLiteral("m")}}}}};
        m_work->onErrors(failures);
        QTRY_VERIFY(!m_recheck->running());
        // A silent search keeps its failures to itself; one the user asked for passes them to the
        // failure dialog once.
        QTEST(int(m_work->shownFailures.size()), "shown");
        QCOMPARE(m_dialogs->count(), 0);  // the busy dialog is closed
        // The guard is clear: the next re-check runs.
        QVERIFY(runTask(m_recheck->recheckHosts({true, true})));
        // The count rises from 1 to 2 only if the failed search released the guard.
        QCOMPARE(m_work->discoveries, 2);
    }

    // A search the user asked for that ends with no host and no failure to show still says so.
    void discoveryFailedWithoutReasons_data()
    {
        QTest::addColumn<bool>("hostCheckOnly");
        QTest::newRow("host check") << true;
        QTest::newRow("brand reset") << false;
    }
    void discoveryFailedWithoutReasons()
    {
        QFETCH(bool, hostCheckOnly);
        QVERIFY(runTask(m_recheck->recheckHosts({false, hostCheckOnly})));
        // An empty list gives the host failure dialog nothing to show, so a popup titled after the
        // operation takes its place.
        m_work->onErrors({});
        QTRY_VERIFY(!m_recheck->running());
        QCOMPARE(m_dialogs->count(), 1);   // the busy dialog gave way to the failure popup
        const QString operation = QString::fromLatin1(hostCheckOnly ? kHostGetOperation : kBrainResetOperation);
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(),
                 m_texts.translate(operation + QStringLiteral("_failed_title")));
        QVERIFY(m_work->shownFailures.isEmpty());
    }

    void reloadFailureShowsTheFailedPopup()
    {
        // The host is found, but refreshConfig() throws during the reload. The re-check has to
        // catch this, clear its guard and replace the busy dialog with the failure popup.
        m_work->configFails = true;
        QVERIFY(runTask(m_recheck->recheckHosts({false, true})));
        m_work->onChosen();
        QTRY_VERIFY(!m_recheck->running());
        QCOMPARE(m_dialogs->count(), 1);
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(), m_texts.translate("host_get_failed_title"));
    }

    // Values written from the reset on go to the default brand's account; the old brand's stay
    // in its own.
    void brandResetMovesTheSecureStore()
    {
        const QString key = QStringLiteral("k");
        QVERIFY(setAppWord(QStringLiteral("sorvek")));
        // The store has to be told after the word changes; only then does the write below land in
        // the account of "sorvek".
        m_secure.appWordChanged();
        QVERIFY(runTaskFor(m_secure.write(key, QStringLiteral("old brand"))).value_or(false));
        // Records the old brand as the saved choice, which the reset must remove along with
        // switching the word.
        QVERIFY(runTask(m_prefs->set(pref::app, QStringLiteral("sorvek"))));

        QVERIFY(runTask(m_recheck->recheckHosts({true, false})));
        m_work->onChosen();
        QTRY_VERIFY(!m_recheck->running());
        QCOMPARE(appWord(), QStringLiteral("pirn"));
        // The account name is the app word followed by "_app_config_service", so it shows that the
        // store followed the switch.
        QCOMPARE(m_secure.account(), QStringLiteral("pirn_app_config_service"));
        QVERIFY(!m_prefs->has(pref::app));
        // Two optionals are nested here: the outer one is empty if the read gave no result, the
        // inner one if the key is absent. The "?" keeps an unfinished read from passing as a
        // missing key.
        QCOMPARE(runTaskFor(m_secure.read(key)).value_or(QStringLiteral("?")), std::nullopt);
        // Opened by its account name, because m_secure now points to the default brand and can no
        // longer reach the old value.
        PlatformSecureStorage oldBrand(QStringLiteral("sorvek_app_config_service"));
        QCOMPARE(runTaskFor(readSecureIn(oldBrand, key)).value_or(std::nullopt),
                 std::optional<QString>(QStringLiteral("old brand")));
    }

    // Without the consent even a silent re-check asks for it once the reload is done.
    void consentAskedAfterASilentReload()
    {
        // Takes back the consent that init() gave, before the re-check starts.
        setAgreed(false);
        QVERIFY(runTask(m_recheck->recheckHosts({true, true})));
        m_work->onChosen();
        // The silent run showed no busy dialog, so the single dialog awaited here is the consent
        // question.
        QTRY_COMPARE(m_dialogs->count(), 1);
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(), m_texts.translate("privacy_policy_title"));
        QVERIFY(m_dialogs->confirm(m_dialogs->topHandle()));
        QTRY_VERIFY(!m_recheck->running());
        // Comparing with a filled optional tells a stored true from a preference that is missing.
        QCOMPARE(m_prefs->get(pref::privacyPolicyAgreed), std::optional<bool>(true));
    }
};

VX_TEST_MAIN(TestHostRecheck)
#include "tst_host_recheck.moc"
