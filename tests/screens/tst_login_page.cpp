/*
 * Signs in through LoginPageState against a backend process that runs beside the test, and
 * compares what the fakes recorded. The usual path runs from a name and password through submit()
 * and the account operations to the backend, then back as a closed page, an opened page or a
 * failure notice. The work that follows a sign-in goes to a fake which can be held, so the moment
 * between signed in and page closed can be checked. Process and fakes are renewed around each
 * test, and remembered credentials must be stored before a page starts. The last test loads the
 * real QML view on the same state.
 */
#include "support/account_fakes.h"
#include "support/client_rig.h"
#include "support/model_fakes.h"
#include "support/standin_account.h"
#include "support/standin_process.h"
#include "support/test_main.h"
#include "support/tunnel_rig.h"
#include "support/view_root.h"
#include "support/warning_capture.h"

#include "account/account_operations.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/host_state.h"
#include "ui/route_pages.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "core/translation.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "screens/account/account_page_ports.h"
#include "screens/account/login_page_state.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>

using namespace vx;
using vx::test::StandinProcess;
using vx::test::TunnelRig;

namespace {

// The backend has to know this address together with kDemoPassword, because the successful
// sign-ins below depend on the pair.
const QString kDemoMail = QStringLiteral("demo@example.com");
const QString kDemoPassword = QStringLiteral("standin-demo-2026");

} // namespace

