// The whole client offscreen against the backend stand-in, worked in its window with keys and the
// mouse as a new user would: agreeing to the privacy policy, registering with a code, signing out,
// signing in again, and a sign-in refused at the device limit.
#include "support/build_files.h"
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "app/app_main.h"
#include "app/app_services.h"
#include "platform/secure_store.h"
#include "screens/account/device_list_page_state.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

using namespace vx;
using vx::test::SignedInClient;
using vx::test::StandinProcess;

namespace {

constexpr int kStartTimeoutMs = 60000;
const QString kMail = QStringLiteral("e2e.user@example.com");
const QString kPassword = QStringLiteral("e2e-user-pass");
const QString kDemoMail = QStringLiteral("demo@example.com");
const QString kDemoPassword = QStringLiteral("standin-demo-2026");

} // namespace

class TestAccountFlow : public QObject
{
    Q_OBJECT

private:
    StandinProcess m_standin;
    QTemporaryDir m_dir;
    std::unique_ptr<AppServices> m_services;

    AppRouter &router() { return m_services->router(); }
    DialogHost &dialogs() { return m_services->dialogs(); }
    UserModel &user() { return m_services->user(); }
    QString topRoute() { return router().stack().last().page.name; }

    // The names of the events the client logged so far.
    QStringList analyticsEvents() const
    {
        QFile file(m_dir.filePath(QStringLiteral("analytics.jsonl")));
        QStringList names;
        if (!file.open(QIODevice::ReadOnly))
            return names;
        while (!file.atEnd()) {
            const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
            names << line.value(QStringLiteral("name")).toString();
        }
        return names;
    }

    // Closes the popups open (the welcome after a sign-up) with their button.
    void dismissPopups()
    {
        while (dialogs().count() > 0) {
            const int open = dialogs().count();
            QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
            QTRY_VERIFY(dialogs().count() < open);
        }
    }

