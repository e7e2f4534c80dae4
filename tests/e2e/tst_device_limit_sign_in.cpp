// Signing in on a device over its account's device limit, as a user does it in the client's
// window: the sign-in page opens the devices page, which signs this device in in place of the
// device chosen there.
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "ui/app_router.h"
#include "app/app_services.h"
#include "ui/dialog_host.h"
#include "screens/account/account_pages.h"
#include "screens/account/device_list_page_state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

using namespace vx;
using vx::test::SignedInClient;

namespace {

constexpr int kTimeoutMs = 60000;
const QString kDemoMail = QStringLiteral("demo@example.com");
const QString kDemoPassword = QStringLiteral("standin-demo-2026");
// The seed's account that allows one device.
const QString kFreeMail = QStringLiteral("free@example.com");
const QString kFreePassword = QStringLiteral("standin-free-2026");

// Replaces the text of a field by typing, as a user does.
void typeInto(QQuickItem *field, const QString &text)
{
    QVERIFY(SignedInClient::typeInto(field, text));
}

} // namespace

class TestDeviceLimitSignIn : public QObject
{
    Q_OBJECT

    SignedInClient m_client;

    AppRouter &router() { return m_client.services().router(); }
    QString topRoute() { return router().stack().last().page.name; }

    // Signs out through the side menu's sign entry, from home.
    void signOutThroughTheMenu()
    {
        QVERIFY(SignedInClient::openFromMenu(router(), QStringLiteral("signEntry")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_client.services().user().isAccountValid(), kTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
    }

    // From home, signed out: the sign-in button's prompt leads to the sign-in page, where the
    // name and the password are typed and the sign-in button pressed.
    void submitSignIn(const QString &name, const QString &password)
    {
        QVERIFY(SignedInClient::submitSignIn(router(), QStringLiteral("shareButton"), name, password));
    }

    // How many tokens the backend holds for the account.
    int backendTokens(const QString &name, const QString &password)
    {
        const auto tokens = test::runTaskFor(m_client.services().api().requestDeviceLimitCheck(name, password));
        return tokens ? int(tokens->size()) : -1;
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const QString error = m_client.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void signInOverTheLimitSignsInInPlaceOfTheChosenDevice()
    {
        UserModel &user = m_client.services().user();
        QVERIFY(test::runTaskFor(user.logout()).value_or(false));
        QVERIFY(!user.isAccountValid());
        // The sign-out gave the seed's device back: the demo account allows five devices, and
        // five sign-ins elsewhere fill it.
        QTRY_COMPARE_WITH_TIMEOUT(m_client.standin().requestCount(QStringLiteral("/api/v3/user/token/delete")), 1, kTimeoutMs);
        for (int i = 0; i < 5; ++i)
            QVERIFY(test::runTaskFor(m_client.services().api().requestSignIn(kDemoMail, kDemoPassword)).has_value());

        QQuickWindow *window = SignedInClient::window();
        QVERIFY(window);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // A returning user: the page fills in the name signed in with last (the password is
        // kept in a keyring only, which this profile has not).
        QVERIFY(test::runTask(m_client.services().accountPages().operations().memory().remember(kDemoMail, kDemoPassword)));
        router().push(RouteId::Login);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Login));
        QQuickItem *account = nullptr;
        QTRY_VERIFY((account = SignedInClient::findItem(QStringLiteral("accountField"))));
        QTRY_COMPARE(account->property("text").toString(), kDemoMail);
        typeInto(account, kDemoMail);
        typeInto(SignedInClient::findItem(QStringLiteral("passwordField")), kDemoPassword);
        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("loginButton"))));

        // Over the limit, the devices page opens in its sign-in mode with the account's devices.
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Unbind), kTimeoutMs);
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = SignedInClient::findItem(QStringLiteral("deviceList"))));
        QTRY_COMPARE(list->property("count").toInt(), 5);
        auto *devices = qobject_cast<DeviceListPageState *>(SignedInClient::pageStateOf(list));
        QVERIFY(devices);
        QVERIFY(devices->signInMode());
        QVERIFY(!user.isAccountValid());

        // Signing the other device out signs this one in; the devices and sign-in pages close.
        QQuickItem *unbind = nullptr;
        QTRY_VERIFY((unbind = SignedInClient::findItem(QStringLiteral("unbindButton"))));
        QVERIFY(SignedInClient::click(unbind));
        QTRY_VERIFY_WITH_TIMEOUT(user.isAccountValid(), kTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QCOMPARE(router().stack().size(), 1);
        QTRY_COMPARE(m_client.services().dialogs().count(), 0);
        // The backend holds five devices, the chosen one no longer among them.
        RefreshUserOptions withDevices;
        withDevices.devices = true;
        QVERIFY(test::runTaskFor(user.refreshUser(withDevices), kTimeoutMs).has_value());
        const QJsonArray tokens = user.currentUser()->tokens;
        QCOMPARE(tokens.size(), 5);
        const QString replaced = m_client.standin().lastBody(QStringLiteral("/api/v3/user/signin")).value(QStringLiteral("tid")).toString();
        QVERIFY(!replaced.isEmpty());
        for (const QJsonValue &token : tokens)
            QVERIFY(token.toObject().value(QStringLiteral("id")).toString() != replaced);
    }

    // An account that allows one device: signing out from the side menu gives the device back,
    // so the next sign-in on this machine goes straight home.
    void signOutAndInAgainAtTheLimit()
    {
        signOutThroughTheMenu();
        submitSignIn(kFreeMail, kFreePassword);
        QTRY_VERIFY_WITH_TIMEOUT(m_client.services().user().isAccountValid(), kTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QCOMPARE(m_client.services().user().userName(), QStringLiteral("free-demo"));
        QTRY_COMPARE(m_client.services().dialogs().count(), 0);

        signOutThroughTheMenu();
        QTRY_COMPARE_WITH_TIMEOUT(backendTokens(kFreeMail, kFreePassword), 0, kTimeoutMs);
        submitSignIn(kFreeMail, kFreePassword);
        QTRY_VERIFY_WITH_TIMEOUT(m_client.services().user().isAccountValid(), kTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QCOMPARE(router().stack().size(), 1);
        QTRY_COMPARE(m_client.services().dialogs().count(), 0);
    }

    // A token of this machine the backend still holds (its revoke lost on the way) fills the
    // account: the devices page lets the user sign it out, and the sign-in finishes.
    void staleTokenOfThisDeviceCanBeSignedOut()
    {
        signOutThroughTheMenu();
        QTRY_COMPARE_WITH_TIMEOUT(backendTokens(kFreeMail, kFreePassword), 0, kTimeoutMs);
        QVERIFY(test::runTaskFor(m_client.services().api().requestSignIn(kFreeMail, kFreePassword)).has_value());

        submitSignIn(kFreeMail, kFreePassword);
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Unbind), kTimeoutMs);
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = SignedInClient::findItem(QStringLiteral("deviceList"))));
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QQuickItem *unbind = SignedInClient::waitForItem(QStringLiteral("unbindButton"));
        QVERIFY(unbind);
        QVERIFY(SignedInClient::click(unbind));
        QTRY_VERIFY_WITH_TIMEOUT(m_client.services().user().isAccountValid(), kTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QCOMPARE(router().stack().size(), 1);
        QTRY_COMPARE(m_client.services().dialogs().count(), 0);
        QCOMPARE(backendTokens(kFreeMail, kFreePassword), 1);
    }

    // A password reset for an account at its device limit sets the password; the popup says so
    // and why the sign-in was refused, and the sign-in page follows.
    void passwordResetAtTheLimitSaysThePasswordIsSet()
    {
        signOutThroughTheMenu();
        QTRY_COMPARE_WITH_TIMEOUT(backendTokens(kFreeMail, kFreePassword), 0, kTimeoutMs);
        QVERIFY(test::runTaskFor(m_client.services().api().requestSignIn(kFreeMail, kFreePassword)).has_value());

        QVERIFY(SignedInClient::press(QStringLiteral("signInButton")));
        QVERIFY(SignedInClient::press(QStringLiteral("shareButton")));
        QTRY_COMPARE(topRoute(), routeName(RouteId::Login));
        typeInto(SignedInClient::waitForItem(QStringLiteral("accountField")), kFreeMail);
        QVERIFY(SignedInClient::press(QStringLiteral("passRecoveryLink")));
        QTRY_COMPARE(topRoute(), routeName(RouteId::Code));
        QQuickItem *mail = SignedInClient::waitForItem(QStringLiteral("codeEmailField"));
        QVERIFY(mail);
        QCOMPARE(mail->property("text").toString(), kFreeMail);
        QVERIFY(SignedInClient::press(QStringLiteral("codeRequestButton")));
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Register), kTimeoutMs);
        typeInto(SignedInClient::waitForItem(QStringLiteral("registerPasswordField")), kFreePassword);
        typeInto(SignedInClient::waitForItem(QStringLiteral("codeField")), QStringLiteral("246810"));
        const int changes = m_client.standin().requestCount(QStringLiteral("/api/v3/user/change"));
        QVERIFY(SignedInClient::press(QStringLiteral("registerButton")));

        DialogHost &dialogs = m_client.services().dialogs();
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Login), kTimeoutMs);
        QCOMPARE(m_client.standin().requestCount(QStringLiteral("/api/v3/user/change")), changes + 1);
        QTRY_COMPARE(dialogs.count(), 1);
        const QVariantMap popup = dialogs.dialogs().last().toMap().value(QStringLiteral("options")).toMap();
        QCOMPARE(popup.value(QStringLiteral("title")).toString(), QStringLiteral("Password set"));
        const QString message = popup.value(QStringLiteral("lines")).toStringList().join(QString());
        QVERIFY2(message.contains(QStringLiteral("password is set")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("maximum number of devices")), qPrintable(message));
        QVERIFY(!m_client.services().user().isAccountValid());
        QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_COMPARE(dialogs.count(), 0);
    }
};

VX_TEST_MAIN(TestDeviceLimitSignIn)
#include "tst_device_limit_sign_in.moc"