// The sign-in page's state against the backend stand-in, without a window, and its view offscreen.
class TestLoginPage : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests: it holds the backend process, the user model, the endpoints and the
    // remembered credentials. init() resets it, so nothing in it carries over by design.
    vx::test::StandinAccount m_account;
    vx::test::FakeAccountNavigation m_nav;
    vx::test::FakeAccountNotices m_notices;
    // init() replaces this object, and makePage() passes the current one to the page, so a page
    // must not live on into the next test.
    std::unique_ptr<vx::test::FakeAccountFollowUp> m_followUp;

    // Builds a page and starts it at once, as if a route with these arguments had opened it. The
    // configuration refresh has been requested when this returns, but the remembered name and
    // password arrive later, so tests wait for them with QTRY.
    std::unique_ptr<LoginPageState> makePage(const QVariantMap &args = {})
    {
        auto page = std::make_unique<LoginPageState>(*m_account.ops, m_nav, m_notices, *m_followUp, m_account.texts,
                                                      m_account.client.config, args);
        page->start();
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failed check in initTestCase() makes Qt Test skip the test functions, so a missing
        // program gives this one message instead of a failure in each of them.
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
    }

    void init()
    {
        // Qt Test calls init() before each data row too. The "first sign-in" row relies on this
        // reset, as it expects no name remembered from the rows before it.
        m_account.resetSignIn();
        QVERIFY(m_account.start());
        m_nav = vx::test::FakeAccountNavigation();
        m_notices = vx::test::FakeAccountNotices();
        m_followUp = std::make_unique<vx::test::FakeAccountFollowUp>();
    }

    void cleanup()
    {
        // cleanup() also runs after a failed check has left the test early, so the process does
        // not stay behind.
        m_account.stop();
    }

    // Follows one successful sign-in step by step: the user becomes valid, the reloads for the new
    // token run, and only then does the page close through the route named in "prev".
    void signInClosesThroughPrev()
    {
        auto page = makePage({{QStringLiteral("prev"), QStringLiteral("account")}});
        // The page reads the configuration's validators: it reloads them as it opens.
        QCOMPARE(m_followUp->configRefreshes, 1);
        // The leading space must not stop the sign-in from succeeding.
        page->setName(QStringLiteral(" ") + kDemoMail);
        page->setPassword(kDemoPassword);
        // The hold has to come before submit(). Otherwise the follow-up could finish and the page
        // could close before the checks in between are made.
        m_followUp->hold();
        page->submit();
        QVERIFY(page->submitting());
        page->submit();  // a second press while submitting is ignored
        // The new account's configuration and accesses load before the page closes.
        QTRY_COMPARE(m_followUp->refreshedTokens.size(), 1);
        // With the follow-up held, the user is already valid and the reload got that user's token,
        // yet the page still counts as submitting and has neither closed, reloaded nodes nor asked
        // for an advert.
        QVERIFY(m_account.user->isAccountValid());
        QCOMPARE(m_followUp->refreshedTokens.first(), m_account.user->currentUser()->token);
        QVERIFY(page->submitting());
        QVERIFY(m_nav.closedThrough.isEmpty());
        QCOMPARE(m_followUp->nodeRefreshes, 0);
        QVERIFY(m_followUp->adverts.isEmpty());
        m_followUp->release();
        QTRY_COMPARE(m_nav.closedThrough, QStringList{QStringLiteral("account")});
        // These checks do not wait: once the close is seen, the advert, the node reload and the
        // end of submitting must have happened as well.
        QCOMPARE(m_followUp->adverts, QStringList{QStringLiteral("login")});
        QVERIFY(!page->submitting());
        QCOMPARE(m_followUp->nodeRefreshes, 1);
        QVERIFY(m_notices.failures.isEmpty());
        QCOMPARE(m_account.standin->logEntries().size() > 0, true);
    }

    void signInLogsItsMethod_data()
    {
        QTest::addColumn<QString>("storedName");  // what the device remembered before
        QTest::addColumn<int>("homeNoticeResets");
        // The typed name has a space on both sides and still counts as the remembered one, so the
        // home notice is not reset. A different name, or none, gives one reset.
        QTest::newRow("same account") << kDemoMail << 0;
        QTest::newRow("another account") << "other@example.com" << 1;
        QTest::newRow("first sign-in") << "" << 1;
    }

    void signInLogsItsMethod()
    {
        QFETCH(QString, storedName);
        QFETCH(int, homeNoticeResets);
        // The name must be stored before makePage(), since the page looks for remembered
        // credentials as it starts.
        if (!storedName.isEmpty())
            QCoro::waitFor(m_account.memory->remember(storedName, QStringLiteral("old-password")));
        const QString typed = QStringLiteral(" ") + kDemoMail + QStringLiteral(" ");
        auto page = makePage({{QStringLiteral("name"), typed}});
        QTRY_COMPARE(page->name(), typed);
        page->setPassword(kDemoPassword);  // leaves a saved password's mode, clearing it
        // With a saved password the first call only empties the field, so the second is needed to
        // fill it. Without one, both calls set the same text.
        page->setPassword(kDemoPassword);
        page->submit();
        QTRY_COMPARE(m_nav.closedThrough.size(), 1);
        QCOMPARE(m_followUp->homeNoticeResets, homeNoticeResets);
        // The method is the kind of the account's own name: the stand-in's "demo" is a user name.
        const QList<QPair<QString, QVariantMap>> expected{
            {QStringLiteral("login"), {{QStringLiteral("method"), QStringLiteral("unknown")}}}};
        QCOMPARE(m_followUp->events, expected);
    }

    void signInMethodOfNames_data()
    {
        QTest::addColumn<QString>("name");  // "-": no name
        QTest::addColumn<QString>("method");
        QTest::newRow("e-mail") << "a.b+c@example.com" << "email";
        QTest::newRow("phone") << "+86 138 0013 8000" << "phone";
        QTest::newRow("user name") << "someone_here" << "unknown";
        QTest::newRow("no name") << "-" << "unknown";
    }

    // Calls signInMethodOf() directly, without a page. The optional last argument is appended to
    // the method, so "email" becomes "email - new pass".
    void signInMethodOfNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, method);
        // The data column holds a plain QString, so "-" is turned into an empty optional here.
        const std::optional<QString> value = name == QLatin1String("-") ? std::nullopt : std::optional<QString>(name);
        QCOMPARE(signInMethodOf(m_account.client.config, value), method);
        QCOMPARE(signInMethodOf(m_account.client.config, value, QStringLiteral(" - new pass")), method + QStringLiteral(" - new pass"));
    }

    // Each row spoils one input and keeps the other valid, so the expected message can come from
    // that input alone.
    void failureShowsThePopup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("key");
        QTest::newRow("wrong password") << kDemoMail << "not-the-password" << "login_credential_invalid";
        QTest::newRow("invalid character") << "demo#@example.com" << kDemoPassword << "invalid_character";
        QTest::newRow("empty password") << kDemoMail << "" << "email_or_phone_login_required_fields";
    }

    void failureShowsThePopup()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, key);
        auto page = makePage();
        page->setName(name);
        page->setPassword(password);
        page->submit();
        QTRY_COMPARE(m_notices.failures.size(), 1);
        // The title is recorded as a translation key, while the message is already translated
        // text. That is why only the second is compared through translate().
        QCOMPARE(m_notices.failures.first().first, QStringLiteral("login_failed"));
        QCOMPARE(m_notices.failures.first().second, m_account.texts.translate(key));
        // After a failure the user can try again: neither the page nor the user model is busy, and
        // no part of the follow-up has run.
        QVERIFY(!page->submitting());
        QVERIFY(!m_account.user->busy());
        QVERIFY(m_nav.closedThrough.isEmpty());
        QVERIFY(m_followUp->refreshedTokens.isEmpty());
        QVERIFY(m_followUp->events.isEmpty());
        QVERIFY(m_followUp->adverts.isEmpty());
        // Nothing is remembered from a failed sign-in.
        QCOMPARE(QCoro::waitFor(m_account.client.secure.readValue(secure::password)), std::nullopt);
    }

    void savedPasswordCanBeUsedOrReplaced()
    {
        QCoro::waitFor(m_account.memory->remember(kDemoMail, kDemoPassword));
        auto page = makePage();
        QTRY_COMPARE(page->name(), kDemoMail);
        QVERIFY(page->savedPasswordMode());
        // Name and password are both filled in, so the focus goes to the button.
        QCOMPARE(page->focusTarget(), QStringLiteral("button"));
        // In saved password mode the toggle has no effect, which keeps the stored password hidden.
        // Once the user has typed a new one, the same call does show it.
        page->togglePasswordVisible();
        QVERIFY(!page->passwordVisible());
        page->typeOverSavedPassword(QStringLiteral("x"));
        QCOMPARE(page->password(), QStringLiteral("x"));
        QVERIFY(!page->savedPasswordMode());
        page->togglePasswordVisible();
        QVERIFY(page->passwordVisible());

        // An edit of a saved password clears it instead of changing part of it.
        auto again = makePage();
        // Typing over the password on the first page did not change the stored one, so a new page
        // finds it again.
        QTRY_VERIFY(again->savedPasswordMode());
        // Passing the first five characters imitates deleting the end of the password. The result
        // is an empty field, not those five characters.
        again->setPassword(kDemoPassword.left(5));
        QCOMPARE(again->password(), QString());
        QVERIFY(!again->savedPasswordMode());
    }

    void routeNameWinsAndFocusFollows()
    {
        QCoro::waitFor(m_account.memory->remember(kDemoMail, kDemoPassword));
        auto page = makePage({{QStringLiteral("name"), QStringLiteral("other@example.com")}});
        QTRY_COMPARE(page->name(), QStringLiteral("other@example.com"));
        QCOMPARE(page->focusTarget(), QStringLiteral("button"));
        // Only the password is removed. The name is still remembered, so the next page has one
        // field left to fill and puts the focus there.
        QCoro::waitFor(m_account.client.secure.removeValue(secure::password));
        auto noPassword = makePage();
        QTRY_COMPARE(noPassword->focusTarget(), QStringLiteral("password"));
    }

    void deviceLimitOpensTheDevicesPage()
    {
        // These sign-ins go straight to the endpoints, past the page, and use up the devices the
        // account may have. The page's own attempt below is the fifth.
        for (int i = 0; i < 4; ++i)
            QVERIFY(!QCoro::waitFor(m_account.endpoints->signIn(kDemoMail, kDemoPassword, std::nullopt)).token.isEmpty());
        auto page = makePage({{QStringLiteral("prev"), QStringLiteral("login")}});
        page->setName(kDemoMail);
        page->setPassword(kDemoPassword);
        page->submit();
        QTRY_COMPARE(m_nav.opened.size(), 1);
        QCOMPARE(m_nav.opened.first().first, QStringLiteral("unbind"));
        const QVariantMap args = m_nav.opened.first().second;
        const QVariantList tokens = args.value(QStringLiteral("tokens")).toList();
        // Four tokens from the loop and one from the page's attempt: 4 + 1 = 5.
        QCOMPARE(tokens.size(), 5);
        QVERIFY(!page->submitting());
        QVERIFY(!m_account.user->isAccountValid());
        // The router accepts what the page hands over.
        const QVariantMap unbind = unbindArguments(RouteInput{args, true, systemTime()});
        QVERIFY(unbind.contains(QStringLiteral("login")));

        // The page hands over a callback inside the route arguments. Calling it with the chosen
        // "tid" completes the sign-in that the device limit stopped.
        const auto login = args.value(QStringLiteral("login")).value<DeviceLoginCallback>();
        const QString tid = tokens.first().toMap().value(QStringLiteral("tid")).toString();
        m_followUp->hold();
        auto signingIn = login(tid);
        // The busy popup stays up while the new account's reloads run.
        QTRY_COMPARE(m_followUp->refreshedTokens.size(), 1);
        QCOMPARE(m_notices.busyOpen, 1);
        m_followUp->release();
        // The task may be awaited only after release(). Waiting for it while the follow-up is held
        // would never end.
        QCoro::waitFor(std::move(signingIn));
        QVERIFY(m_account.user->isAccountValid());
        QCOMPARE(m_notices.busyShown, 1);
        QCOMPARE(m_notices.busyOpen, 0);
        QCOMPARE(m_nav.closedThrough, QStringList{QStringLiteral("login")});
    }

    void links_data()
    {
        QTest::addColumn<QString>("prev");
        QTest::addColumn<int>("backs");
        QTest::newRow("from the code page, back") << "code" << 1;
        QTest::newRow("elsewhere, a code page") << "home" << 0;
    }

    // Coming from the code page, registration just goes back to it. From "home" it opens a code
    // page of type "register", so that row has two opened pages and the recovery page is the last
    // of them.
    void links()
    {
        QFETCH(QString, prev);
        QFETCH(int, backs);
        auto page = makePage({{QStringLiteral("prev"), prev}});
        page->setName(QStringLiteral(" me@example.com "));
        page->openRegistration();
        QCOMPARE(m_nav.backs, backs);
        page->openPasswordRecovery();
        const auto recovery = m_nav.opened.last();
        QCOMPARE(recovery.first, QStringLiteral("code"));
        QCOMPARE(recovery.second.value("type").toString(), QStringLiteral("pass_set"));
        QCOMPARE(recovery.second.value("name").toString(), QStringLiteral("me@example.com"));
        if (backs == 0)
            QCOMPARE(m_nav.opened.first().second.value("type").toString(), QStringLiteral("register"));
        page->showAccountRecovery();
        QCOMPARE(m_notices.messages.size(), 1);
    }

    void viewLoadsWithItsState()
    {
        QCoro::waitFor(m_account.memory->remember(kDemoMail, kDemoPassword));
        // makePage() is not used because it would call start(). Here the remembered name can
        // appear only if the loaded view starts the state itself.
        auto state = std::make_unique<LoginPageState>(*m_account.ops, m_nav, m_notices, *m_followUp, m_account.texts,
                                                       m_account.client.config, QVariantMap{});
        vx::test::capturedWarnings().clear();
        const auto previous = qInstallMessageHandler(vx::test::captureWarnings);
        {
            // The inner block destroys the view, the component and the engine while the message
            // handler is still installed, so warnings from their teardown count too. The state is
            // declared outside and outlives them.
            vx::test::ViewRoot root;
            QQmlEngine engine;
            root.prepare(engine);
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velmorix/screens/account/LoginPage.qml")));
            // The state is given as an initial property, so it is set before the view's bindings
            // are first evaluated. If creation fails, the component's error text joins the
            // captured warnings.
            std::unique_ptr<QObject> view(component.createWithInitialProperties({{QStringLiteral("pageState"), QVariant::fromValue(state.get())}}));
            if (!view)
                vx::test::capturedWarnings() << component.errorString();
            QTRY_COMPARE(state->name(), kDemoMail);
            QCOMPARE(view ? view->property("login").value<QObject *>() : nullptr, state.get());
        }
        qInstallMessageHandler(previous);
        QVERIFY2(vx::test::capturedWarnings().isEmpty(), qPrintable(vx::test::capturedWarnings().join(QLatin1Char('\n'))));
    }
};

VX_TEST_MAIN(TestLoginPage)
#include "tst_login_page.moc"
