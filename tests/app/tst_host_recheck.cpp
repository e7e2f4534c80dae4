/*
 * Runs HostRecheck against a real router, dialog host and preference store, with RecheckWork in
 * place of the services. A test starts recheckHosts, whose task ends while the discovery is still
 * unanswered; the test then plays the answer by calling onChosen or onErrors and waits for
 * running() to turn false. The outcome is read from the recorded calls, the open dialogs, the
 * router's stack and the stored preferences. init() rebuilds these objects for each test row, but
 * the app word lives on in the process, so cleanup() has to put it back.
 */
#include "support/english_texts.h"
#include "support/fake_startup_work.h"
#include "support/task_runner.h"
#include "support/route_tables.h"
#include "support/test_main.h"

#include "api/host_state.h"
#include "app/app_router.h"
#include "app/dialog_host.h"
#include "app/host_recheck.h"
#include "app/sign_in_state.h"
#include "app/startup_completion.h"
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

// Only the router sees this answer. It stays false even in the "signed in" row, because the
// re-check takes the account from RecheckWork instead.
class SignedOut : public SignInState
{
public:
    bool isAccountValid() const override { return false; }
};

// The services the re-check drives: a discovery the test answers, and a record of the reload.
class RecheckWork : public vx::test::FakeStartupWork
{
public:
    int discoveries = 0;
    // Kept from the last discovery so that the test picks the moment of the answer. It is empty
    // until discoverHubHosts has run, and calling it then would throw std::bad_function_call.
    std::function<void()> onChosen;
    HostErrorsCallback onErrors;
    // Holds the service calls in the order they came. Tests compare the whole list, so a missing,
    // extra or swapped step fails. Discoveries and failure dialogs are recorded apart from it.
    QStringList calls;
    // One entry for each dialog, holding that dialog's full list of failures; the size therefore
    // counts dialogs and not failed hosts.
    QList<QVariantList> shownFailures;
    bool accountValid = false;
    bool configFails = false;
    std::chrono::milliseconds timeLeft{std::chrono::hours(1)};

