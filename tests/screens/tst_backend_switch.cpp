// The backend switch: what it changes when it works, what it leaves as it was when it fails or
// is refused, and that it stays busy until its reload has ended.
#include "support/config_map.h"
#include "support/english_texts.h"
#include "support/fake_startup_work.h"
#include "support/route_tables.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/host_state.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "platform/platform_secure_storage.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "screens/about/backend_switch.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/route_table.h"
#include "ui/sign_in_state.h"

#include <stdexcept>

using namespace vx;
using vx::test::runTask;
using vx::test::runTaskFor;

// Runs a BackendSwitch on scripted startup services and compares what a change leaves behind: its
// outcome, the recorded calls, the app word, the secure store's account, the preferences, the
// router's stack and the top dialog. The services, router, dialogs and switch are made anew in
// init(), while the host state, the secure store and the app word outlive a test and are put back
// in cleanup(). A test first sets the starting word and scripts the services, then calls change(),
// which runs the coroutine and hands back its outcome. The busy test instead starts the change
// detached, so that it can act while the reload is held.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

class SignedOut : public SignInState
{
public:
    bool isAccountValid() const override { return false; }
};

// The reload's services: each step is recorded, one of them may fail, translations may be held.
class SwitchWork : public vx::test::FakeStartupWork
{
public:
    bool admin = true;
    // Compared with the step's own name: refreshConfig, loadTranslations or refreshNodes. Left
    // unset, it matches none of them.
    QString failAt;   // the step that throws
    QStringList calls;
    // A map with "mark" passes as a backend's answer. The refusal test replaces it with one that
    // has only an "error".
    QVariantMap probeAnswer{{QStringLiteral("mark"), 1}};
    // Starts as the host that init() puts into the host state, so both agree before a change.
    QString chosen = QStringLiteral("https://api.test");
    // Null means translations do not wait. Shared, because the test opens the latch while the
    // coroutine is waiting on it.
    std::shared_ptr<Latch> translationsHeld;
    // What a search of the hosts reports at once: a host chosen, or these failures.
    bool searchFinds = true;
    QVariantList searchFailures;

    // Exactly one callback runs, before this returns. Finding a host does not alter `chosen` here.
    void discoverHubHosts(bool, std::function<void()> onChosen, HostErrorsCallback onErrors) override
    {
        calls << QStringLiteral("discover");
        if (searchFinds)
            onChosen();
        else
            onErrors(searchFailures);
    }

    bool isAdminUser() const override { return admin; }
    QString chosenHost() const override { return chosen; }
    void setChosenDomain(QString host) override { chosen = host; }
    QCoro::Task<QVariantMap> probeHost(QString host) override
    {
        calls << QStringLiteral("probe ") + host;
        co_return probeAnswer;
    }
    QCoro::Task<> refreshConfig() override { return step(QStringLiteral("refreshConfig")); }
    QCoro::Task<> loadTranslations() override
    {
        // Recorded before the wait, so a test can see that the reload has reached this step while
        // it is still held.
        calls << QStringLiteral("loadTranslations");
        // The local copy keeps the latch alive across the suspension, even if the member is
        // replaced meanwhile.
        if (const std::shared_ptr<Latch> held = translationsHeld)
            co_await held->wait();
        if (failAt == QLatin1String("loadTranslations"))
            throw std::runtime_error("loadTranslations failed");
    }
    QCoro::Task<> refreshNodes(bool) override { return step(QStringLiteral("refreshNodes")); }

private:
    // The name is taken by value so that the coroutine's frame owns it.
    QCoro::Task<> step(QString name)
    {
        // Recorded before the throw: a failed step still appears in the calls, which
        // failedSwitchRollsBack() relies on.
        calls << name;
        if (failAt == name)
            throw std::runtime_error("failed");
        // This makes the function a coroutine, so the exception is kept in the task and comes out
        // where the task is awaited, not at the call.
        co_return;
    }
};

} // namespace

class TestBackendSwitch : public QObject
{
    Q_OBJECT

    SignedOut m_signIn;
    HostState m_hosts;
    test::EnglishTexts m_texts;
    SecureStore m_secure{&createPlatformSecureStorage};
    test::ConfigMap m_config;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<DialogHost> m_dialogs;
    std::unique_ptr<SwitchWork> m_work;
    // Declared last and so destroyed first, since it is built on references to the members above.
    std::unique_ptr<BackendSwitch> m_switch;

