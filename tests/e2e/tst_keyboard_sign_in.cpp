// The sign-in page of the real client offscreen against the backend stand-in, by keyboard as a
// user without a mouse goes through it: its fields in turn and a refused sign-in whose popup
// holds the keys until Escape.
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "ui/app_router.h"
#include "app/app_services.h"
#include "ui/dialog_host.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace vx;
using vx::test::SignedInClient;

namespace {

const QString kDeviceCheckPath = QStringLiteral("/api/v3/user/check-device-limit");

bool isInside(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

} // namespace

class TestKeyboardSignIn : public QObject
{
    Q_OBJECT

private:
    SignedInClient m_client;

    static QQuickWindow *window() { return SignedInClient::window(); }
    static QQuickItem *focused() { return window() ? window()->activeFocusItem() : nullptr; }
    static bool focusInDialog()
    {
        return focused() && !isInside(focused(), SignedInClient::findItem(QStringLiteral("pageStack")));
    }

    static void type(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    // The sign-in page's state, from the page around its field.
    static QObject *signInState()
    {
        for (QQuickItem *item = SignedInClient::findItem(QStringLiteral("accountField")); item; item = item->parentItem())
            if (QObject *state = item->property("login").value<QObject *>())
                return state;
        return nullptr;
    }

    int requestsTo(const QString &path) { return m_client.standin().requestCount(path); }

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
        UserModel &user = m_client.services().user();
        QVERIFY(vx::test::runTaskFor(user.logout()).value_or(false));
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }

    void refusedSignInByKeyboard()
    {
        AppRouter &router = m_client.services().router();
        DialogHost &dialogs = m_client.services().dialogs();
        router.push(RouteId::Login);
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Login));
        QCOMPARE(dialogs.count(), 0);

        // The page opens on its first field; Return there moves on to the password.
        QTRY_COMPARE(focused(), SignedInClient::findItem(QStringLiteral("accountField")));
        type(QStringLiteral("nobody@example.com"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(focused(), SignedInClient::findItem(QStringLiteral("passwordField")));
        type(QStringLiteral("wrongpass1"));
        const int checksBefore = requestsTo(kDeviceCheckPath);
        QTest::keyClick(window(), Qt::Key_Return);

        // The refusal's popup takes the keys on its default button: Return closes it and submits
        // nothing (a submission would mark the page busy at once).
        QObject *state = signInState();
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.count() == 1 && focusInDialog(), 30000);
        QTRY_VERIFY(!state->property("submitting").toBool());
        QCOMPARE(requestsTo(kDeviceCheckPath), checksBefore + 1);
        QTRY_COMPARE(focused()->objectName(), QStringLiteral("dismissButton"));
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(!state->property("submitting").toBool());
        QTRY_COMPARE(dialogs.count(), 0);
        QCOMPARE(requestsTo(kDeviceCheckPath), checksBefore + 1);
        QTRY_COMPARE(focused(), SignedInClient::findItem(QStringLiteral("passwordField")));

        // Submitted again, refused again: Escape closes the popup, not the page, and the password
        // field has the focus again.
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.count() == 1 && focusInDialog(), 30000);
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_COMPARE(dialogs.count(), 0);
        QCOMPARE(router.stack().last().page.name, routeName(RouteId::Login));
        QTRY_COMPARE(focused(), SignedInClient::findItem(QStringLiteral("passwordField")));
    }

    // Signed out, by keys: Return on home's sign-in icon asks for an account, its second button
    // opens the sign-in page, and Alt+Left (the page sits in a scroll view) goes back home with the
    // focus on the icon again, the control that led to the page.
    void signInIconLeadsThereAndBack()
    {
        AppRouter &router = m_client.services().router();
        DialogHost &dialogs = m_client.services().dialogs();
        router.go(RouteId::Home);
        QTRY_COMPARE(router.stack().size(), 1);
        while (dialogs.count() > 0)
            dialogs.closeTop();
        QQuickItem *icon = SignedInClient::waitForItem(QStringLiteral("signInButton"));
        QVERIFY(icon);
        icon->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE(focused(), icon);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(dialogs.count() == 1 && focusInDialog());
        QTRY_COMPARE(focused()->objectName(), QStringLiteral("dismissButton"));
        QTest::keyClick(window(), Qt::Key_Tab);
        QTRY_COMPARE(focused()->objectName(), QStringLiteral("shareButton"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Login));
        QTRY_COMPARE(dialogs.count(), 0);
        QTRY_COMPARE(focused(), SignedInClient::findItem(QStringLiteral("accountField")));
        QTest::keyClick(window(), Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Home));
        QTRY_COMPARE(focused(), SignedInClient::findItem(QStringLiteral("signInButton")));
    }
};

VX_TEST_MAIN(TestKeyboardSignIn)
#include "tst_keyboard_sign_in.moc"
