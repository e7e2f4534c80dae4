#include "support/account_fakes.h"
#include "support/standin_account.h"
#include "support/test_main.h"

#include "account/account_changes.h"
#include "account/account_operations.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "platform/secure_store.h"
#include "screens/account/account_change_sections.h"
#include "screens/account/account_status_card_state.h"
#include "screens/account/my_account_page_state.h"
#include "screens/account/redeem_code_page_state.h"

#include <QJsonObject>

using namespace vx;
using vx::test::StandinProcess;

namespace {

const QString kDemoMail = QStringLiteral("demo@example.com");
const QString kDemoPassword = QStringLiteral("standin-demo-2026");

// AccountChanges needs something to clear the node selection; these tests do not look at it, so
// the call completes at once and does nothing.
class NoSelection final : public NodeSelectionReset
{
public:
    QCoro::Task<> clearNodeSelection() override { co_return; }
};

// Redemptions answered with what the test sets; each call is counted.
class ScriptedRedemption final : public CreditRedemption
{
public:
    StoreResult answer;
    QStringList codes;
    // Null means the answer comes at once. With a latch set, a redemption stays suspended until
    // the test opens it, which lets a test look at the busy state in between.
    std::shared_ptr<Latch> gate;
    QCoro::Task<StoreResult> redeemStoreCredit(QString code) override
    {
        // Noted before the wait, so a call that is still held at the gate is already counted.
        codes << code;
        // The coroutine keeps its own shared pointer, so the latch stays alive while it waits,
        // even if the test replaces gate meanwhile.
        if (const std::shared_ptr<Latch> held = gate)
            co_await held->wait();
        co_return answer;
    }
};

} // namespace

// The account page, its status card, the account management sections and the redeem page,
// without a window, over the backend stand-in.
class TestAccountPages : public QObject
{
    Q_OBJECT

private:
    vx::test::StandinAccount m_account;
    std::unique_ptr<ApiAccountChangeEndpoints> m_endpoints;
    NoSelection m_selection;
    // Built on m_endpoints and the user in m_account, so it has to go before them; its place after
    // both gives that order on destruction, and cleanup() follows it too.
    std::unique_ptr<AccountChanges> m_changes;
    vx::test::FakeAccountNavigation m_nav;
    vx::test::FakeAccountNotices m_notices;
    vx::test::FakeAccountDialogs m_dialogs;
    vx::test::FakeAccountFollowUp m_events;

    // Returns a page that is already started, so it reacts to the user's changes from here on. The
    // deletion flag stands for whether the configuration offers account deletion.
    std::unique_ptr<MyAccountPageState> makeAccountPage(bool deletion = true)
    {
        auto page = std::make_unique<MyAccountPageState>(
            MyAccountPageState::Roles{*m_account.user, *m_changes, m_nav, m_notices, m_dialogs, m_events, m_account.texts,
                                      m_account.client.config},
            deletion);
        page->start();
        return page;
    }

    std::unique_ptr<AccountManagePageState> makeManagePage()
    {
        // The phone section starts with a country but no number of its own: the phone value holds
        // just the dial code of JP.
        const QVariantMap phone{{"phone", "+81"}, {"dialCode", "+81"}, {"isoCode", "JP"}};
        auto page = std::make_unique<AccountManagePageState>(
            AccountSectionRoles{*m_account.user, *m_changes, m_dialogs, m_account.texts, m_account.client.config}, phone);
        page->start();
        return page;
    }

    // The signed-in record with changes of the test's.
    void changeUser(const std::function<void(User &)> &change)
    {
        // Works on a copy and puts it back, then notifies the listeners so that pages and cards
        // already started see the change. It dereferences the record, so it must not be called
        // after a logout.
        User user = *m_account.user->user();
        change(user);
        m_account.user->setUser(user);
        m_account.user->notifyListeners();
    }

    QString text(const char *key) const { return m_account.texts.translate(QString::fromLatin1(key)); }

