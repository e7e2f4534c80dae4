// The plan switch page's state without a window: the order rows, the reload after signing in,
// the confirmation and the switch with its outcome, over fakes of its ports.
#include "support/store_fakes.h"
#include "support/test_main.h"

#include "api/order.h"
#include "core/app_statics.h"
#include "core/remote_config.h"
#include "screens/shared/plan_switch_page_state.h"

#include <QTest>

using namespace vx;
using namespace vx::test;

namespace {

// Fixed, so that the days left come out the same on each run. The page gets it as its clock, and
// the orders' ends are counted from it.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// "link" is the number of devices the plan allows. "secondsToEnd" is counted from kNow, so a
// negative one has already ended. The default of 44640 minutes is 31 days of 1440 minutes.
Order order(const QString &oid, const QString &state, qint64 link, qint64 secondsToEnd, qint64 minutes = 44640)
{
    Order o;
    o.app = appWord();
    o.oid = oid;
    o.state = state;
    o.name = QStringLiteral("Plan ") + oid;
    o.link = link;
    o.time = minutes;
    o.end = kNow.addSecs(secondsToEnd);
    o.payTime = QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC);
    return o;
}

// Asks the page afresh each time and returns a copy, so a row taken earlier does not follow later
// changes. An unknown oid gives an empty map, in which every flag reads as false.
QVariantMap rowOf(const PlanSwitchPageState &page, const QString &oid)
{
    for (const QVariant &row : page.orders())
        if (row.toMap().value("oid").toString() == oid)
            return row.toMap();
    return {};
}

UserResult switched(bool ok, const QString &message = {}, bool signedOut = false)
{
    UserResult result;
    result.ok = ok;
    result.message = message;
    result.signedOut = signedOut;
    return result;
}

} // namespace

// The fakes stand in for the account, the orders, the notices and the navigation, and each test
// changes them before or after the page is made. A switch runs as a coroutine that the tests wait
// out, after which the recorded notices show the steps in their order.
class TestPlanSwitchPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeStoreScreens> m_fakes;

    // The page is already started when it is returned, so whatever start() should find in the
    // fakes has to be set before this call.
    std::unique_ptr<PlanSwitchPageState> makePage()
    {
        auto page = std::make_unique<PlanSwitchPageState>(m_fakes->account, m_fakes->orders, m_fakes->notices,
                                                          m_fakes->navigation, m_fakes->events, m_fakes->texts,
                                                          m_fakes->config, [] { return kNow; });
        page->start();
        return page;
    }

