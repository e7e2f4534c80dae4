// The signed-in account's pages as a user works them in the client's window, against the backend
// stand-in: changing the password and signing in with the new one after a sign-out, signing out
// another device, redeeming a code and deleting the account.
#include "support/signed_in_client.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "app/app_services.h"
#include "core/locale_model.h"
#include "support/task_runner.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

using namespace vx;
using vx::test::SignedInClient;

namespace {

constexpr int kTimeoutMs = 30000;
const QString kDemoPassword = QStringLiteral("standin-demo-2026");
const QString kNewPassword = QStringLiteral("changed-demo-2026");

QJsonArray usersWithASecondDevice()
{
    QFile file(vx::test::StandinProcess::seedPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonArray users = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("users")).toArray();
    QJsonObject demo = users.first().toObject();
    QJsonArray tokens = demo.value(QStringLiteral("tokens")).toArray();
    tokens.append(QJsonObject{{"token", "demo-token-1001-b"}, {"tid", "t-1001-2"}, {"device_name", "demo phone"},
                              {"device_model", "pixel8"}, {"created", "2026-01-06 10:00:00"}});
    demo.insert(QStringLiteral("tokens"), tokens);
    users.replace(0, demo);
    return users;
}

} // namespace

class TestAccountPagesFlow : public QObject
{
    Q_OBJECT

    SignedInClient m_client;

    AppRouter &router() { return m_client.services().router(); }
    DialogHost &dialogs() { return m_client.services().dialogs(); }
    UserModel &user() { return m_client.services().user(); }
    QString topRoute() { return router().stack().last().page.name; }

    int requestsTo(const QString &path) { return m_client.standin().requestCount(path); }

    // Clicks into the field and types the text, key by key.
    static bool typeInto(const QString &objectName, const QString &text, QQuickItem *inside = nullptr)
    {
        QQuickItem *field = SignedInClient::waitForItem(objectName, inside);
        if (!field || !SignedInClient::click(field) || !QTest::qWaitFor([field] { return field->hasActiveFocus(); }))
            return false;
        SignedInClient::typeText(text);
        const bool typed = QTest::qWaitFor([field, text] { return field->property("text").toString() == text; });
        if (!typed)
            qWarning("%s holds %s", qPrintable(objectName), qPrintable(field->property("text").toString()));
        return typed;
    }

    // Whether the keyboard's focus is in a popup that has finished opening.
    static bool focusInAnOpenPopup()
    {
        for (QQuickItem *item = SignedInClient::window()->activeFocusItem(); item; item = item->parentItem()) {
            if (item->inherits("QQuickPopupItem"))
                return item->parent() && item->parent()->property("opened").toBool();
        }
        return false;
    }