    int requestsTo(const QString &path) const { return m_account.standin->requestCount(path); }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so a missing tool gives one clear
        // message instead of a failure in each test.
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
    }

    void init()
    {
        m_account.resetSignIn();
        QVERIFY(m_account.start({}, true));
        m_endpoints = std::make_unique<ApiAccountChangeEndpoints>(*m_account.api);
        m_changes = std::make_unique<AccountChanges>(*m_endpoints, *m_account.user, *m_account.memory,
                                                     m_account.client.secure, m_selection, m_account.client.config);
        // The fakes are members and keep their records between tests, so they are overwritten with
        // fresh ones; otherwise counts such as homes or prompts would carry over.
        m_nav = vx::test::FakeAccountNavigation();
        m_notices = vx::test::FakeAccountNotices();
        m_dialogs = vx::test::FakeAccountDialogs();
        m_events = vx::test::FakeAccountFollowUp();
        m_account.notice.shown = 0;
        QVERIFY(QCoro::waitFor(m_account.ops->signIn(kDemoMail, kDemoPassword)).ok);
    }

    void cleanup()
    {
        // The changes object refers to the endpoints and these to the account's API client, so
        // they are released in that order before the account is stopped.
        m_changes.reset();
        m_endpoints.reset();
        m_account.stop();
    }

    // ---- Status card ----

    void theCardForcesAnExhaustedSide_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("noData");
        QTest::addColumn<bool>("chosenData");  // the side the user chose before the change
        QTest::addColumn<bool>("showsData");
        QTest::newRow("fine, expiry chosen") << false << false << false << false;
        QTest::newRow("fine, data chosen") << false << false << true << true;
        QTest::newRow("expired, data left") << true << false << true << false;
        QTest::newRow("data used up") << false << true << false << true;
        // With both sides exhausted neither is forced, so the side the user chose stays. With only
        // one exhausted, that side is shown whatever was chosen.
        QTest::newRow("both, expiry chosen") << true << true << false << false;
        QTest::newRow("both, data chosen") << true << true << true << true;
    }
    void theCardForcesAnExhaustedSide()
    {
        QFETCH(bool, expired);
        QFETCH(bool, noData);
        QFETCH(bool, chosenData);
        QFETCH(bool, showsData);
        AccountStatusCardState card(*m_account.user, m_nav);
        card.start();
        QVERIFY(!card.expired());
        // The choice is made while both sides are still fine, so the change below shows whether an
        // exhausted side overrides it.
        if (card.showData() != chosenData)
            card.flip();
        changeUser([&](User &u) {
            // Ten days is far outside the last hour and an expired plan has nothing left to count,
            // so countingDown() must be false in each row.
            u.endTime = QDateTime::currentDateTimeUtc().addDays(expired ? -1 : 10);
            u.flow = noData ? 0.0 : 5e9;
        });
        QCOMPARE(card.expired(), expired);
        QCOMPARE(card.dataExhausted(), noData);
        QCOMPARE(card.showData(), showsData);
        QCOMPARE(card.countingDown(), false);
    }

    void theLastHourCountsDownToExpiry()
    {
        changeUser([](User &u) { u.endTime = QDateTime::currentDateTimeUtc().addSecs(45 * 60); });
        AccountStatusCardState card(*m_account.user, m_nav);
        card.start();
        QVERIFY(card.countingDown());
        // One tick takes off a minute, with no real time passing: 44 ticks leave one of the 45
        // minutes and the next ends the plan. A little less than 45 minutes is left when the card
        // reads the time, so cutting it to 44 whole minutes would expire the plan one tick too
        // early.
        for (int i = 0; i < 44; ++i)
            card.tick();
        QVERIFY(!card.expired());
        card.tick();
        QVERIFY(card.expired());
        QVERIFY(!card.countingDown());
        // A renewed plan clears the red expiry on the next change.
        changeUser([](User &u) { u.endTime = QDateTime::currentDateTimeUtc().addDays(30); });
        QVERIFY(!card.expired());
        QVERIFY(!card.countingDown());
    }

    void theCardWithoutARecord()
    {
        // With no user record the card must still answer: expired, no date, no points, and "0 B"
        // as exhausted data, also after a flip.
        QVERIFY(QCoro::waitFor(m_account.user->logout(true)));
        AccountStatusCardState card(*m_account.user, m_nav);
        card.start();
        QVERIFY(card.expired());
        QVERIFY(card.expiryDate().isEmpty());
        QCOMPARE(card.points(), 0);
        card.flip();
        QCOMPARE(card.dataText(), QStringLiteral("0 B"));
        QVERIFY(card.dataExhausted());
    }

    // The points page is not in this client: the button stays disabled and leads nowhere.
    void thePointsButtonFollowsThePointsPage()
    {
        AccountStatusCardState card(*m_account.user, m_nav);
        card.start();
        QVERIFY(!card.pointsOpen());
        card.openPoints();
        QVERIFY(m_nav.opened.isEmpty());
        // The card asks the navigation whether its target page exists, and that target is the
        // Share route. Adding it to the fake's pages opens the button without a restart of the
        // card.
        m_nav.pages << RouteId::Share;
        QVERIFY(card.pointsOpen());
        card.openPoints();
        QCOMPARE(m_nav.opened.size(), 1);
        QCOMPARE(m_nav.opened.first().first, routeName(RouteId::Share));
    }

    // ---- Account page ----

    void thePageShowsTheUser()
    {
        auto page = makeAccountPage();
        QCOMPARE(page->name(), m_account.user->userName());
        QVERIFY(page->greeting().contains(m_account.user->userName()));
        QCOMPARE(page->badgeKind(), planBadgeKind(m_account.user->user()->type));
        // A name that is a phone number is shown without its dial code and blanks, so "+86 138
        // 0013 8000" becomes "13800138000". The "trial" type gets the "free" badge.
        changeUser([](User &u) {
            u.name = QStringLiteral("+86 138 0013 8000");
            u.type = QStringLiteral("trial");
        });
        QCOMPARE(page->name(), QStringLiteral("13800138000"));
        QCOMPARE(page->badgeKind(), QStringLiteral("free"));
        page->openManage();
        QCOMPARE(m_nav.opened.last().first, routeName(RouteId::AccountManage));
        page->openDevices();
        QCOMPARE(m_nav.opened.last().first, routeName(RouteId::Unbind));
    }

    // A signed-in user's page asks for its guided tour once; the user's refreshes ask nothing
    // more, a signed-out page asks nothing, and signing in again on the page asks anew.
    void aSignedInPageAsksForItsTourOnce()
    {
        auto page = makeAccountPage();
        QCOMPARE(m_dialogs.tours, QStringList{"account"});
        // Two notifications follow, one from the changed type and one with nothing changed;
        // neither may ask for the tour again.
        changeUser([](User &u) { u.type = QStringLiteral("vip"); });
        m_account.user->notifyListeners();
        QCOMPARE(m_dialogs.tours, QStringList{"account"});
        QVERIFY(QCoro::waitFor(m_account.user->logout(true)));
        // The prompt arrives through the event loop, so it is polled for. Waiting for it also
        // makes sure the page has handled the sign-out before the next sign-in.
        QTRY_COMPARE(m_dialogs.prompts, QList<bool>{true});
        QCOMPARE(m_dialogs.tours, QStringList{"account"});
        QVERIFY(QCoro::waitFor(m_account.ops->signIn(kDemoMail, kDemoPassword)).ok);
        QTRY_COMPARE(m_dialogs.tours, (QStringList{"account", "account"}));
    }

    void aSignOutAsksForAnAccountOnce()
    {
        auto page = makeAccountPage();
        QVERIFY(QCoro::waitFor(m_account.user->logout(true)));
        QTRY_COMPARE(m_dialogs.prompts, QList<bool>{true});
        m_account.user->notifyListeners();
        // Lets queued work run first. Without it a second prompt could still be waiting and the
        // count would pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(m_dialogs.prompts.size(), 1);
    }

    void theTypedPhrase_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<bool>("error");
        // An empty field is no match but no error either, so the user is not shown a mistake
        // before typing.
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("exact") << text("confirm_delete_account") << true << false;
        // The phrase is compared without regard to case and to blanks around it.
        QTest::newRow("case and blanks") << "  " + text("confirm_delete_account").toUpper() + " " << true << false;
        QTest::newRow("part") << text("confirm_delete_account").left(4) << false << true;
    }
    void theTypedPhrase()
    {
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        QFETCH(bool, error);
        auto page = makeAccountPage();
        page->setConfirmationText(typed);
        QCOMPARE(page->phraseMatches(), matches);
        QCOMPARE(page->phraseError(), error);
    }

    void aCancelledDeletionSendsNothing()
    {
        auto page = makeAccountPage();
        // The fake dialog answers no. The choice is still reported as an event with the value
        // false, but no delete request goes out and the user stays signed in.
        m_dialogs.confirmDeletions = false;
        QCoro::waitFor(page->confirmAndDelete());
        QCOMPARE(m_events.events.size(), 1);
        QCOMPARE(m_events.events.first().first, QStringLiteral("delete_acc"));
        QCOMPARE(m_events.events.first().second.value("value"), QVariant(false));
        QCOMPARE(requestsTo(QStringLiteral("/api/v3/user/delete")), 0);
        QVERIFY(m_account.user->isAccountValid());
    }

    void aConfirmedDeletionLeadsHome()
    {
        auto page = makeAccountPage();
        // The fake dialog enters this text, since the deletion goes ahead only with the right
        // phrase.
        m_dialogs.typed = text("confirm_delete_account");
        QCoro::waitFor(page->confirmAndDelete());
        QCOMPARE(m_events.events.first().second.value("value"), QVariant(true));
        QVERIFY(!m_account.user->hasUser());
        // Shown once and none left open: the busy popup must be closed by the time the success
        // dialog and the way home are done.
        QCOMPARE(m_notices.busyShown, 1);
        QCOMPARE(m_notices.busyOpen, 0);
        QCOMPARE(m_dialogs.successes.size(), 1);
        QCOMPARE(m_dialogs.successes.first().first, text("acc_deletion_success_title"));
        QCOMPARE(m_nav.homes, 1);
        // At home, the update check runs quietly.
        QCOMPARE(m_events.quietUpdateChecks, 1);
        QVERIFY(!page->deleting());
        // Home is where the deletion leads: no account prompt on the way.
        QCoreApplication::processEvents();
        QVERIFY(m_dialogs.prompts.isEmpty());
    }

    // The account's clean-up does not wait for the page: gone before the answer, the account
    // is still signed out and forgotten.
    void aDeletionOutlivesItsPage()
    {
        auto page = makeAccountPage();
        m_dialogs.typed = text("confirm_delete_account");
        // The call runs up to its first wait and returns, so the deletion is under way when the
        // page is disposed and destroyed on the next lines. From then on the rest of it must not
        // touch the page; it has to finish the sign-out, forget the stored password and close the
        // busy popup without it.
        auto deletion = page->confirmAndDelete();
        page->dispose();
        page.reset();
        QCoro::waitFor(std::move(deletion));
        QVERIFY(!m_account.user->hasUser());
        QCOMPARE(QCoro::waitFor(m_account.client.secure.readValue(secure::password)), std::nullopt);
        QCOMPARE(m_notices.busyOpen, 0);
    }

    void noDeletionWhereTheConfigurationOffersNone()
    {
        auto page = makeAccountPage(false);
        QVERIFY(!page->deletionEnabled());
        // Called directly, as if the button had been there: the action itself must refuse before
        // it asks anything, so hiding the button is not the only guard.
        QCoro::waitFor(page->confirmAndDelete());
        QCOMPARE(m_dialogs.deletionAsks, 0);
    }

    // ---- Account management ----

    void thePasswordSectionChangesThePassword()
    {
        auto page = makeManagePage();
        PasswordSectionState *section = page->password();
        // A fixed mask of eleven asterisks, which shows neither the password nor its length.
        QCOMPARE(section->currentValue(), QStringLiteral("***********"));
        section->open();
        section->setCurrentPassword(kDemoPassword);
        section->setNewPassword(QStringLiteral("changed-2026"));
        // A second press while the first runs sends nothing more.
        auto first = section->runSubmit();
        // The task runs up to its request before it returns, so busy is set by now. It is this
        // flag that makes the second call return without sending.
        QVERIFY(section->busy());
        QCoro::waitFor(section->runSubmit());
        QCoro::waitFor(std::move(first));
        QCOMPARE(requestsTo(QStringLiteral("/api/v3/users/password/reset")), 1);
        QVERIFY(!section->busy());
        QVERIFY(!section->editing());
        QVERIFY(section->newPassword().isEmpty());
        QCOMPARE(m_dialogs.successes.size(), 1);
        QCOMPARE(m_dialogs.successes.first().first, text("password_update_success_title"));
    }

    void aRefusedPasswordKeepsTheEditor()
    {
        auto page = makeManagePage();
        PasswordSectionState *section = page->password();
        section->open();
        section->setCurrentPassword(QStringLiteral("wrong-password"));
        section->setNewPassword(QStringLiteral("changed-2026"));
        QCoro::waitFor(section->runSubmit());
        QVERIFY(!section->busy());
        QVERIFY(section->editing());
        // A refusal leaves the editor open with what was typed, so the user can correct it instead
        // of starting again.
        QCOMPARE(section->currentPassword(), QStringLiteral("wrong-password"));
        QCOMPARE(m_dialogs.errors.size(), 1);
        QCOMPARE(m_dialogs.errors.first(), qMakePair(text("password_update_failed_title"), text("password_invalid")));
    }

    void aDeadSessionEndsTheSectionsBusy_data()
    {
        QTest::addColumn<QString>("section");
        QTest::newRow("password") << "password";
        QTest::newRow("e-mail") << "email";
    }
    // The backend no longer knows this device's session: the device-logged-out popup takes over,
    // and the section ends its busy state without a popup of its own.
    void aDeadSessionEndsTheSectionsBusy()
    {
        QFETCH(QString, section);
        auto page = makeManagePage();
        changeUser([](User &u) { u.token = QStringLiteral("revoked-elsewhere"); });
        AccountSectionState *state = nullptr;
        if (section == QLatin1String("password")) {
            PasswordSectionState *password = page->password();
            password->open();
            password->setCurrentPassword(kDemoPassword);
            password->setNewPassword(QStringLiteral("changed-2026"));
            QCoro::waitFor(password->runSubmit());
            state = password;
        } else {
            ContactSectionState *email = page->email();
            email->open();
            email->setContact(QStringLiteral("moved@example.com"));
            email->setConfirmation(QStringLiteral("moved@example.com"));
            email->setPassword(kDemoPassword);
            QCoro::waitFor(email->runSend());
            state = email;
        }
        QVERIFY(!state->busy());
        QVERIFY(m_dialogs.errors.isEmpty());
        // The popup and the sign-out may come after the section's own call has finished, so both
        // are polled for instead of checked at once.
        QTRY_COMPARE(m_account.notice.shown, 1);
        QTRY_VERIFY(!m_account.user->hasUser());
    }

    void theEmailSectionGuidesButDoesNotBlock()
    {
        auto page = makeManagePage();
        ContactSectionState *section = page->email();
        QCOMPARE(section->currentValue(), kDemoMail);
        QCOMPARE(page->phone()->currentValue(), text("not_applicable"));
        section->open();
        QVERIFY(section->contactError().isEmpty());
        section->setContact(QStringLiteral("abc"));
        QCOMPARE(section->contactError(), text("email_invalid"));
        // "abd" differs from "abc", so the second field reports the mismatch while the first
        // already reports an invalid address. Neither message blocks the send below.
        section->setConfirmation(QStringLiteral("abd"));
        QCOMPARE(section->confirmationError(), text("email_mismatch"));
        section->setPassword(kDemoPassword);
        QCoro::waitFor(section->runSend());
        QCOMPARE(m_dialogs.errors.size(), 1);
        QCOMPARE(m_dialogs.errors.first(), qMakePair(text("code_send_failed"), text("email_invalid")));
        // Refused before any request; a new code may be asked for at once.
        QCOMPARE(requestsTo(QStringLiteral("/api/v3/users/contact/verify/send")), 0);
        QCOMPARE(section->countdown(), 0);
        QVERIFY(!section->codeSent());
        QVERIFY(!section->busy());
    }

    void anEmailChangeRunsThroughItsCode()
    {
        auto page = makeManagePage();
        ContactSectionState *section = page->email();
        // Set up before the send, because a signal emitted earlier than the spy would be lost.
        QSignalSpy codeField(section, &ContactSectionState::codeFieldDue);
        const QString mail = QStringLiteral("moved@example.com");
        section->open();
        // The blank at the end must be trimmed before the two fields are compared and the address
        // is sent; otherwise they would not match.
        section->setContact(mail + QStringLiteral(" "));
        section->setConfirmation(mail);
        section->setPassword(kDemoPassword);
        QCoro::waitFor(section->runSend());
        QVERIFY(section->codeSent());
        QCOMPARE(codeField.count(), 1);
        QCOMPARE(section->countdown(), ContactSectionState::kCountdownSeconds);
        // Called by hand in place of waiting a second; one tick takes one off the countdown.
        section->tickCountdown();
        QCOMPARE(section->countdown(), ContactSectionState::kCountdownSeconds - 1);

        section->setCode(QStringLiteral("246810"));
        QCoro::waitFor(section->runConfirm());
        QVERIFY(!section->editing());
        QVERIFY(!section->busy());
        QCOMPARE(section->countdown(), 0);
        QCOMPARE(section->currentValue(), mail);
        QCOMPARE(m_dialogs.successes.first().first, text("email_update_success_title"));
        // The stored user name must follow the change, or the saved sign-in would still carry the
        // old one.
        QCOMPARE(QCoro::waitFor(m_account.client.secure.readValue(secure::username)),
                 std::optional<QString>(m_account.user->userName()));
    }

    void aFailedConfirmationKeepsTheCodeRow()
    {
        auto page = makeManagePage();
        ContactSectionState *section = page->email();
        const QString mail = QStringLiteral("moved@example.com");
        section->open();
        section->setContact(mail);
        section->setConfirmation(mail);
        section->setPassword(kDemoPassword);
        QCoro::waitFor(section->runSend());
        section->setCode(QStringLiteral("999999"));
        QCoro::waitFor(section->runConfirm());
        QVERIFY(section->codeSent());
        QVERIFY(section->editing());
        QVERIFY(!section->busy());
        QCOMPARE(m_dialogs.errors.first(), qMakePair(text("email_update_failed_title"), text("verification_code_invalid")));
        // The countdown of the sent code goes on.
        QCOMPARE(section->countdown(), ContactSectionState::kCountdownSeconds);
    }

    // Another account operation holds the user: the section's buttons work again at once.
    void aConfirmationSkippedForABusyUserEndsItsBusy()
    {
        auto page = makeManagePage();
        ContactSectionState *section = page->email();
        const QString mail = QStringLiteral("moved@example.com");
        section->open();
        section->setContact(mail);
        section->setConfirmation(mail);
        section->setPassword(kDemoPassword);
        QCoro::waitFor(section->runSend());
        // Takes the user's busy mark as another operation would, so the confirmation is skipped.
        // The section must still end its own busy state and keep its editor open, with no success
        // or failure to react to.
        QVERIFY(m_account.user->tryBeginBusy());
        section->setCode(QStringLiteral("246810"));
        QCoro::waitFor(section->runConfirm());
        QVERIFY(!section->busy());
        QVERIFY(section->editing());
        // Gives back the mark taken above; the section did not get it and so does not release it.
        m_account.user->endBusy();
    }

    void cancelEmptiesTheSection()
    {
        auto page = makeManagePage();
        ContactSectionState *section = page->phone();
        section->open();
        section->setPhone({{"phone", "+819012345678"}, {"dialCode", "+81"}, {"isoCode", "JP"}});
        section->setPassword(kDemoPassword);
        section->cancel();
        QVERIFY(!section->editing());
        QVERIFY(section->password().isEmpty());
        // Cancelling empties the number and the password but keeps a country, so the field opens
        // next time with JP and its dial code.
        QCOMPARE(section->phone().value("isoCode").toString(), QStringLiteral("JP"));
        QVERIFY(section->phone().value("phone").toString().isEmpty());
    }

    void theManagePageAsksForAnAccountWhenSignedOut()
    {
        auto page = makeManagePage();
        // A signed-in start must not prompt, so the single prompt below comes from the sign-out.
        QVERIFY(m_dialogs.prompts.isEmpty());
        QVERIFY(QCoro::waitFor(m_account.user->logout(true)));
        QTRY_COMPARE(m_dialogs.prompts, QList<bool>{true});
    }

    // ---- Redeem ----

    void redeemChecksBeforeSending_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("invalid character") << "CODE#1" << true;
        QTest::newRow("signed out") << "CREDIT-30D-0001" << false;
    }
    void redeemChecksBeforeSending()
    {
        QFETCH(QString, code);
        QFETCH(bool, signedIn);
        if (!signedIn)
            QVERIFY(QCoro::waitFor(m_account.user->logout(true)));
        ScriptedRedemption credit;
        // The last argument is the route's values: a code given there fills the field once the
        // page is started.
        RedeemCodePageState page({*m_account.user, credit, m_notices, m_dialogs, m_account.texts, m_account.client.config}, {{"code", code}});
        page.start();
        QCOMPARE(page.code(), code);
        QCoro::waitFor(page.runSubmit());
        // Both rows stop before the redemption is called and before the busy popup is shown: a bad
        // character gives a failure notice, a missing sign-in a prompt for an account.
        QVERIFY(credit.codes.isEmpty());
        QCOMPARE(m_notices.busyShown, 0);
        if (signedIn)
            QCOMPARE(m_notices.failures.first(), qMakePair(QStringLiteral("redeem_failed"), text("invalid_character")));
        else
            QCOMPARE(m_dialogs.prompts, QList<bool>{false});
    }

    void aRedemptionRunsOnceAndClearsTheCode()
    {
        ScriptedRedemption credit;
        credit.answer.ok = true;
        // Holds the first redemption open, so the second press falls within it.
        credit.gate = std::make_shared<Latch>();
        RedeemCodePageState page({*m_account.user, credit, m_notices, m_dialogs, m_account.texts, m_account.client.config}, {});
        page.start();
        page.setCode(QStringLiteral("  CREDIT-30D-0001 "));
        auto first = page.runSubmit();
        QVERIFY(page.busy());
        // Has to return without reaching the gate, which is opened only on the next line; a second
        // redemption would wait here for good.
        QCoro::waitFor(page.runSubmit());
        credit.gate->open();
        QCoro::waitFor(std::move(first));
        // One entry shows that the second press sent nothing, and its text shows that the blanks
        // around the code were cut off.
        QCOMPARE(credit.codes, QStringList{"CREDIT-30D-0001"});
        QVERIFY(!page.busy());
        QCOMPARE(m_notices.busyOpen, 0);
        QCOMPARE(m_dialogs.successes.first().first, text("redeem_success"));
        QVERIFY(page.code().isEmpty());
    }

    void redemptionFailures_data()
    {
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("refused") << false;
        QTest::newRow("device signed out") << true;
    }
    // The busy popup and state end on every path, also when the device-logged-out popup takes over.
    void redemptionFailures()
    {
        QFETCH(bool, signedOut);
        ScriptedRedemption credit;
        credit.answer.signedOut = signedOut;
        credit.answer.message = text("redemption_code_invalid");
        RedeemCodePageState page({*m_account.user, credit, m_notices, m_dialogs, m_account.texts, m_account.client.config}, {});
        page.start();
        page.setCode(QStringLiteral("NOPE-0000"));
        QCoro::waitFor(page.runSubmit());
        QVERIFY(!page.busy());
        QCOMPARE(m_notices.busyOpen, 0);
        // A signed-out device has its own popup, so the page adds no failure notice; a plain
        // refusal gives exactly one.
        QCOMPARE(m_notices.failures.size(), signedOut ? 0 : 1);
        // The code is kept after a failure so that it can be corrected; only a success clears it.
        QCOMPARE(page.code(), QStringLiteral("NOPE-0000"));
    }
};

VX_TEST_MAIN(TestAccountPages)
#include "tst_account_pages.moc"