private Q_SLOTS:
    void init()
    {
        m_fakes = std::make_unique<FakeStoreScreens>();
        m_fakes->account.oid = QStringLiteral("o1");
        // Three devices signed in put the plans on both sides of the limit: o2 allows two, one too
        // few, and o3 allows exactly three.
        m_fakes->account.devices = 3;
        // o1 is the current plan with 25 hours left. o2 and o3 end right at kNow but are enabled,
        // so their days can only come from their minutes.
        m_fakes->orders.enabled = {order("o1", "enable", 1, 86400 + 3600), order("o2", "enable", 2, 0, 1440 * 31),
                            order("o3", "enable", 3, 0)};
        m_fakes->orders.disabled = {order("o0", "disable", 1, -86400)};
    }

    void daysText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        // 90'000 seconds are one whole day and a rest, and the plus sign stands for the rest.
        // Exactly 86'400 leave none, so there is no plus, and an end already past counts as zero
        // days.
        QTest::newRow("a day and an hour") << qint64(86400 + 3600) << "1+ day(s) left";
        QTest::newRow("exactly a day") << qint64(86400) << "1 day(s) left";
        QTest::newRow("ended") << qint64(-5) << "0 day(s) left";
    }

    void daysText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(orderDaysText(m_fakes->texts, seconds), expected);
    }

    void rows()
    {
        auto page = makePage();
        const QVariantList rows = page->orders();
        // Three enabled orders and one disabled, with the disabled one placed last.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.last().toMap().value("oid").toString(), QStringLiteral("o0"));
        const QVariantMap current = rowOf(*page, "o1");
        QVERIFY(current.value("current").toBool());
        QVERIFY(current.value("checked").toBool());
        // The current plan is checked but cannot be chosen, as there is nothing to switch to.
        QVERIFY(!current.value("selectable").toBool());
        QCOMPARE(current.value("daysText").toString(), QStringLiteral("1+ day(s) left"));
        QCOMPARE(current.value("devicesText").toString(), QStringLiteral("1 device"));
        // The expected date is turned to local time as well, so the test holds in any time zone.
        QCOMPARE(current.value("payTimeText").toString(),
                 QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC).toLocalTime().toString("yyyy/MM/dd"));
        // Another plan in force counts its whole time, given in minutes.
        const QVariantMap other = rowOf(*page, "o2");
        QVERIFY(other.value("selectable").toBool());
        // 1440 * 31 minutes / 1440 = 31 days, with no rest and so no plus sign.
        QCOMPARE(other.value("daysText").toString(), QStringLiteral("31 day(s) left"));
        const QVariantMap ended = rowOf(*page, "o0");
        QVERIFY(!ended.value("inForce").toBool());
        QVERIFY(!ended.value("selectable").toBool());
        // The upgrade page is still to come: no button leads nowhere.
        QVERIFY(!current.value("showUpgrade").toBool());
        // The button needs both the page to exist and the config not to say "off". The row is
        // fetched again after each change, since "current" is a copy from before.
        m_fakes->navigation.pages << RouteId::PlanUpgrade;
        QVERIFY(rowOf(*page, "o1").value("showUpgrade").toBool());
        m_fakes->config.config.insert(QStringLiteral("plan_upgrade_status"), QStringLiteral("off"));
        QVERIFY(!rowOf(*page, "o1").value("showUpgrade").toBool());
    }

    void reloadsOnceSignedIn()
    {
        // Signed out at the start, the page must not load any orders yet.
        m_fakes->account.valid = false;
        auto page = makePage();
        QCOMPARE(m_fakes->orders.refreshes, 0);
        m_fakes->account.valid = true;
        // Both values are set before the signal goes out, so that the page finds a signed-in
        // account and a load under way.
        m_fakes->orders.loading = true;
        Q_EMIT m_fakes->account.changes.changed();
        // Put off while the orders load, then done once they have.
        QCOMPARE(m_fakes->orders.refreshes, 0);
        m_fakes->orders.loading = false;
        Q_EMIT m_fakes->orders.changes.changed();
        QTRY_COMPARE(m_fakes->orders.refreshes, 1);
        QCOMPARE(m_fakes->account.refreshes, 1);
        // The reload belongs to the first sign-in only; later changes of the account do not repeat
        // it.
        Q_EMIT m_fakes->account.changes.changed();
        QCOMPARE(m_fakes->orders.refreshes, 1);
    }

    void confirmationBody_data()
    {
        QTest::addColumn<QString>("oid");
        QTest::addColumn<QString>("shown");
        // o2 allows 2 devices and 3 are signed in, so the warning is added. o3 allows 3, and its
        // confirmation has an empty body.
        QTest::newRow("fewer devices than signed in")
            << "o2" << "confirm plan_switch_title: This plan allows fewer devices than are signed in now; some of them may be signed out.";
        QTest::newRow("as many devices") << "o3" << "confirm plan_switch_title: ";
    }

    void confirmationBody()
    {
        QFETCH(QString, oid);
        QFETCH(QString, shown);
        auto page = makePage();
        // The user's "no" is set beforehand, because waitFor() returns only once the whole
        // coroutine has ended.
        m_fakes->notices.confirmAnswer = false;
        QCoro::waitFor(page->confirmAndSwitch(oid));
        QCOMPARE(m_fakes->notices.shown, QStringList{shown});
        // Cancelled: nothing switches, and the current plan stays checked.
        QVERIFY(m_fakes->account.switches.isEmpty());
        QVERIFY(rowOf(*page, "o1").value("checked").toBool());
        QVERIFY(!rowOf(*page, oid).value("checked").toBool());
    }

    // The current plan, an ended one and an unknown oid are turned away before the confirmation,
    // so not even a notice appears.
    void rowsThatCannotSwitch()
    {
        auto page = makePage();
        QCoro::waitFor(page->confirmAndSwitch(QStringLiteral("o1")));
        QCoro::waitFor(page->confirmAndSwitch(QStringLiteral("o0")));
        QCoro::waitFor(page->confirmAndSwitch(QStringLiteral("unknown")));
        QVERIFY(m_fakes->notices.shown.isEmpty());
        QVERIFY(m_fakes->account.switches.isEmpty());
    }

    void switchOutcome_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<QString>("popup");  // empty: none
        QTest::addColumn<QString>("current");
        QTest::newRow("switched") << true << false << "success plan_switch_success_title" << "o3";
        QTest::newRow("refused") << false << false << "failure plan_switch_failed_title: not found" << "o1";
        // A session that ended gets no popup from this page, though the switch failed and came
        // with a message.
        QTest::newRow("session ended") << false << true << "" << "o1";
    }

    void switchOutcome()
    {
        QFETCH(bool, ok);
        QFETCH(bool, signedOut);
        QFETCH(QString, popup);
        QFETCH(QString, current);
        auto page = makePage();
        m_fakes->account.switchAnswer = switched(ok, ok ? QString() : QStringLiteral("not found"), signedOut);
        // Stands for the account taking on the new plan. The rows where the switch fails still
        // expect o1 to be current.
        m_fakes->account.onSwitch = [this] { m_fakes->account.oid = QStringLiteral("o3"); };
        QCoro::waitFor(page->confirmAndSwitch(QStringLiteral("o3")));
        QCOMPARE(m_fakes->account.switches, QStringList{"o3"});
        // The busy notice has to be closed before the outcome pops up. The confirmation has no
        // body, as o3 allows as many devices as are signed in.
        QStringList expected{"confirm plan_switch_title: ", "busy", "close"};
        if (!popup.isEmpty())
            expected << popup;
        QCOMPARE(m_fakes->notices.shown, expected);
        // The event is recorded whatever the outcome, so it counts attempts and not successful
        // switches.
        QCOMPARE(m_fakes->events.names(), QStringList{"switch_plan"});
        QCOMPARE(page->currentOid(), std::optional<QString>(current));
        // The check mark must end on the plan really in use: on o3 after a switch, and back on o1
        // after a failure. The page must also be free again in all three cases.
        QVERIFY(rowOf(*page, current).value("checked").toBool());
        QVERIFY(!page->busy());
    }
};

VX_TEST_MAIN(TestPlanSwitchPage)
#include "tst_plan_switch_page.moc"
