// The home dialogs: their texts, and where their answers lead.
#include "support/test_main.h"

#include "app/app_router.h"
#include "app/dialog_host.h"
#include "app/sign_in_state.h"
#include "core/translation.h"
#include "screens/home/home_dialogs.h"

using namespace vx;

namespace {

// Fixes the sign-in answer to "not valid", so the router in DialogRig works for a guest in every
// test that uses the rig.
class SignedOut final : public SignInState
{
public:
    bool isAccountValid() const override { return false; }
};

struct DialogRig
{
    DialogRig() : dialogs(nullptr), router(signIn), home(dialogs, router)
    {
        router.completeStartup();
        router.go(QStringLiteral("/"), QVariantMap{{QStringLiteral("initialized"), true}});
    }
    // The last entry of the list counts as the top dialog. With none open the result is an empty
    // map, so topHandle() gives 0 and topOptions() an empty map instead of failing.
    QVariantMap top() const
    {
        const QVariantList open = dialogs.dialogs();
        return open.isEmpty() ? QVariantMap() : open.last().toMap();
    }
    QVariantMap topOptions() const { return top().value(QStringLiteral("options")).toMap(); }
    int topHandle() const { return top().value(QStringLiteral("handle")).toInt(); }
    QString topRoute() const { return router.stack().isEmpty() ? QString() : router.stack().last().page.name; }

    // The order of these members matters: router is built from signIn, and home from dialogs and
    // router. They are destroyed in reverse, so home goes before the objects it was given.
    SignedOut signIn;
    DialogHost dialogs;
    AppRouter router;
    HomeScreenDialogs home;
};

} // namespace

class TestHomeDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void planExpiredTexts_data()
    {
        QTest::addColumn<bool>("accountValid");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        // The guest texts come first only for a user whose account is not valid.
        QTest::newRow("guest") << false << "Your free trial has ended" << "Get a plan";
        QTest::newRow("signed in") << true << "Your plan has ended" << "Upgrade";
    }
    void planExpiredTexts()
    {
        QFETCH(bool, accountValid);
        QFETCH(QString, title);
        QFETCH(QString, button);
        // The request is only built, not shown, so no rig or event loop is needed here. fromRgba
        // keeps the alpha of kWarningColor, which the plain QColor constructor would drop.
        const DialogRequest request = buildPlanExpiredDialog(accountValid);
        QCOMPARE(request.options.value("title").toString(), title);
        QCOMPARE(request.options.value("dismissLabel").toString(), button);
        QCOMPARE(request.options.value("titleColor").value<QColor>(), QColor::fromRgba(kWarningColor));
        QCOMPARE(request.options.value("footer").toMap().value("kind").toString(), QString("share"));
    }

    // An answer has one of three shapes: true for the main button, a string for the footer's
    // choice, and an invalid QVariant for a dialog closed without choosing. The last must leave
    // the user on home.
    void answersLead_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("route");
        QTest::newRow("plan expired, upgrade") << "planExpired" << QVariant(true) << "store";
        QTest::newRow("plan expired, share") << "planExpired" << QVariant("share") << "share";
        QTest::newRow("plan expired, closed") << "planExpired" << QVariant() << "home";
        QTest::newRow("no location, choose") << "noLocation" << QVariant(true) << "nodes";
        QTest::newRow("no location, closed") << "noLocation" << QVariant() << "home";
        QTest::newRow("guest status, sign up") << "guestStatus" << QVariant(true) << "code";
        QTest::newRow("guest status, sign in") << "guestStatus" << QVariant("login") << "login";
        QTest::newRow("account prompt, sign up") << "accountPrompt" << QVariant(true) << "code";
        QTest::newRow("account prompt, sign in") << "accountPrompt" << QVariant("login") << "login";
        QTest::newRow("account prompt, closed") << "accountPrompt" << QVariant() << "home";
    }
    void answersLead()
    {
        QFETCH(QString, dialog);
        QFETCH(QVariant, answer);
        QFETCH(QString, route);
        DialogRig rig;
        // A name without a branch of its own falls through to the account prompt, so a new dialog
        // in the table needs a branch here too.
        if (dialog == "planExpired")
            rig.home.showPlanExpired(true);
        else if (dialog == "noLocation")
            rig.home.showNoLocation(QStringLiteral("regular"));
        else if (dialog == "guestStatus")
            rig.home.showGuestStatus();
        else
            rig.home.promptAccountRequired(false);
        // Waits for the dialog to open before answering, because topHandle() would give 0 while
        // the list is empty.
        QTRY_COMPARE(rig.dialogs.count(), 1);
        rig.dialogs.close(rig.topHandle(), answer);
        QTRY_COMPARE(rig.topRoute(), route);
        // In the rows that expect home, that page is on top even before the answer is handled, so
        // the check above passes at once. The short wait lets a late navigation happen, and the
        // second check would catch it.
        QTest::qWait(10);
        QCOMPARE(rig.topRoute(), route);
        if (route == QLatin1String("nodes"))
            QCOMPARE(rig.router.stack().last().page.arguments.value("type").toString(), QString("regular"));
    }

    void accountPromptSignInButtonAnswersLogin()
    {
        // The footer's value is the same "login" that answersLead() passes by hand, so the two
        // tests together tie the button to the login page.
        const DialogRequest request = buildAccountRequiredDialog();
        const QVariantMap footer = request.options.value("footer").toMap();
        QCOMPARE(footer.value("kind").toString(), QString("answer"));
        QCOMPARE(footer.value("value").toString(), QString("login"));
        QCOMPARE(footer.value("label").toString(), QString("I already have an account"));
        QCOMPARE(request.options.value("dismissLabel").toString(), QString("Sign up"));
    }

    // With replace, closing the prompt otherwise takes the calling page away, not before 350 ms.
    void accountPromptReplaceClosesTheCaller_data()
    {
        QTest::addColumn<bool>("userMovesOn");
        QTest::addColumn<QString>("route");
        QTest::newRow("caller still on top") << false << "home";
        QTest::newRow("user moved to another page") << true << "faq";
    }
    void accountPromptReplaceClosesTheCaller()
    {
        QFETCH(bool, userMovesOn);
        QFETCH(QString, route);
        DialogRig rig;
        rig.router.pushNamed(QStringLiteral("account"));
        QElapsedTimer clock;
        // Started before the prompt opens, so the time measured covers the whole delay. The limit
        // of 340 leaves 10 ms of slack below 350: a page closed after 345 ms passes, one closed
        // after 300 ms fails.
        clock.start();
        rig.home.promptAccountRequired(true);
        QTRY_COMPARE(rig.dialogs.count(), 1);
        rig.dialogs.tapOutside(rig.topHandle());
        if (userMovesOn) {
            rig.router.pushNamed(QStringLiteral("faq"));
            // 450 ms is past the 350 ms delay, so the postponed closing has had its turn and must
            // have left the faq page on top.
            QTest::qWait(450);
        } else {
            QTRY_COMPARE(rig.topRoute(), route);
            QVERIFY(clock.elapsed() >= 340);
        }
        QTest::qWait(50);
        QCOMPARE(rig.topRoute(), route);
    }
};

VX_TEST_MAIN(TestHomeDialogs)
#include "tst_home_dialogs.moc"
