// The plan usage card without a window, on the test's own time: the day text, the countdown of
// the last day, what happens at zero (the tunnel stops, the plan-expired prompt opens 350 ms later
// and once per order), the data view, and a text that could not be written out.
#include "support/test_main.h"

#include "screens/home/plan_usage_card_state.h"
#include "support/home_fakes.h"
#include "support/manual_timeline.h"
#include "support/tunnel_rig.h"

#include <qcoro/qcorotask.h>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> switchOn(VpnController *vpn)
{
    co_await vpn->connectTunnel();
}

struct CardRig
{
    FakeHomeAccount account;
    FakeHomeHosts hosts;
    FakeHomeDialogs dialogs;
    FakeHomeNoticeWorld world;
    ManualTimeline timeline;
    TimelineClock clock{timeline};
    TunnelRig tunnel;

    std::unique_ptr<PlanUsageCardState> card()
    {
        auto made = std::make_unique<PlanUsageCardState>(
            PlanUsageCardState::Ports{account, *tunnel.ctl, hosts, dialogs, dialogs, world, world, clock});
        made->start();
        return made;
    }
    bool tunnelOn()
    {
        QCoro::waitFor(switchOn(tunnel.ctl.get()));
        return tunnel.settle() && tunnel.ctl->tunneled();
    }
    bool askedForPlanExpired() const { return dialogs.shown.join(QLatin1Char(' ')).contains(QStringLiteral("askPlanExpired")); }
};

} // namespace

class TestPlanUsageCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("countingDown");
        QTest::addColumn<bool>("timeOut");
        QTest::newRow("25 hours") << qint64(25 * 3600) << "days_display_plus{day_plus=+,day_unit=day_unit,days=1}" << false
                                  << false;
        QTest::newRow("exactly a day") << qint64(24 * 3600) << "days_display_plus{day_plus=,day_unit=day_unit,days=1}"
                                       << false << false;
        QTest::newRow("30 days and a second") << qint64(30 * 86400 + 1)
                                              << "days_display_plus{day_plus=+,day_unit=day_unit,days=30}" << false << false;
        QTest::newRow("a second under a day") << qint64(86399) << "23:59:59" << true << false;
        QTest::newRow("3725 s") << qint64(3725) << "1:02:05" << true << false;
        QTest::newRow("one second") << qint64(1) << "0:00:01" << true << false;
        QTest::newRow("none") << qint64(0) << "0:00:00" << false << true;
        QTest::newRow("past") << qint64(-50) << "0:00:00" << false << true;
    }
    void timeText()
    {
        QFETCH(qint64, seconds);
        CardRig rig;
        rig.account.remaining = std::chrono::seconds(seconds);
        auto card = rig.card();
        QTEST(card->timeText(), "text");
        QTEST(card->countingDown(), "countingDown");
        QTEST(card->timeOut(), "timeOut");
        QVERIFY(!card->showData());
    }

    // The last hour counts down once a second; at zero the time is out, the tunnel stops and,
    // 350 ms later, the plan-expired prompt opens; its answer leads on and its order is kept.
    void countdownToZero()
    {
        CardRig rig;
        QVERIFY(rig.tunnelOn());
        rig.account.remaining = 3725s;
        rig.account.order = QStringLiteral("order-7");
        rig.account.valid = false;
        rig.dialogs.planExpiredAnswer = QStringLiteral("store");
        auto card = rig.card();
        QCOMPARE(card->timeText(), QStringLiteral("1:02:05"));

        QVERIFY(rig.timeline.runUntil([&] { return card->timeText() == QLatin1String("1:02:04"); }));
        QCOMPARE(rig.timeline.now(), 1000ms);
        QVERIFY(rig.timeline.runUntil([&] { return card->timeText() == QLatin1String("0:59:59"); }));
        QCOMPARE(rig.timeline.now(), 126000ms);
        QVERIFY(rig.tunnel.ctl->tunneled());
        QVERIFY(!card->timeOut());

        QVERIFY(rig.timeline.runUntil([&] { return card->timeOut(); }));
        QCOMPARE(rig.timeline.now(), 3726000ms);
        QCOMPARE(card->timeText(), QStringLiteral("0:00:00"));
        QVERIFY(!card->countingDown());
        QVERIFY(!card->showData());
        QVERIFY(card->dialogPending());
        QVERIFY(!rig.askedForPlanExpired());

        QVERIFY(rig.timeline.runUntil([&] { return rig.askedForPlanExpired(); }));
        QCOMPARE(rig.timeline.now(), 3726350ms);
        QVERIFY(rig.tunnel.settle());
        QVERIFY(!rig.tunnel.ctl->tunneled());
        QVERIFY(rig.tunnel.foldedCalls().contains(QStringLiteral("off")));
        QCOMPARE(rig.dialogs.shown, QStringList{QStringLiteral("askPlanExpired 0")});

        rig.dialogs.planExpiredClosed->open();
        QTRY_VERIFY(!card->dialogPending());
        QCOMPARE(rig.world.noticedOrderId, QStringLiteral("order-7"));
        QCOMPARE(rig.dialogs.shown.last(), QStringLiteral("route store"));
    }

    // Once per order, even on a new page; a new order asks again; no order, no prompt.
    void promptOncePerOrder_data()
    {
        QTest::addColumn<QVariant>("order");
        QTest::addColumn<QString>("noticed");
        QTest::addColumn<bool>("asked");
        QTest::newRow("not yet noticed") << QVariant("order-8") << "order-7" << true;
        QTest::newRow("noticed before") << QVariant("order-8") << "order-8" << false;
        QTest::newRow("no order") << QVariant() << "" << false;
        QTest::newRow("an empty order") << QVariant("") << "" << false;
    }
    void promptOncePerOrder()
    {
        QFETCH(QVariant, order);
        QFETCH(QString, noticed);
        QFETCH(bool, asked);
        CardRig rig;
        rig.account.remaining = 0ms;
        if (order.isValid())
            rig.account.order = order.toString();
        rig.world.noticedOrderId = noticed;
        auto card = rig.card();
        QVERIFY(card->timeOut());
        // Every later change of the user runs the time-out again: still one prompt at most.
        Q_EMIT rig.account.changed();
        Q_EMIT rig.account.changed();
        rig.timeline.runUntil([] { return false; });
        QCOMPARE(rig.askedForPlanExpired(), asked);
        QCOMPARE(int(rig.dialogs.shown.size()), asked ? 1 : 0);
    }

    // Before any API host has answered, the record may be stale: the tunnel stays up.
    void zeroWithoutAHostLeavesTheTunnel()
    {
        CardRig rig;
        QVERIFY(rig.tunnelOn());
        rig.hosts.chosen = false;
        rig.account.remaining = 0ms;
        rig.account.dataGone = true;
        auto card = rig.card();
        QVERIFY(card->timeOut());
        QVERIFY(card->dataOut());
        QVERIFY(rig.tunnel.settle());
        QVERIFY(rig.tunnel.ctl->tunneled());
    }

    // The data used up with time left: the card shows the data, out, and the tunnel stops. A text
    // that merely could not be written out stops nothing.
    void dataView_data()
    {
        QTest::addColumn<bool>("dataGone");
        QTest::addColumn<QString>("dataText");
        QTest::addColumn<bool>("tunnelAfter");
        QTest::newRow("used up") << true << "0 B" << false;
        QTest::newRow("not written out") << false << "0 B" << true;
        QTest::newRow("unlimited") << false << QStringLiteral("∞") << true;
    }
    void dataView()
    {
        QFETCH(bool, dataGone);
        QFETCH(QString, dataText);
        CardRig rig;
        QVERIFY(rig.tunnelOn());
        rig.account.remaining = 48h;
        rig.account.dataGone = dataGone;
        rig.account.data = dataText;
        auto card = rig.card();
        QCOMPARE(card->dataOut(), dataGone);
        QCOMPARE(card->showData(), dataGone);
        QCOMPARE(card->dataText(), dataText);
        QVERIFY(rig.tunnel.settle());
        QTEST(rig.tunnel.ctl->tunneled(), "tunnelAfter");
        QVERIFY(!rig.askedForPlanExpired());
        card->toggleShown();
        QCOMPARE(card->showData(), !dataGone);
    }

    // A refresh during the countdown: a day or more again ends it; less keeps its count.
    void refreshDuringTheCountdown()
    {
        CardRig rig;
        rig.account.remaining = 100s;
        auto card = rig.card();
        QVERIFY(rig.timeline.runUntil([&] { return card->timeText() == QLatin1String("0:01:38"); }));
        rig.account.remaining = 50s;
        Q_EMIT rig.account.changed();
        QCOMPARE(card->timeText(), QStringLiteral("0:01:38"));
        QVERIFY(rig.timeline.runUntil([&] { return card->timeText() == QLatin1String("0:00:49"); }));
        QCOMPARE(rig.timeline.now(), 3000ms);

        rig.account.remaining = 72h;
        Q_EMIT rig.account.changed();
        QVERIFY(!card->countingDown());
        QCOMPARE(card->timeText(), QStringLiteral("days_display_plus{day_plus=,day_unit=day_unit,days=3}"));
        rig.timeline.runUntil([] { return false; });
        QCOMPARE(card->timeText(), QStringLiteral("days_display_plus{day_plus=,day_unit=day_unit,days=3}"));
    }

    // The page goes: the countdown ends with it and opens nothing.
    void disposedCardStaysQuiet()
    {
        CardRig rig;
        rig.account.remaining = 2s;
        rig.account.order = QStringLiteral("order-9");
        auto card = rig.card();
        card->dispose();
        rig.timeline.runUntil([] { return false; });
        QVERIFY(!card->timeOut());
        QVERIFY(!rig.askedForPlanExpired());
    }
};

VX_TEST_MAIN(TestPlanUsageCard)
#include "tst_plan_usage_card.moc"
