// The home dialogs: their texts, and where their answers lead.
#include "support/config_map.h"
#include "support/english_texts.h"
#include "support/route_tables.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/sign_in_state.h"
#include "ui/snack_bar_host.h"
#include "ui/tour_overlay.h"
#include "core/async.h"
#include "core/remote_config.h"
#include "core/translation.h"
#include "screens/home/home_dialogs.h"
#include "support/home_fakes.h"
#include "support/node_page_fakes.h"

using namespace vx;
using namespace std::chrono_literals;

namespace {

// The rig's router is built on this, so the routes below are reached without a valid account.
// showPlanExpired() is told about the account through its own argument instead.
class SignedOut final : public SignInState
{
public:
    bool isAccountValid() const override { return false; }
};

// Records the offers the home dialogs hand to the guest mode.
class FakeGuestOffer final : public HomeGuestOffer
{
public:
    QList<bool> offers;
    QCoro::Task<> offerGuestMode(bool fromConnectButton) override
    {
        offers << fromConnectButton;
        co_return;
    }
};

// Records the interstitials the home dialogs ask for.
class RecordedInterstitials final : public InterstitialAds
{
public:
    QStringList events;
    void showInterstitialAd(const QString &event) override { events << event; }
};

// The pages whose tours were asked for.
struct RecordedTourRequests final : TourRequests
{
    QStringList pages;
    void requestPageTour(const QString &page) override { pages << page; }
};

// A sleep that lasts until the test ends it; it keeps what it was asked for.
struct HeldSleep
{
    // Stays empty until a sleep is requested, so comparing it with 350 ms also fails when no sleep
    // was asked for at all.
    std::optional<std::chrono::milliseconds> asked;
    Latch release;
    bool over = false;

    // QCoro tasks start running when called, so the delay is recorded before the caller gets
    // control back. A test can therefore check it right after the call that asked for the sleep.
    QCoro::Task<> sleep(std::chrono::milliseconds delay)
    {
        asked = delay;
        co_await release.wait();
        over = true;
    }
};

// Puts the real dialog host, router and both home dialog classes together, with fakes for the
// guest offer, adverts, tours and time. A test opens a dialog through home or guestDialogs, closes
// it through the host and reads the result from the router, a fake or the returned task.
struct DialogRig
{
    // Members are built in the order of their declaration, not of this list, so the objects that
    // router, home and guestDialogs refer to must stay declared above them. The sleep function
    // captures this, so a rig must not be copied or moved.
    DialogRig()
        : dialogs(nullptr)
        , router(test::appRoutesWithoutPages(), signIn, &systemTime)
        , home(dialogs, router, guest, adverts, texts, tours, snackBar,
               [this](std::chrono::milliseconds delay) { return held.sleep(delay); })
        , guestDialogs(dialogs, texts, config)
    {
        // The tests start with "home" on top of the stack, which is what the rows for closed
        // dialogs expect to find again.
        router.completeStartup();
        router.go(QStringLiteral("/"), QVariantMap{{QStringLiteral("initialized"), true}});
    }
    // The last entry is the topmost dialog. With none open the map is empty and topHandle() gives
    // 0, so a test waits for the dialog before asking for its handle.
    QVariantMap top() const
    {
        const QVariantList open = dialogs.dialogs();
        return open.isEmpty() ? QVariantMap() : open.last().toMap();
    }
    QVariantMap topOptions() const { return top().value(QStringLiteral("options")).toMap(); }
    int topHandle() const { return top().value(QStringLiteral("handle")).toInt(); }
    // An empty stack gives an empty name, so QTRY_COMPARE can poll this at any moment without
    // reading the last entry of an empty list.
    QString topRoute() const { return router.stack().isEmpty() ? QString() : router.stack().last().page.name; }

    HeldSleep held;
    RecordedTourRequests tours;
    SignedOut signIn;
    DialogHost dialogs;
    AppRouter router;
    FakeGuestOffer guest;
    RecordedInterstitials adverts;
    test::EnglishTexts texts;
    test::ConfigMap config;
    SnackBarHost snackBar{nullptr};
    HomeScreenDialogs home;
    HomeGuestDialogs guestDialogs;
};

// Runs a task that answers a text and keeps the text once it has.
struct TextAnswer
{
    // A closed dialog answers with an empty text, which looks the same as no answer yet. This flag
    // tells the two apart.
    bool done = false;
    QString text;
};

// Both parameters are taken by value and so live in the coroutine's own frame. If a failed check
// ends the test early, the shared answer still exists when the task writes to it.
QCoro::Task<> keepAnswer(QCoro::Task<QString> task, std::shared_ptr<TextAnswer> out)
{
    out->text = co_await std::move(task);
    out->done = true;
}

} // namespace