    // The popup on top closes with Escape once it is open, as a user closes it.
    void closeTopPopup(int expectedOpen = 1)
    {
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().count(), expectedOpen, kTimeoutMs);
        QTRY_VERIFY(focusInAnOpenPopup());
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(dialogs().count(), expectedOpen - 1);
    }

    void openPage(RouteId route)
    {
        router().push(route);
        QTRY_COMPARE(topRoute(), routeName(route));
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const QJsonObject configuration{{"acc_deletion_status", "{\"status\":true,\"macos\":\"all\"}"}};
        // The demo account holds a second device besides the seed's laptop, which the sign-out
        // below gives back.
        const QString error = m_client.start(configuration, {{"users", usersWithASecondDevice()}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void changesThePasswordAndSignsInWithIt()
    {
        openPage(RouteId::Account);
        QVERIFY(SignedInClient::press(QStringLiteral("accountEditButton")));
        QTRY_COMPARE(topRoute(), routeName(RouteId::AccountManage));
        QQuickItem *section = SignedInClient::waitForItem(QStringLiteral("passwordSection"));
        QVERIFY(section);
        QVERIFY(SignedInClient::press(QStringLiteral("sectionToggle"), section));
        QVERIFY(typeInto(QStringLiteral("currentPasswordField"), kDemoPassword, section));
        // Return moves on to the new password, and Return there sends the change.
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QQuickItem *newField = SignedInClient::waitForItem(QStringLiteral("newPasswordField"), section);
        QTRY_VERIFY(newField->hasActiveFocus());
        SignedInClient::typeText(kNewPassword);
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/api/v3/users/password/reset")), 1, kTimeoutMs);
        closeTopPopup();
        QTRY_VERIFY(!vx::test::findVisibleItem(section, QStringLiteral("newPasswordField")));

        QVERIFY(vx::test::runTaskFor(user().logout()).value_or(false));
        QVERIFY(!user().isAccountValid());
        // Signed out, the page asks for an account; its sign-in button takes the page's place.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().count(), 1, kTimeoutMs);
        QVERIFY(SignedInClient::press(QStringLiteral("shareButton")));
        QTRY_COMPARE(topRoute(), routeName(RouteId::Login));
        QTRY_COMPARE(dialogs().count(), 0);
        QQuickItem *name = SignedInClient::waitForItem(QStringLiteral("accountField"));
        QVERIFY(name);
        if (name->property("text").toString().isEmpty())
            QVERIFY(typeInto(QStringLiteral("accountField"), QStringLiteral("demo@example.com")));
        QVERIFY(typeInto(QStringLiteral("passwordField"), kNewPassword));
        QVERIFY(SignedInClient::press(QStringLiteral("loginButton")));
        QTRY_VERIFY_WITH_TIMEOUT(user().isAccountValid(), kTimeoutMs);
        // The sign-in page closes itself once the account's configuration is in.
        QTRY_VERIFY_WITH_TIMEOUT(topRoute() != routeName(RouteId::Login), kTimeoutMs);
        QTRY_COMPARE(dialogs().count(), 0);
    }

    void signsOutAnotherDevice()
    {
        router().go(RouteId::Home);
        openPage(RouteId::Unbind);
        QQuickItem *list = SignedInClient::waitForItem(QStringLiteral("deviceList"));
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->property("count").toInt() >= 2, kTimeoutMs);
        const int before = list->property("count").toInt();
        QVERIFY(SignedInClient::press(QStringLiteral("unbindButton")));
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), before - 1, kTimeoutMs);
        QCOMPARE(requestsTo(QStringLiteral("/api/v3/user/token/delete")) > 0, true);
        QVERIFY(user().isAccountValid());
    }

    void redeemsACode()
    {
        router().go(RouteId::Home);
        openPage(RouteId::Redeem);
        QVERIFY(typeInto(QStringLiteral("redeemCodeField"), QStringLiteral("CREDIT-30D-0001")));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/api/v3/store_credit/redeem")), 1, kTimeoutMs);
        // The success popup, once the busy one has gone; closing it empties the field.
        QTRY_VERIFY_WITH_TIMEOUT(dialogs().count() == 1
                                     && dialogs().dialogs().last().toMap().value("options").toMap().value("title")
                                            == m_client.services().locale().translate(QStringLiteral("redeem_success")),
                                 kTimeoutMs);
        closeTopPopup();
        QTRY_COMPARE(SignedInClient::waitForItem(QStringLiteral("redeemCodeField"))->property("text").toString(), QString());
    }

    void deletesTheAccount()
    {
        router().go(RouteId::Home);
        openPage(RouteId::Account);
        QVERIFY(SignedInClient::press(QStringLiteral("deleteAccountButton")));
        QTRY_COMPARE(dialogs().count(), 1);
        QQuickItem *phrase = SignedInClient::waitForItem(QStringLiteral("deletePhraseField"));
        QVERIFY(phrase);
        QTRY_VERIFY(phrase->hasActiveFocus());
        // Not the phrase: "delete" does nothing.
        SignedInClient::typeText(QStringLiteral("delete"));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QCOMPARE(dialogs().count(), 1);
        QTest::keyClick(SignedInClient::window(), Qt::Key_A, Qt::ControlModifier);
        SignedInClient::typeText(m_client.services().locale().translate(QStringLiteral("confirm_delete_account")).toUpper());
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/api/v3/user/delete")), 1, kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!user().hasUser(), kTimeoutMs);
        // The account's values are forgotten before the confirmation gives way to the notice.
        QTRY_VERIFY_WITH_TIMEOUT(!SignedInClient::findItem(QStringLiteral("deletePhraseField")), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().count(), 1, kTimeoutMs);
        QTRY_VERIFY(focusInAnOpenPopup());
        QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_COMPARE(dialogs().count(), 0);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QCOMPARE(router().stack().size(), 1);
        QTRY_COMPARE(dialogs().count(), 0);
    }
};

VX_TEST_MAIN(TestAccountPagesFlow)
#include "tst_account_pages_flow.moc"