    // From home, signed out: the sign-in button's prompt leads to the sign-in page by its footer.
    void openSignIn()
    {
        QVERIFY(SignedInClient::press(QStringLiteral("signInButton")));
        QVERIFY(SignedInClient::press(QStringLiteral("shareButton")));
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Login), kStartTimeoutMs);
    }

    void signOutThroughTheMenu()
    {
        QVERIFY(SignedInClient::openFromMenu(router(), QStringLiteral("signEntry")));
        QTRY_VERIFY_WITH_TIMEOUT(!user().isAccountValid(), kStartTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_standin.verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
        QVERIFY2(QFile::exists(vx::test::profileSeedProgram()), "build the profile_seed tool first");
        vx::test::prepareInProcessClient(m_dir.filePath("analytics.jsonl"));
        QVERIFY(m_standin.start());
        vx::test::askOnlyStandin(m_standin.baseUrl());
        QProcess seed;
        seed.start(vx::test::profileSeedProgram(), {"--host", m_standin.baseUrl()});
        QVERIFY(seed.waitForFinished(30000));
        QCOMPARE(seed.exitCode(), 0);

        m_services = startClient();
        // A new user: the privacy policy is agreed to with its button.
        QTRY_VERIFY_WITH_TIMEOUT(dialogs().count() > 0, kStartTimeoutMs);
        QVERIFY(SignedInClient::press(QStringLiteral("confirmButton")));
        QTRY_VERIFY_WITH_TIMEOUT(router().startupCompleted(), kStartTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Home), kStartTimeoutMs);
        QVERIFY(!user().isAccountValid());
        QVERIFY(QTest::qWaitForWindowActive(SignedInClient::window()));
    }

    void cleanupTestCase()
    {
        if (m_services)
            m_services->detachRootView();
        m_services.reset();
    }

    void registerSignOutSignIn()
    {
        // The sign-in button's prompt offers registering: the code page, where the address is typed.
        QVERIFY(SignedInClient::press(QStringLiteral("signInButton")));
        QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Code), kStartTimeoutMs);
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("codeEmailField")), kMail));
        QVERIFY(SignedInClient::press(QStringLiteral("codeRequestButton")));
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Register), kStartTimeoutMs);

        // The registration shows the address the code went to; the code and a password register.
        QQuickItem *mail = SignedInClient::waitForItem(QStringLiteral("registerEmailField"));
        QVERIFY(mail);
        QCOMPARE(mail->property("text").toString(), kMail);
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("registerPasswordField")), kPassword));
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("codeField")), QStringLiteral("246810")));
        QVERIFY(SignedInClient::press(QStringLiteral("registerButton")));
        QTRY_VERIFY_WITH_TIMEOUT(user().isAccountValid(), kStartTimeoutMs);
        QCOMPARE(m_standin.lastBody(QStringLiteral("/api/v3/user/signup")).value(QStringLiteral("name")).toString(), kMail);
        // Back where the flow started: the code and registration pages are gone.
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QCOMPARE(router().stack().size(), 1);
        QTRY_VERIFY(analyticsEvents().contains(QStringLiteral("sign_up")));
        dismissPopups();

        // Signing out leaves no password behind.
        signOutThroughTheMenu();
        QTRY_COMPARE(test::runTaskFor(m_services->secureStore().readValue(secure::password)).value_or(std::nullopt), std::nullopt);

        // The remembered name is filled in; the password was not kept outside a keyring, so the
        // field is empty and its eye works as for a typed one.
        openSignIn();
        QQuickItem *account = SignedInClient::waitForItem(QStringLiteral("accountField"));
        QVERIFY(account);
        QTRY_COMPARE(account->property("text").toString(), kMail);
        QQuickItem *password = SignedInClient::waitForItem(QStringLiteral("passwordField"));
        QVERIFY(password);
        QCOMPARE(password->property("text").toString(), QString());
        QVERIFY(password->property("toggleEnabled").toBool());
        QVERIFY(SignedInClient::typeInto(password, kPassword));
        QVERIFY(SignedInClient::press(QStringLiteral("loginButton")));
        QTRY_VERIFY_WITH_TIMEOUT(user().isAccountValid(), kStartTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QCOMPARE(router().stack().size(), 1);
        QCOMPARE(user().userName(), kMail);
        QCOMPARE(m_standin.lastBody(QStringLiteral("/api/v3/user/signin")).value(QStringLiteral("name")).toString(), kMail);
        QCOMPARE(dialogs().count(), 0);
    }

    void deviceLimitOpensTheDevicesPage()
    {
        if (user().isAccountValid())
            signOutThroughTheMenu();
        // The demo account allows five devices and holds one; four sign-ins elsewhere fill it.
        for (int i = 0; i < 4; ++i)
            QVERIFY(test::runTaskFor(m_services->api().requestSignIn(kDemoMail, kDemoPassword)).has_value());
        openSignIn();
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("accountField")), kDemoMail));
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("passwordField")), kDemoPassword));
        QVERIFY(SignedInClient::press(QStringLiteral("loginButton")));

        // Over the limit, the devices page opens in its sign-in mode with the account's devices;
        // the sign-in page below it is no longer busy.
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Unbind), kStartTimeoutMs);
        QCOMPARE(router().stack().last().page.arguments.value(QStringLiteral("tokens")).toList().size(), 5);
        QVERIFY(!user().isAccountValid());
        QQuickItem *loginButton = vx::test::findAnyItem(SignedInClient::window()->contentItem(), QStringLiteral("loginButton"));
        QVERIFY(loginButton);
        QTRY_COMPARE(loginButton->property("busyProgress").toReal(), 0.0);
        QQuickItem *list = SignedInClient::waitForItem(QStringLiteral("deviceList"));
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), 5);
        auto *devices = qobject_cast<DeviceListPageState *>(SignedInClient::pageStateOf(list));
        QVERIFY(devices);
        QVERIFY(devices->signInMode());

        // Choosing a device signs this one in in its place; the devices and sign-in pages close.
        QVERIFY(SignedInClient::press(QStringLiteral("unbindButton")));
        QTRY_VERIFY_WITH_TIMEOUT(user().isAccountValid(), kStartTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QCOMPARE(router().stack().size(), 1);
        QTRY_COMPARE(dialogs().count(), 0);
        // The account holds five devices again, this one in place of the chosen one. The devices
        // page signs in and closes without fetching the list: the backend is asked.
        RefreshUserOptions withDevices;
        withDevices.devices = true;
        QVERIFY(test::runTaskFor(user().refreshUser(withDevices), kStartTimeoutMs).has_value());
        QCOMPARE(user().currentUser()->tokens.size(), 5);
        QTRY_VERIFY(analyticsEvents().contains(QStringLiteral("device_unbind")));
        QTRY_VERIFY(analyticsEvents().contains(QStringLiteral("login")));
    }
};

VX_TEST_MAIN(TestAccountFlow)
#include "tst_account_flow.moc"
