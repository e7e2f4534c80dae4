// The daily check-in button without a window, on the test's own time: the checked-in look for the
// 24 hours after the newest free order, a press that asks once however often it is pressed, the
// backend's answers, the switch in the configuration and a sign-out.
#include "support/test_main.h"

#include "screens/shared/check_in_view_state.h"
#include "support/english_texts.h"
#include "support/manual_timeline.h"
#include "support/points_fakes.h"

#include <qcoro/qcorotask.h>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {

struct CheckInRig
{
    PointsFakes fakes;
    EnglishTexts texts;
    ManualTimeline timeline;
    TimelineClock clock{timeline};

    CheckInRig()
    {
        fakes.account.signIn(QStringLiteral("1001"), 20);
        fakes.config.values.insert(QStringLiteral("checkin_status"), QStringLiteral("1"));
    }
    std::unique_ptr<CheckInViewState> view()
    {
        auto made = std::make_unique<CheckInViewState>(CheckInViewState::Ports{
            fakes.account, fakes.orders, fakes.ledger, fakes.config, fakes.notices, fakes.surroundings, texts, clock});
        made->start();
        return made;
    }
    // Runs the loop until the press has come to its end (its popup shown or its busy state over).
    bool settle(CheckInViewState &view)
    {
        return timeline.runUntil([&] { return !view.busy(); });
    }
};

} // namespace

