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

// Replaces the text of a field by typing, as a user does.
void typeInto(QQuickItem *field, const QString &text)
{
    QVERIFY(SignedInClient::click(field));
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(field->window(), Qt::Key_A, Qt::ControlModifier);
    SignedInClient::typeText(text);
    QTRY_COMPARE(field->property("text").toString(), text);
}

} // namespace

class TestDeviceLimitSignIn : public QObject
{
    Q_OBJECT

    SignedInClient m_client;

    AppRouter &router() { return m_client.services().router(); }
    QString topRoute() { return router().stack().last().page.name; }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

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
        // The demo account allows five devices and holds one: four more sign-ins fill it.
        for (int i = 0; i < 4; ++i)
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
        QObject *page = list->parentItem();
        while (page && !page->property("pageState").isValid())
            page = page->parent();
        QVERIFY(page);
        auto *devices = qvariant_cast<DeviceListPageState *>(page->property("pageState"));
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
        for (const QJsonValue &token : tokens)
            QVERIFY(token.toObject().value(QStringLiteral("device_name")).toString() != QStringLiteral("demo laptop"));
    }
};

VX_TEST_MAIN(TestDeviceLimitSignIn)
#include "tst_device_limit_sign_in.moc"