    QVariantMap topOptions() const
    {
        // The last entry is the newest dialog. With none open the map is empty, so a title
        // comparison fails plainly instead of reading past the list.
        const QVariantList open = m_dialogs->dialogs();
        return open.isEmpty() ? QVariantMap{} : open.last().toMap().value(QStringLiteral("options")).toMap();
    }
    PreferenceStore &prefs() { return *m_work->store; }

    // The app word, its store and its preference, as one starts with them.
    void startWith(const QString &word)
    {
        // A failing QVERIFY returns from this helper only; the calling test goes on with its next
        // line.
        QVERIFY(setAppWord(word));
        // Has to follow setAppWord(): the store's account name is built from the word, as in
        // "sorvek_app_config_service".
        m_secure.appWordChanged();
        // The default word is represented by an absent preference, the same state a switch to an
        // empty word leaves.
        if (word == QLatin1String("pirn"))
            QVERIFY(runTask(prefs().remove(pref::app)));
        else
            QVERIFY(runTask(prefs().set(pref::app, word)));
    }

    BackendSwitch::Outcome change(const QString &host, const QString &app)
    {
        // If the run yields no outcome, it counts as Refused.
        return runTaskFor(m_switch->change(host, app)).value_or(BackendSwitch::Outcome::Refused);
    }

private Q_SLOTS:
    void init()
    {
        // The host state is shared by the tests, so what the last one chose is cleared before the
        // known host is set.
        m_hosts.reset();
        m_hosts.setChosenHost(QStringLiteral("https://api.test"), true);
        m_hosts.setChosenHostListed(true);
        m_router = std::make_unique<AppRouter>(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        m_dialogs = std::make_unique<DialogHost>(nullptr);
        m_work = std::make_unique<SwitchWork>();
        // The router, dialogs and services are dereferenced here and must already exist.
        m_switch = std::make_unique<BackendSwitch>(m_work->roles(), m_hosts, *m_dialogs, *m_router, m_texts, m_secure, m_config);
        m_router->completeStartup();
        m_router->go(QStringLiteral("/"));
        // A second page makes the two results distinguishable: a successful switch cuts the stack
        // to 1, a failed one leaves it at 2.
        m_router->push(QStringLiteral("/faq"));
    }

    void cleanup()
    {
        // The switch goes first, because the next init() replaces the router, dialogs and services
        // it refers to before it makes a new switch.
        m_switch.reset();
        m_hosts.reset();
        // The word lives outside the fixture. refusedChangesNothing() expects "pirn" without
        // setting it, so a word left by an earlier test would break it.
        QVERIFY(setAppWord(QStringLiteral("pirn")));
        m_secure.appWordChanged();
    }

    void switchMovesWordStoreAndPreference_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("word");
        QTest::addColumn<std::optional<QString>>("preference");
        // The spaces around the typed word are dropped: " sorvek " becomes "sorvek" in the word,
        // the account and the preference.
        QTest::newRow("to another word") << "pirn" << " sorvek " << "sorvek" << std::optional<QString>("sorvek");
        QTest::newRow("empty is the default word") << "sorvek" << "" << "pirn" << std::optional<QString>();
        // The same word again is no shortcut: the probe and all three reload steps are still
        // expected.
        QTest::newRow("unchanged") << "sorvek" << "sorvek" << "sorvek" << std::optional<QString>("sorvek");
    }
    void switchMovesWordStoreAndPreference()
    {
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QString, word);
        QFETCH(std::optional<QString>, preference);
        startWith(start);
        // Marked as fetched first, so that the later check can only pass if the switch cleared the
        // mark.
        m_hosts.freshness().markFetched(m_hosts, QStringLiteral("config"), QDateTime::currentDateTimeUtc());
        QCOMPARE(change(QStringLiteral("https://api.test"), typed), BackendSwitch::Outcome::Switched);
        QCOMPARE(appWord(), word);
        // Nothing of the old backend counts as fetched.
        QVERIFY(!m_hosts.freshness().wasFetched(QStringLiteral("config"), QString()));
        QCOMPARE(m_secure.account(), word + QStringLiteral("_app_config_service"));
        QCOMPARE(prefs().get(pref::app), preference);
        // The exact order matters: the host is probed before anything is reloaded. A typed host
        // causes no "discover".
        QCOMPARE(m_work->calls, (QStringList{"probe https://api.test", "refreshConfig", "loadTranslations",
                                             "refreshNodes"}));
        // Home becomes the only page, with the success dialog over it.
        QCOMPARE(m_router->stack().size(), 1);
        QCOMPARE(m_router->currentLocation(), routeLocation(RouteId::Home));
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(),
                 m_texts.translate(QStringLiteral("brain_change_success_title")));
        QVERIFY(!m_switch->running());
    }

    // Before and after the store and the preference were written, a failure leaves the word, the
    // store and the preference as they were.
    void failedSwitchRollsBack_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("failAt");
        // From "sorvek" there is a stored preference to bring back. From "pirn" there is none, so
        // the rollback must leave it absent again.
        QTest::newRow("configuration, from another word") << "sorvek" << "refreshConfig";
        QTest::newRow("translations, from another word") << "sorvek" << "loadTranslations";
        QTest::newRow("nodes, from the default word") << "pirn" << "refreshNodes";
        QTest::newRow("translations, from the default word") << "pirn" << "loadTranslations";
    }
    void failedSwitchRollsBack()
    {
        QFETCH(QString, start);
        QFETCH(QString, failAt);
        startWith(start);
        const std::optional<QString> preferenceBefore = prefs().get(pref::app);
        const QString accountBefore = m_secure.account();
        m_work->failAt = failAt;
        // "otherword" differs from both starting words, so a word that was not rolled back would
        // show.
        QCOMPARE(change(QStringLiteral("https://api.test"), QStringLiteral("otherword")), BackendSwitch::Outcome::Failed);
        // Shows that the change got as far as the chosen step and did not fail earlier.
        QVERIFY(m_work->calls.contains(failAt));
        QCOMPARE(appWord(), start);
        QCOMPARE(m_secure.account(), accountBefore);
        QCOMPARE(prefs().get(pref::app), preferenceBefore);
        QCOMPARE(m_router->stack().size(), 2);
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(),
                 m_texts.translate(QStringLiteral("brain_change_failed_title")));
        QVERIFY(!m_switch->running());
    }

    // Nothing is probed, reloaded or written for a refused change.
    void refusedChangesNothing_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QVariantMap>("answer");
        QTest::addColumn<QString>("dialogTitle");   // empty: none
        // This refusal is silent, while the other two rows expect one dialog.
        QTest::newRow("no longer an administrator") << false << "sorvek" << QVariantMap{{"mark", 1}} << QString();
        QTest::newRow("word with a path in it") << true << "../x" << QVariantMap{{"mark", 1}} << "brain_app_invalid";
        QTest::newRow("host without the mark")
            << true << "sorvek"
            << QVariantMap{{"error", QVariantMap{{"message", "refused by the host"}}}} << "brain_change_failed_title";
    }
    void refusedChangesNothing()
    {
        QFETCH(bool, admin);
        QFETCH(QString, app);
        QFETCH(QVariantMap, answer);
        QFETCH(QString, dialogTitle);
        m_work->admin = admin;
        m_work->probeAnswer = answer;
        // The host differs from the chosen one, so that a wrongly stored host would be noticed
        // below.
        QCOMPARE(change(QStringLiteral("https://other.test"), app), BackendSwitch::Outcome::Refused);
        QCOMPARE(appWord(), QStringLiteral("pirn"));
        QCOMPARE(m_work->chosen, QStringLiteral("https://api.test"));
        QVERIFY(!prefs().has(pref::host));
        // refreshConfig is the first reload step, so its absence means that the reload never
        // began.
        QVERIFY(!m_work->calls.contains(QStringLiteral("refreshConfig")));
        QCOMPARE(m_dialogs->count(), dialogTitle.isEmpty() ? 0 : 1);
        if (dialogTitle.isEmpty())
            return;
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(), m_texts.translate(dialogTitle));
        if (answer.contains(QStringLiteral("error")))
            QCOMPARE(topOptions().value(QStringLiteral("lines")).toStringList(), QStringList{"refused by the host"});
    }

    // A typed host that answers is chosen and saved before the reload.
    void answeringHostIsChosenAndSaved()
    {
        QCOMPARE(change(QStringLiteral(" https://other.test "), QString()), BackendSwitch::Outcome::Switched);
        QCOMPARE(m_work->chosen, QStringLiteral("https://other.test"));
        QCOMPARE(prefs().get(pref::host), std::optional<QString>(QStringLiteral("https://other.test")));
        QVERIFY(m_hosts.hostChosen());
    }

    // An empty host field searches the hosts anew and forgets the saved host when one answers.
    void emptyHostSearchesAnew_data()
    {
        QTest::addColumn<bool>("finds");
        QTest::addColumn<QVariantList>("failures");
        QTest::addColumn<QStringList>("lines");   // of the failure dialog; empty when found
        QTest::newRow("found") << true << QVariantList{} << QStringList{};
        // One line per failure, in order: the message "a" for the first, and an empty line for the
        // map that has no error.
        QTest::newRow("none, with reasons")
            << false << QVariantList{QVariantMap{{"error", QVariantMap{{"message", "a"}}}}, QVariantMap{}}
            << QStringList{"a", ""};
        // With no failures to list, a single general text takes their place.
        QTest::newRow("none, without reasons")
            << false << QVariantList{} << QStringList{m_texts.translate(QStringLiteral("brain_change_failed_msg"))};
    }
    void emptyHostSearchesAnew()
    {
        QFETCH(bool, finds);
        QFETCH(QVariantList, failures);
        QFETCH(QStringList, lines);
        // A saved host must exist beforehand, or its removal could not be told from its never
        // having been there.
        QVERIFY(runTask(prefs().set(pref::host, QStringLiteral("https://saved.test"))));
        m_work->searchFinds = finds;
        m_work->searchFailures = failures;
        // A field of spaces counts as empty.
        QCOMPARE(change(QStringLiteral("  "), QString()),
                 finds ? BackendSwitch::Outcome::Switched : BackendSwitch::Outcome::Refused);
        QCOMPARE(m_work->calls.first(), QStringLiteral("discover"));
        // The saved host is dropped only when the search finds one; a fruitless search keeps it.
        QCOMPARE(prefs().has(pref::host), !finds);
        QCOMPARE(m_work->calls.contains(QStringLiteral("refreshConfig")), finds);
        if (finds)
            return;
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(),
                 m_texts.translate(QStringLiteral("brain_change_failed_title")));
        QCOMPARE(topOptions().value(QStringLiteral("lines")).toStringList(), lines);
    }

    // The switch is busy until its reload has ended: a second press meanwhile changes nothing.
    void busyUntilTheReloadEnds()
    {
        auto held = std::make_shared<Latch>();
        m_work->translationsHeld = held;
        QSignalSpy running(m_switch.get(), &BackendSwitch::runningChanged);
        // Shared with the coroutine, so the place for the result still exists if a failed check
        // ends this test early.
        auto first = std::make_shared<std::optional<BackendSwitch::Outcome>>();
        // Everything is passed as a parameter, not captured: the lambda object is gone after this
        // statement, while parameters live on in the coroutine's frame.
        startDetached([](BackendSwitch &backend, std::shared_ptr<std::optional<BackendSwitch::Outcome>> out)
                          -> QCoro::Task<> {
            // Locals of the coroutine, so both strings last until the awaited change has ended.
            const QString host = QStringLiteral("https://api.test");
            const QString app = QStringLiteral("sorvek");
            *out = co_await backend.change(host, app);
        }(
            *m_switch, first));
        QTRY_VERIFY(m_work->calls.contains(QStringLiteral("loadTranslations")));
        QVERIFY(m_switch->running());
        // Valid input that would otherwise be accepted; it is refused only because the first
        // change is still running.
        QCOMPARE(change(QStringLiteral("https://api.test"), QStringLiteral("other")), BackendSwitch::Outcome::Refused);
        QCOMPARE(m_work->calls.count(QStringLiteral("refreshConfig")), 1);
        held->open();
        QTRY_VERIFY(first->has_value());
        QCOMPARE(**first, BackendSwitch::Outcome::Switched);
        QVERIFY(!m_switch->running());
        // One signal for the start and one for the end; the refused press adds none.
        QCOMPARE(running.count(), 2);
        // The first press's word won, not "other".
        QCOMPARE(appWord(), QStringLiteral("sorvek"));
    }
};

VX_TEST_MAIN(TestBackendSwitch)
#include "tst_backend_switch.moc"