    // Calls neither callback, which leaves the re-check running after its task has ended. A second
    // discovery overwrites the callbacks of the first.
    void discoverHubHosts(bool, std::function<void()> chosen, HostErrorsCallback errors) override
    {
        ++discoveries;
        onChosen = std::move(chosen);
        onErrors = std::move(errors);
    }
    // Ends at once, as if the user had closed the dialog, and never calls the function it is
    // given.
    QCoro::Task<> showHostFailureDialog(QVariantList failures, std::function<bool()>) override
    {
        shownFailures << failures;
        co_return;
    }
    bool isAccountValid() const override { return accountValid; }
    // The token comes back in the recorded "refreshAccesses TKN", which shows that the reload
    // passes on the token of this user.
    std::optional<User> currentUser() const override
    {
        if (!accountValid)
            return std::nullopt;
        User user;
        user.token = QStringLiteral("TKN");
        return user;
    }
    std::chrono::milliseconds remainingTime() const override { return timeLeft; }
    void clearPlanActive() override { calls << QStringLiteral("clearPlanActive"); }
    // The error goes through the callback while the task itself ends normally, so nothing is
    // thrown into the reload and its later steps still run.
    QCoro::Task<> refreshUser(ErrorCallback onError) override
    {
        calls << QStringLiteral("refreshUser");
        // The refresh fails for a reason other than a dead session.
        if (onError)
            onError(std::make_exception_ptr(std::runtime_error("timed out")));
        co_return;
    }
    QCoro::Task<> logout() override
    {
        calls << QStringLiteral("logout");
        co_return;
    }
    // The call is recorded before the throw, so the list shows the attempt even when it fails. The
    // exception reaches whoever awaits the task.
    QCoro::Task<> refreshConfig() override
    {
        calls << QStringLiteral("refreshConfig");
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
        // The bool is written as a number, hence "retest=1" in the expected lists.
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
    SignedOut m_signIn;
    HostState m_hosts;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<DialogHost> m_dialogs;
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<RecheckWork> m_work;
    test::EnglishTexts m_texts;
    SecureStore m_secure{&createPlatformSecureStorage};
    // Declared last, so it is destroyed before the objects it was built from.
    std::unique_ptr<HostRecheck> m_recheck;

    // With no dialog open this gives an empty map, so a title comparison fails cleanly instead of
    // reading the last element of an empty list.
    QVariantMap topOptions() const
    {
        const QVariantList open = m_dialogs->dialogs();
        return open.isEmpty() ? QVariantMap{} : open.last().toMap().value(QStringLiteral("options")).toMap();
    }

    // A failing QVERIFY returns from this helper only: the failure is recorded, but the calling
    // function carries on.
    void setAgreed(bool agreed)
    {
        QVERIFY(runTask(m_prefs->setPrefBool(QString::fromLatin1(kPrefPrivacyPolicyAgreed), agreed)));
    }

private Q_SLOTS:
    void init()
    {
        m_hosts.reset();
        // A host is chosen up front so that the tests can see the re-check drop it.
        m_hosts.setChosenHost(QStringLiteral("https://api.test"), true);
        m_router = std::make_unique<AppRouter>(test::routesWithPagesToCome(), m_signIn, &systemTime);
        m_dialogs = std::make_unique<DialogHost>(nullptr);
        m_prefs = std::make_unique<PreferenceStore>(openPlatformPreferences());
        m_work = std::make_unique<RecheckWork>();
        m_recheck = std::make_unique<HostRecheck>(*m_work, m_hosts, *m_dialogs, *m_router, *m_prefs, m_texts, m_secure);
        m_router->completeStartup();
        m_router->go(QStringLiteral("/"));
        // A second page above "/" makes the two outcomes differ: a stack of "/" and "/faq" means
        // the user stayed, "/" alone means the re-check went home.
        m_router->push(QStringLiteral("/faq"));
        // With the consent given, no consent dialog adds to the dialog counts. The consent test
        // takes it back.
        setAgreed(true);
        // Any stored value will do here, as the reload test only asks whether the preference is
        // gone afterwards. The tip below is kept by a host check and removed by a brand reset.
        QVERIFY(runTask(m_prefs->setPrefString(QString::fromLatin1(kPrefPreferredHost), QStringLiteral("x"))));
        QVERIFY(runTask(m_prefs->setPrefBool(QString::fromLatin1(kPrefHideRouteModeTip), true)));
    }

    // Runs after a failed test too, so a brand test that stops halfway does not leave its word to
    // the next one. The word is set first, because the secure store has to be told after the
    // change.
    void cleanup()
    {
        m_hosts.reset();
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
        // The steps shared by the rows without an account. A brand reset puts "disconnect" in
        // front; a valid account adds "refreshUser" before the nodes and "refreshAccesses" after
        // them.
        const QStringList reload{"refreshConfig", "loadTranslations", "refreshNodes retest=1"};
        QTest::newRow("host check") << false << true << false << reload << m_texts.translate("host_get_success_title")
                                    << QStringList{"/", "/faq"} << true;
        // Silence changes what is shown and not what is done: the calls equal those of the row
        // above, but no popup is expected.
        QTest::newRow("silent") << true << true << false << reload << QString() << QStringList{"/", "/faq"} << true;
        QTest::newRow("brand reset goes home")
            << false << false << false << QStringList{"disconnect", "refreshConfig", "loadTranslations", "refreshNodes retest=1"}
            << m_texts.translate("brain_reset_success_title") << QStringList{"/"} << false;
        // A refresh failure that is no dead session keeps the user signed in.
        QTest::newRow("signed in")
            << true << true << true
            << QStringList{"refreshConfig", "loadTranslations", "refreshUser", "refreshNodes retest=1", "refreshAccesses TKN"}
            << QString() << QStringList{"/", "/faq"} << true;
    }

    void reloadAfterAHostAnswered()
    {
        QFETCH(bool, silent);
        QFETCH(bool, hostCheckOnly);
        QFETCH(QString, popupTitle);
        // The row's name switches the account on, so this text and the tag in the data function
        // must stay equal.
        m_work->accountValid = QTest::currentDataTag() == QByteArray("signed in");
        QVERIFY(runTask(m_recheck->recheckHosts({silent, hostCheckOnly})));
        QVERIFY(m_recheck->running());
        QCOMPARE(m_work->discoveries, 1);
        // Checked before the answer: the old host is already dropped while the discovery is
        // pending.
        QVERIFY(!m_hosts.hostChosen());
        QCOMPARE(m_dialogs->count(), silent ? 0 : 1);  // the busy dialog

        m_work->onChosen();
        // The reload goes on after the callback has returned, so its end is waited for with the
        // event loop running.
        QTRY_VERIFY(!m_recheck->running());
        QTEST(m_work->calls, "calls");
        // A count of 1 is now the result popup and no longer the busy dialog, which the title
        // below confirms.
        QCOMPARE(m_dialogs->count(), popupTitle.isEmpty() ? 0 : 1);
        if (!popupTitle.isEmpty())
            QCOMPARE(topOptions().value(QStringLiteral("title")).toString(), popupTitle);
        QStringList stack;
        for (const RouteEntry &entry : m_router->stack())
            stack << entry.location;
        QTEST(stack, "stack");
        QVERIFY(!m_prefs->hasPref(QString::fromLatin1(kPrefPreferredHost)));
        QTEST(m_prefs->hasPref(QString::fromLatin1(kPrefHideRouteModeTip)), "tipKept");
    }

    // The first call is silent and the second is not. Had the second got past the guard, it would
    // have opened a busy dialog and raised the discoveries to 2.
    void oneAtATime()
    {
        QVERIFY(runTask(m_recheck->recheckHosts({true, true})));
        QVERIFY(runTask(m_recheck->recheckHosts({false, true})));
        QCOMPARE(m_work->discoveries, 1);
        QCOMPARE(m_dialogs->count(), 0);
    }

    void nothingWithoutAPage()
    {
        // This router never navigates, so it has no page. The re-check must then end without a
        // discovery and without leaving its guard set.
        AppRouter empty(test::routesWithPagesToCome(), m_signIn, &systemTime);
        HostRecheck recheck(*m_work, m_hosts, *m_dialogs, empty, *m_prefs, m_texts, m_secure);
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
        // One failed host, in the nested form of an error map that holds a message.
        const QVariantList failures{QVariantMap{{QStringLiteral("error"), QVariantMap{{QStringLiteral("message"), QStringLiteral("m")}}}}};
        m_work->onErrors(failures);
        QTRY_VERIFY(!m_recheck->running());
        QTEST(int(m_work->shownFailures.size()), "shown");
        QCOMPARE(m_dialogs->count(), 0);  // the busy dialog is closed
        // The guard is clear: the next re-check runs.
        QVERIFY(runTask(m_recheck->recheckHosts({true, true})));
        QCOMPARE(m_work->discoveries, 2);
    }

    // The throw comes from the first reload step. It must still clear the guard and leave just the
    // failure popup, with the busy dialog gone.
    void reloadFailureShowsTheFailedPopup()
    {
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
        // Until this call the store has not been told of the new word; the write below is meant
        // for the account of "sorvek".
        m_secure.appWordChanged();
        QVERIFY(runTaskFor(m_secure.write(key, QStringLiteral("old brand"))).value_or(false));
        QVERIFY(runTask(m_prefs->setPrefString(QString::fromLatin1(kPrefApp), QStringLiteral("sorvek"))));

        // Silent, and not a host check only, which makes it a brand reset without a popup.
        QVERIFY(runTask(m_recheck->recheckHosts({true, false})));
        m_work->onChosen();
        QTRY_VERIFY(!m_recheck->running());
        QCOMPARE(appWord(), QStringLiteral("pirn"));
        QCOMPARE(m_secure.account(), QStringLiteral("pirn_app_config_service"));
        QVERIFY(!m_prefs->hasPref(QString::fromLatin1(kPrefApp)));
        // The result is an optional inside an optional. The outer one is empty if the task gave no
        // result, which "?" turns into a mismatch; only a finished read that found nothing equals
        // nullopt.
        QCOMPARE(runTaskFor(m_secure.read(key)).value_or(QStringLiteral("?")), std::nullopt);
        // The old account is opened directly, since m_secure has moved on to the default brand by
        // now.
        PlatformSecureStorage oldBrand(QStringLiteral("sorvek_app_config_service"));
        QCOMPARE(runTaskFor(readSecureIn(oldBrand, key)).value_or(std::nullopt),
                 std::optional<QString>(QStringLiteral("old brand")));
    }

    // Without the consent even a silent re-check asks for it once the reload is done.
    void consentAskedAfterASilentReload()
    {
        setAgreed(false);
        QVERIFY(runTask(m_recheck->recheckHosts({true, true})));
        m_work->onChosen();
        // A silent run opens no busy dialog, so the first one to appear is the consent request.
        QTRY_COMPARE(m_dialogs->count(), 1);
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(), m_texts.translate("privacy_policy_title"));
        QVERIFY(m_dialogs->confirm(m_dialogs->topHandle()));
        QTRY_VERIFY(!m_recheck->running());
        QCOMPARE(m_prefs->getPrefBool(QString::fromLatin1(kPrefPrivacyPolicyAgreed)), std::optional<bool>(true));
    }
};

VX_TEST_MAIN(TestHostRecheck)
#include "tst_host_recheck.moc"