// The tests come in two kinds. Some call a build function and look at the options of the
// DialogRequest it returns, with no dialog opened; the others run a whole flow on a DialogRig.
// m_texts serves the first kind and the data tables.
class TestHomeDialogs : public QObject
{
    Q_OBJECT

    test::EnglishTexts m_texts;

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
        const DialogRequest request = buildPlanExpiredDialog(m_texts, accountValid);
        QCOMPARE(request.options.value("title").toString(), title);
        QCOMPARE(request.options.value("dismissLabel").toString(), button);
        // The warning colour and the share footer are the same for both rows; just the title and
        // the button depend on the account.
        QCOMPARE(request.options.value("titleColor").value<QColor>(), QColor::fromRgba(kWarningColor));
        QCOMPARE(request.options.value("footer").toMap().value("kind").toString(), QString("share"));
    }

    // The plan-expiry notice: the snack bar on dark red, with the days in its text.
    void expiryNoticeOnRed()
    {
        DialogRig rig;
        rig.home.showExpiryNotice(3);
        QVERIFY(rig.snackBar.shown());
        QCOMPARE(rig.snackBar.text(), QStringLiteral("Your plan ends in 3 days. Renew it to stay connected."));
        QCOMPARE(rig.snackBar.background(), QColor(QStringLiteral("#C62828")));
        // The notice must not take a place among the dialogs, where it would have to be closed.
        QCOMPARE(rig.dialogs.count(), 0);
        // The next plain message has the usual colour again.
        rig.snackBar.show(QStringLiteral("Copied"));
        QCOMPARE(rig.snackBar.background(), QColor(QStringLiteral("#323232")));
    }

    void answersLead_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("route");
        // An answer of true is the main button, a word is the footer's choice, and an invalid
        // QVariant is a dialog closed without choosing. So the plan dialog leads to "store" for
        // true and to "share" for "share", and leaves "home" on top when closed.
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
        if (dialog == "planExpired")
            rig.home.showPlanExpired(true);
        else if (dialog == "noLocation")
            rig.home.showNoLocation(QStringLiteral("regular"));
        else if (dialog == "guestStatus")
            rig.home.showGuestStatus();
        else
            rig.home.promptAccountRequired(false);
        // The dialog may open a little after the call, and its handle can be read only once it is
        // there.
        QTRY_COMPARE(rig.dialogs.count(), 1);
        rig.dialogs.close(rig.topHandle(), answer);
        // For rows that expect "home" this passes at once, since that page was on top from the
        // start. The second comparison, after the queued calls, is the one that would notice an
        // unwanted page.
        QTRY_COMPARE(rig.topRoute(), route);
        // The answer is taken a turn after the close: whatever it leads to has begun after that.
        QVERIFY(test::runQueuedCalls());
        QCOMPARE(rig.topRoute(), route);
        // The node list has to open on the type given to showNoLocation() above.
        if (route == QLatin1String("nodes"))
            QCOMPARE(rig.router.stack().last().page.arguments.value("type").toString(), QString("regular"));
    }

    void accountPromptSignInButtonAnswersLogin()
    {
        const DialogRequest request = buildAccountRequiredDialog(m_texts);
        const QVariantMap footer = request.options.value("footer").toMap();
        // This footer closes the dialog with its value, and "login" is the word that answersLead()
        // follows to the sign-in page.
        QCOMPARE(footer.value("kind").toString(), QString("answer"));
        QCOMPARE(footer.value("value").toString(), QString("login"));
        QCOMPARE(footer.value("label").toString(), QString("I already have an account"));
        QCOMPARE(request.options.value("dismissLabel").toString(), QString("Sign up"));
    }

    void guestDialogTexts_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("header");
        // The reason passed in has to appear unchanged as the message, while the title comes from
        // the translations.
        QTest::newRow("failed") << "failed" << "" << m_texts.translate("guest_mode_failed_title") << "raw reason" << "error";
        QTest::newRow("success") << "success" << "" << m_texts.translate("guest_mode_success_title") << "Welcome" << "icon";
        // The configured text wins; an empty one falls back to the translation.
        QTest::newRow("off, configured") << "off" << "Closed today" << m_texts.translate("guest_mode_off_title") << "Closed today"
                                         << "error";
        QTest::newRow("off, empty configured") << "off" << "" << m_texts.translate("guest_mode_off_title")
                                               << m_texts.translate("guest_mode_off_msg") << "error";
    }
    void guestDialogTexts()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, configured);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, header);
        test::ConfigMap config;
        // Set for each row, but only the "off" dialog is given the configuration.
        config.values.insert(QStringLiteral("guest_mode_off_msg"), configured);
        // A name other than "failed" or "success" falls through to the "off" dialog, so a row for
        // another dialog needs a branch of its own.
        const DialogRequest request = dialog == "failed"    ? buildGuestModeFailedDialog(m_texts, message)
                                      : dialog == "success" ? buildGuestModeSuccessDialog(m_texts, message)
                                                            : buildGuestModeOffDialog(m_texts, config);
        QCOMPARE(request.options.value("title").toString(), title);
        QCOMPARE(request.options.value("leadingMessage").toString(), message);
        QCOMPARE(request.options.value("header").toMap().value("kind").toString(), header);
        if (header == "error")
            QCOMPARE(request.options.value("titleColor").value<QColor>(), QColor::fromRgba(kErrorTitleColor));
        if (dialog == "failed") {
            // The failure dialog also offers the ways to an account: its button signs up, and its
            // footer answers "login".
            QCOMPARE(request.options.value("dismissLabel").toString(), m_texts.translate("no_account_signup_button"));
            QCOMPARE(request.options.value("footer").toMap().value("value").toString(), QString("login"));
        }
    }

    // What the guest mode gets back from each of its dialogs.
    void guestDialogAnswers_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trial, guest") << "trial" << QVariant("guest") << "guest";
        QTest::newRow("trial, sign in") << "trial" << QVariant("login") << "login";
        QTest::newRow("trial, sign up") << "trial" << QVariant("code") << "code";
        QTest::newRow("trial, closed") << "trial" << QVariant() << "";
        // "share" is an answer of the plan dialog, not of this one. A word the trial does not know
        // must count as closed, so that guest mode gets nothing it cannot act on.
        QTest::newRow("trial, unknown word") << "trial" << QVariant("share") << "";
        // These dialogs close with true for the main button, and guest mode gets the word "code"
        // for it. The trial dialog answers with the words themselves.
        QTest::newRow("failed, sign up") << "failed" << QVariant(true) << "code";
        QTest::newRow("failed, sign in") << "failed" << QVariant("login") << "login";
        QTest::newRow("failed, closed") << "failed" << QVariant() << "";
        QTest::newRow("status, sign up") << "status" << QVariant(true) << "code";
        QTest::newRow("account, sign in") << "account" << QVariant("login") << "login";
        QTest::newRow("account, closed") << "account" << QVariant() << "";
    }
    void guestDialogAnswers()
    {
        QFETCH(QString, dialog);
        QFETCH(QVariant, answer);
        QFETCH(QString, expected);
        DialogRig rig;
        auto out = std::make_shared<TextAnswer>();
        // Only the chosen branch of the conditional is evaluated, so a single dialog opens. The
        // last branch also catches names not listed, not just "account".
        QCoro::Task<QString> task = dialog == "trial"    ? rig.guestDialogs.offerTrial()
                                    : dialog == "failed" ? rig.guestDialogs.showGuestFailed(QStringLiteral("no"))
                                    : dialog == "status" ? rig.guestDialogs.showGuestStatus()
                                                         : rig.guestDialogs.promptAccount();
        startDetached(keepAnswer(std::move(task), out));
        QTRY_COMPARE(rig.dialogs.count(), 1);
        if (dialog == "trial")
            QCOMPARE(rig.top().value("view").toString(), QString::fromLatin1(kGuestTrialDialogView));
        rig.dialogs.close(rig.topHandle(), answer);
        QTRY_VERIFY(out->done);
        QCOMPARE(out->text, expected);
    }

    void guestBusyDialogCloses()
    {
        DialogRig rig;
        const int busy = rig.guestDialogs.showBusy();
        QVERIFY(rig.dialogs.isOpen(busy));
        // A tap outside must not close the busy dialog; it stays until closeBusy() is called with
        // its handle.
        QVERIFY(!rig.top().value("barrierDismissible").toBool());
        rig.guestDialogs.closeBusy(busy);
        QCOMPARE(rig.dialogs.count(), 0);
        // Closing it again leaves the dialog above it alone.
        rig.home.showConnectionFailed();
        rig.guestDialogs.closeBusy(busy);
        // If closeBusy() closed whatever is on top instead of matching the handle, the count would
        // drop to 0 here.
        QCOMPARE(rig.dialogs.count(), 1);
    }

    void guestOfferGoesToTheGuestMode()
    {
        DialogRig rig;
        rig.home.offerGuestMode(true);
        rig.home.offerGuestMode(false);
        // Both the order of the calls and the connect flag of each have to arrive unchanged.
        QTRY_COMPARE(rig.guest.offers, QList<bool>({true, false}));
        QCOMPARE(rig.dialogs.count(), 0);
    }

    // After a guest sign-in's node reload: the first free region, silently, only when nothing
    // is selected and no test runs.
    void firstFreeRegion_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("testRunning");
        QTest::addColumn<int>("freeRegions");
        QTest::addColumn<QStringList>("tests");
        // Two regions are on offer and the one expected entry names us_west, the first; jp_tokyo
        // is not tested.
        QTest::newRow("nothing selected") << false << false << 2 << QStringList{"free us_west 2"};
        QTest::newRow("already selected") << true << false << 2 << QStringList{};
        QTest::newRow("a test runs") << false << true << 2 << QStringList{};
        QTest::newRow("no free nodes") << false << false << 0 << QStringList{};
    }
    void firstFreeRegion()
    {
        QFETCH(bool, selected);
        QFETCH(bool, testRunning);
        QFETCH(int, freeRegions);
        QFETCH(QStringList, tests);
        test::FakeHomeNodes nodes;
        nodes.selected = selected;
        nodes.testRunning = testRunning;
        const QStringList regions{"us_west", "jp_tokyo"};
        // The list above has two names, so a row may ask for at most 2 free regions; a larger
        // number would read past its end. Each region gets two nodes, such as us_west-1 and
        // us_west-2.
        for (int i = 0; i < freeRegions; ++i)
            nodes.freeRegions.append({regions[i], {test::makeNode(regions[i] + "-1", regions[i]),
                                                   test::makeNode(regions[i] + "-2", regions[i])}});
        bool done = false;
        // The lambda takes references as parameters and captures nothing. A coroutine keeps its
        // parameters in its frame, but captures would live in the temporary lambda, which is gone
        // once this statement ends.
        startDetached([](test::FakeHomeNodes &n, bool &flag) -> QCoro::Task<> {
            co_await selectFirstFreeRegion(n);
            flag = true;
        }(nodes, done));
        // Three rows expect no test at all, and an empty list would match before the function had
        // run. Waiting for the flag makes the comparison mean something.
        QTRY_VERIFY(done);
        QCOMPARE(nodes.silentTests, tests);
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
        // This page is the caller that replace takes away; the stack is now home, then account.
        rig.router.pushNamed(QStringLiteral("account"));
        rig.home.promptAccountRequired(true);
        // The 350 ms run from the call.
        QCOMPARE(rig.held.asked, std::optional<std::chrono::milliseconds>(350ms));
        QTRY_COMPARE(rig.dialogs.count(), 1);
        // A tap outside closes the prompt without an answer, the case in which the calling page is
        // to be removed.
        rig.dialogs.tapOutside(rig.topHandle());
        if (userMovesOn)
            rig.router.pushNamed(QStringLiteral("faq"));
        // The answer has been taken; the caller is still there while the time runs.
        QVERIFY(test::runQueuedCalls());
        QCOMPARE(rig.topRoute(), userMovesOn ? QStringLiteral("faq") : QStringLiteral("account"));
        // Opening the latch stands for the 350 ms running out, so the test needs no real waiting
        // and cannot be upset by a slow machine.
        rig.held.release.open();
        QTRY_VERIFY(rig.held.over);
        // The prompt has ended with the time.
        QVERIFY(test::runQueuedCalls());
        // Without a move the account page is removed and home comes up. If the user has opened
        // faq, that page must stay on top, so removing whatever is topmost would be wrong.
        QCOMPARE(rig.topRoute(), route);
    }
};

VX_TEST_MAIN(TestHomeDialogs)
#include "tst_home_dialogs.moc"