class TestCheckInView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The look follows the newest free order's pay time; it goes back by itself at 24 hours.
    void checkedInForADayAfterTheLastFreeOrder_data()
    {
        QTest::addColumn<qint64>("paidSecondsAgo");
        QTest::addColumn<bool>("checkedIn");
        QTest::newRow("23 hours ago") << qint64(23 * 3600) << true;
        QTest::newRow("a second short of a day") << qint64(24 * 3600 - 1) << true;
        QTest::newRow("exactly a day ago") << qint64(24 * 3600) << false;
        QTest::newRow("25 hours ago") << qint64(25 * 3600) << false;
    }
    void checkedInForADayAfterTheLastFreeOrder()
    {
        QFETCH(qint64, paidSecondsAgo);
        QFETCH(bool, checkedIn);
        CheckInRig rig;
        const QDateTime start = rig.clock.now();
        // An older free order and a paid one do not count.
        rig.fakes.orders.addFreeOrder(start.addDays(-5));
        Order paid;
        paid.type = QStringLiteral("regular");
        paid.payTime = start.addSecs(-60);
        rig.fakes.orders.list.append(paid);
        rig.fakes.orders.addFreeOrder(start.addSecs(-paidSecondsAgo));
        auto view = rig.view();
        QCOMPARE(view->checkedIn(), checkedIn);
        QCOMPARE(view->lastCheckIn().value_or(QDateTime()), start.addSecs(-paidSecondsAgo));
        if (!checkedIn)
            return;
        QVERIFY(rig.timeline.runUntil([&] { return !view->checkedIn(); }));
        QCOMPARE(rig.clock.now(), start.addSecs(24 * 3600 - paidSecondsAgo));
    }

    // An order that arrives later moves the last check-in on, never back.
    void aNewerOrderRestartsTheCooldown()
    {
        CheckInRig rig;
        const QDateTime start = rig.clock.now();
        rig.fakes.orders.addFreeOrder(start.addSecs(-23 * 3600));
        auto view = rig.view();
        QVERIFY(view->checkedIn());
        rig.fakes.orders.addFreeOrder(start.addSecs(-3600));
        rig.fakes.orders.addFreeOrder(start.addDays(-2));
        QCOMPARE(view->lastCheckIn().value_or(QDateTime()), start.addSecs(-3600));
        QVERIFY(rig.timeline.runUntil([&] { return !view->checkedIn(); }));
        QCOMPARE(rig.clock.now(), start.addSecs(23 * 3600));
    }

    // A second press while the first runs sends nothing. The advert follows the check-in that
    // happened, once.
    void twoQuickPressesSendOneRequest()
    {
        CheckInRig rig;
        rig.fakes.account.newUser = true;
        rig.fakes.ledger.holding = true;
        auto view = rig.view();
        view->press();
        view->press();
        QVERIFY(rig.fakes.surroundings.adverts.isEmpty());
        QVERIFY(rig.timeline.runUntil([&] { return rig.fakes.ledger.checkIns == 1; }));
        QVERIFY(view->busy());
        QCOMPARE(rig.fakes.notices.busyShown, 1);

        rig.fakes.ledger.release();
        QVERIFY(rig.settle(*view));
        QCOMPARE(rig.fakes.ledger.checkIns, 1);
        QCOMPARE(rig.fakes.notices.busyOpen, 0);
        QVERIFY(view->checkedIn());
        QCOMPARE(view->lastCheckIn().value_or(QDateTime()), rig.clock.now());
        QCOMPARE(rig.fakes.notices.shown.size(), 1);
        QCOMPARE(rig.fakes.notices.shown[0].kind, QStringLiteral("success"));
        QCOMPARE(rig.fakes.notices.shown[0].titleKey, QStringLiteral("checkin_success_title"));
        QCOMPARE(rig.fakes.notices.shown[0].message, rig.texts.translate(QStringLiteral("checkin_success_msg")));
        QCOMPARE(rig.fakes.account.newUserSet, QList<bool>{false});
        QCOMPARE(rig.fakes.surroundings.adverts, QStringList{QStringLiteral("checkin")});
        QCOMPARE(rig.fakes.surroundings.events.size(), 1);
        QCOMPARE(rig.fakes.surroundings.events[0].first, QStringLiteral("check_in"));
        QCOMPARE(rig.fakes.surroundings.events[0].second, (QVariantMap{{"value", 1}}));
        // The look ends a day after the check-in.
        const QDateTime checkedAt = rig.clock.now();
        QVERIFY(rig.timeline.runUntil([&] { return !view->checkedIn(); }));
        QCOMPARE(rig.clock.now(), checkedAt.addDays(1));
    }

    void theBackendsRefusalsAreTold_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownMessage");
        QTest::addColumn<QVariantMap>("event");
        QTest::addColumn<bool>("checkedIn");
        QTest::newRow("no check-in for this plan")
            << "not access" << "upgradeWarning" << "checkin_not_needed_title"
            << "Your current plan does not need a daily check-in."
            << QVariantMap{{"value", 0}, {"type", "not needed"}} << false;
        QTest::newRow("done today") << "already checkin" << "upgradeWarning" << "checked_in_title"
                                    << "You have already checked in today. Come back tomorrow."
                                    << QVariantMap{{"value", 0}, {"type", "checked in"}} << true;
        QTest::newRow("anything else") << "server busy" << "upgradeFailure" << "checkin_failed_title"
                                       << "server busy" << QVariantMap{{"value", 0}} << false;
    }
    void theBackendsRefusalsAreTold()
    {
        QFETCH(QString, message);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, shownMessage);
        QFETCH(QVariantMap, event);
        QFETCH(bool, checkedIn);
        CheckInRig rig;
        rig.fakes.ledger.answer = FakePointsLedger::refusal(message);
        auto view = rig.view();
        const QDateTime pressedAt = rig.clock.now();
        view->press();
        QVERIFY(rig.settle(*view));
        QCOMPARE(rig.fakes.notices.busyOpen, 0);
        QCOMPARE(rig.fakes.notices.shown.size(), 1);
        QCOMPARE(rig.fakes.notices.shown[0].kind, kind);
        QCOMPARE(rig.fakes.notices.shown[0].titleKey, title);
        QCOMPARE(rig.fakes.notices.shown[0].message, shownMessage);
        QCOMPARE(rig.fakes.surroundings.events.size(), 1);
        QCOMPARE(rig.fakes.surroundings.events[0].second, event);
        // No check-in happened: no advert.
        QVERIFY(rig.fakes.surroundings.adverts.isEmpty());
        QCOMPARE(view->checkedIn(), checkedIn);
        if (checkedIn) {
            // No check-in was known: the day runs from the answer.
            QVERIFY(rig.timeline.runUntil([&] { return !view->checkedIn(); }));
            QCOMPARE(rig.clock.now(), pressedAt.addDays(1));
        }
    }

    // "Already checked in" restarts the day from the check-in the orders show, not from now.
    void alreadyCheckedInKeepsTheKnownCheckIn()
    {
        CheckInRig rig;
        const QDateTime start = rig.clock.now();
        rig.fakes.orders.addFreeOrder(start.addSecs(-20 * 3600));
        rig.fakes.ledger.answer = FakePointsLedger::refusal(QStringLiteral("already checkin"));
        auto view = rig.view();
        view->press();
        QVERIFY(rig.settle(*view));
        QVERIFY(view->checkedIn());
        QVERIFY(rig.timeline.runUntil([&] { return !view->checkedIn(); }));
        QCOMPARE(rig.clock.now(), start.addSecs(4 * 3600));
    }

    // Switched off (or never switched on), a press ends with the off popup and sends nothing.
    void switchedOffSendsNothing_data()
    {
        QTest::addColumn<QVariantMap>("config");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QVariantMap{} << "Daily check-in is not available right now. Please try again later.";
        QTest::newRow("off, own text") << QVariantMap{{"checkin_status", "0"}, {"checkin_off_msg", "Back on Monday"}}
                                       << "Back on Monday";
    }
    void switchedOffSendsNothing()
    {
        QFETCH(QVariantMap, config);
        QFETCH(QString, message);
        CheckInRig rig;
        rig.fakes.config.values = config;
        auto view = rig.view();
        view->press();
        QVERIFY(rig.settle(*view));
        QCOMPARE(rig.fakes.config.refreshes, 1);
        QCOMPARE(rig.fakes.ledger.checkIns, 0);
        QCOMPARE(rig.fakes.notices.busyOpen, 0);
        QCOMPARE(rig.fakes.notices.shown.size(), 1);
        QCOMPARE(rig.fakes.notices.shown[0].kind, QStringLiteral("failure"));
        QCOMPARE(rig.fakes.notices.shown[0].titleKey, QStringLiteral("checkin_off_title"));
        QCOMPARE(rig.fakes.notices.shown[0].message, message);
    }

    // A configured success text replaces the translation.
    void theConfiguredSuccessTextWins()
    {
        CheckInRig rig;
        rig.fakes.config.values.insert(QStringLiteral("checkin_success_msg"), QStringLiteral("See you tomorrow"));
        auto view = rig.view();
        view->press();
        QVERIFY(rig.settle(*view));
        QCOMPARE(rig.fakes.notices.shown.size(), 1);
        QCOMPARE(rig.fakes.notices.shown[0].message, QStringLiteral("See you tomorrow"));
    }

    void signingOutClearsTheLookAtOnce()
    {
        CheckInRig rig;
        rig.fakes.orders.addFreeOrder(rig.clock.now().addSecs(-3600));
        auto view = rig.view();
        QVERIFY(view->checkedIn());
        rig.fakes.account.signOut();
        QVERIFY(!view->checkedIn());
        QVERIFY(!view->lastCheckIn());
        // Signed out, a press offers signing in and asks nothing.
        view->press();
        QVERIFY(rig.settle(*view));
        QCOMPARE(rig.fakes.notices.prompts, QList<bool>{false});
        QCOMPARE(rig.fakes.ledger.checkIns, 0);
        QCOMPARE(rig.fakes.config.refreshes, 0);
    }

    // A view that goes while the configuration is refreshed closes its busy popup and sends nothing.
    void aViewThatGoesClosesItsBusyPopup()
    {
        CheckInRig rig;
        rig.fakes.config.refreshGate = std::make_shared<Latch>();
        auto view = rig.view();
        view->press();
        QCOMPARE(rig.fakes.notices.busyOpen, 1);
        view->dispose();
        rig.fakes.config.refreshGate->open();
        QVERIFY(rig.timeline.runUntil([&] { return rig.fakes.notices.busyOpen == 0; }));
        QCOMPARE(rig.fakes.notices.busyOpen, 0);
        QCOMPARE(rig.fakes.ledger.checkIns, 0);
    }
};

VX_TEST_MAIN(TestCheckInView)
#include "tst_check_in_view.moc"
