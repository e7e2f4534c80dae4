// The upgrade checkout page's state without a window: the preselected target, the orders that
// make a plan not upgradeable, an upgrade still being paid, the amounts with the minimum, the
// device bounds, and the payment with its busy guard and the way to the payment page.
#include "support/store_fakes.h"
#include "support/test_main.h"

#include "app/area_pages.h"
#include "api/order.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "screens/store/upgrade_checkout_page_state.h"

#include <QJsonArray>
#include <QTest>

using namespace vx;
using namespace vx::test;

namespace {

// Builds a sellable plan whose pid also serves as id and raw name. The price is written twice, as
// the rmb entry of the price object and as the plain rmb field, so code reading either one sees
// the same cents. The two lengths are separate arguments because a plan may show one length and
// carry another.
Plan plan(const QString &pid, const QString &type, qint64 timeDisplay, qint64 cents, qint64 link = 1, qint64 time = 0)
{
    Plan p;
    p.id = pid;
    p.pid = pid;
    p.type = type;
    p.timeDisplay = timeDisplay;
    p.time = time;
    p.price = QJsonObject{{"rmb", cents}};
    p.rmb = cents;
    p.link = link;
    p.flow = -1;
    p.rawName = pid;
    return p;
}

// The order belongs to this app by default, since its app is appWord(). A test that needs a
// foreign order overwrites that field afterwards.
Order order(const QString &oid, const QString &pid, const QString &state)
{
    Order o;
    o.app = appWord();
    o.oid = oid;
    o.pid = pid;
    o.state = state;
    o.name = QStringLiteral("Plan ") + pid;
    o.link = 1;
    o.flow = -1;
    return o;
}

// Shapes the answer to the trade-in query. Without a price the key is left out entirely, so the
// page has to work out the amount from the target's price and the discount.
UpgradeDiscount discount(qint64 cents, std::optional<qint64> price = std::nullopt)
{
    UpgradeDiscount d;
    d.ok = true;
    d.data = QJsonObject{{"discount", QJsonObject{{"rmb", cents}}}};
    if (price)
        d.data.insert("price", QJsonObject{{"rmb", *price}});
    return d;
}

} // namespace

// Each test adjusts the fakes, starts a page, waits for its load to settle and then checks the
// page's getters and what the fakes recorded. Moves, notices, discount queries and payments are
// compared as recorded text or lists, so an extra or missing call fails the test as well as a
// wrong one.
class TestUpgradeCheckoutPage : public QObject
{
    Q_OBJECT

private:
    // Built anew by init() and dropped by cleanup(). A page is a local of its test, so it is gone
    // before the fakes it was made from.
    std::unique_ptr<FakeStoreScreens> m_fakes;

    // Returns while the load may still be running. Fakes that shape the load must be set before
    // this call, and amounts may be read after the wait for ordersKnown() and not busy().
    std::unique_ptr<UpgradeCheckoutPageState> startPage()
    {
        auto page = std::unique_ptr<UpgradeCheckoutPageState>(
            makeAreaPage<UpgradeCheckoutPageState>(*m_fakes, {}, nullptr));
        page->start();
        return page;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so no row sees the calls
    // recorded by another. The default case is a running reg-30 order c1 with a trade-in of 500
    // cents.
    void init()
    {
        m_fakes = std::make_unique<FakeStoreScreens>();
        m_fakes->account.oid = QStringLiteral("c1");
        // The longer plan stands first, so a page that simply took the first vip plan would
        // preselect vip-90 and fail.
        m_fakes->catalog.vip = {plan("vip-90", "vip", 90, 9000, 2), plan("vip-30", "vip", 30, 4000, 2)};
        m_fakes->catalog.regular = {plan("reg-30", "regular", 30, 2000, 1, 30)};
        m_fakes->paymentOrders.currentOrder = order("c1", "reg-30", "enable");
        m_fakes->paymentOrders.discountAnswer = discount(500);
        m_fakes->navigation.pages << RouteId::PaymentPending;
    }
    void cleanup() { m_fakes.reset(); }

    void pickUpgradeTarget_data()
    {
        QTest::addColumn<QList<Plan>>("candidates");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("target");
        // The regular plan shows 28 but has a time of 30. v7 is shorter and v90 longer than both
        // numbers, which leaves v30 as the match.
        const Plan reg = plan("reg", "regular", 28, 1000, 1, 30);
        QTest::newRow("vip of the same length") << QList<Plan>{plan("v7", "vip", 7, 1), plan("v90", "vip", 90, 9), plan("v30", "vip", 30, 3), reg}
                                                << "reg" << "v30";
        QTest::newRow("shortest longer vip") << QList<Plan>{plan("v90", "vip", 90, 9), plan("v60", "vip", 60, 6), reg}
                                             << "reg" << "v60";
        QTest::newRow("best plan is its own") << QList<Plan>{plan("v30", "vip", 30, 3), plan("v90", "vip", 90, 9)} << "v90" << "v90";
        QTest::newRow("next longer vip") << QList<Plan>{plan("v30", "vip", 30, 3), plan("v90", "vip", 90, 9)} << "v30" << "v90";
        // A pid that is not among the candidates still gets a target, the longest vip plan here,
        // and not an empty result.
        QTest::newRow("unknown plan") << QList<Plan>{plan("v30", "vip", 30, 3), plan("v90", "vip", 90, 9)} << "x" << "v90";
    }
    void pickUpgradeTarget()
    {
        QFETCH(QList<Plan>, candidates);
        QFETCH(QString, pid);
        QFETCH(QString, target);
        // The vx:: prefix is needed: inside the class the plain name finds this test slot, which
        // hides the function under test.
        const std::optional<Plan> picked = vx::pickUpgradeTarget(candidates, pid);
        QVERIFY(picked);
        QCOMPARE(picked->pid.value_or(QString()), target);
        // No candidates is the case that yields no target, so callers must check the optional
        // before using it.
        QVERIFY(!vx::pickUpgradeTarget({}, pid));
    }

    void loadsTheOrderAndItsTradeIn()
    {
        auto page = startPage();
        // The wait runs the event loop until the load has settled. Reading the amounts earlier
        // could miss the trade-in answer.
        QTRY_VERIFY(page->ordersKnown() && !page->busy());
        QVERIFY(page->upgradeable());
        QCOMPARE(page->target()->pid.value_or(QString()), QStringLiteral("vip-30"));
        QCOMPARE(page->deviceCount(), 2);
        // The record reads order id, device count, target pid. Comparing the whole list also shows
        // that loading asked for the trade-in just once.
        QCOMPARE(m_fakes->paymentOrders.discounts, QStringList{"c1 2 vip-30"});
        QCOMPARE(page->totalCents(), std::optional<qint64>(4000));
        // The vip-30 price of 4000 less the trade-in of 500 leaves 3500 cents.
        QCOMPARE(page->toPayCents(), std::optional<qint64>(3500));
        QVERIFY(page->canUpgrade());
        QVERIFY(page->minAmountText().isEmpty());
    }

    void statedPriceWins()
    {
        // The difference would be 4000 - 500 = 3500, so a result of 1200 can come from the stated
        // price alone.
        m_fakes->paymentOrders.discountAnswer = discount(500, 1200);
        auto page = startPage();
        QTRY_VERIFY(page->ordersKnown() && !page->busy());
        QCOMPARE(page->toPayCents(), std::optional<qint64>(1200));
        QVERIFY(page->toPayText().contains(QStringLiteral("12")));
        // The translation is a template, so the comparison uses just the part before its first
        // placeholder brace.
        QVERIFY(page->toPayText().startsWith(m_fakes->texts.translate("plan_upgrade_price_total").section('{', 0, 0)));
    }

    void belowTheMinimumCannotUpgrade()
    {
        // 4000 - 3200 leaves 800 cents, which is 8 in the displayed unit and below the minimum of
        // 10.0 named in the hint.
        m_fakes->paymentOrders.discountAnswer = discount(3200);
        auto page = startPage();
        QTRY_VERIFY(page->ordersKnown() && !page->busy());
        QCOMPARE(page->toPayCents(), std::optional<qint64>(800));
        QVERIFY(!page->canUpgrade());
        QVERIFY(page->minAmountText().contains(QStringLiteral("10.0")));
    }

    // Amounts of the discount answer that are negative or make the sum overflow show as not
    // available and cannot be paid.
    void unsellableAmounts_data()
    {
        QTest::addColumn<qint64>("discount");
        QTest::addColumn<std::optional<qint64>>("price");
        // The discount of 500 would by itself give a payable 3500. The row shows that a negative
        // stated price is not quietly replaced by that difference.
        QTest::newRow("negative stated price") << qint64(500) << std::optional<qint64>(-100);
        // Subtracting this negative trade-in means adding the largest qint64 to 4000, which does
        // not fit in a qint64.
        QTest::newRow("trade-in that overflows the difference") << -std::numeric_limits<qint64>::max() << std::optional<qint64>();
    }

    void unsellableAmounts()
    {
        QFETCH(qint64, discount);
        QFETCH(std::optional<qint64>, price);
        // The leading :: reaches the helper function, because the fetched local variable of the
        // same name hides it here.
        m_fakes->paymentOrders.discountAnswer = ::discount(discount, price);
        auto page = startPage();
        QTRY_VERIFY(page->ordersKnown() && !page->busy());
        QVERIFY(!page->toPayCents());
        QVERIFY(page->toPayText().contains(m_fakes->texts.translate("not_applicable")));
        QVERIFY(!page->canUpgrade());
        // The minimum hint stays empty too: with no amount there is nothing to compare with the
        // minimum.
        QVERIFY(page->minAmountText().isEmpty());
    }

    void notUpgradeable_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<bool>("sameApp");
        QTest::addColumn<bool>("expired");
        QTest::newRow("ended") << "disable" << "reg-30" << true << true;
        QTest::newRow("plan not on sale") << "enable" << "gone" << true << false;
        // State and pid equal those of the upgradeable default order, so the differing app is the
        // sole reason for the refusal.
        QTest::newRow("another app's order") << "enable" << "reg-30" << false << false;
    }
    void notUpgradeable()
    {
        QFETCH(QString, state);
        QFETCH(QString, pid);
        QFETCH(bool, sameApp);
        QFETCH(bool, expired);
        Order current = order("c1", pid, state);
        if (!sameApp)
            current.app = QStringLiteral("elsewhere");
        m_fakes->paymentOrders.currentOrder = current;
        auto page = startPage();
        QTRY_VERIFY(page->ordersKnown() && !page->busy());
        QVERIFY(!page->upgradeable());
        // Being expired is narrower than not being upgradeable: it holds for the ended order and
        // not for the other two rows.
        QCOMPARE(page->expired(), expired);
        page->openStore();
        // The list holds this one move, so the load itself did not leave the page. It waited for
        // openStore().
        QCOMPARE(m_fakes->moves.moves, QStringList{"replace store"});
    }

    void upgradeBeingPaidOpensThePaymentPage()
    {
        Order pending = order("u9", "vip-30", "paying");
        m_fakes->paymentOrders.upgradeOrder = pending;
        auto page = startPage();
        // The page moves on by itself during the load, so the test waits for the move and not for
        // an idle page.
        QTRY_COMPARE(m_fakes->moves.moves, QStringList{"replace paymentPending"});
        const QVariantMap args = m_fakes->moves.lastArgs;
        QCOMPARE(args.value("oid"), QVariant("u9"));
        QCOMPARE(args.value("fromOid"), QVariant("c1"));
        QCOMPARE(args.value("upgradeOrder").value<Order>().oid, std::optional<QString>("u9"));
        QCOMPARE(args.value("currentOrder").value<Order>().oid, std::optional<QString>("c1"));
        // The order already being paid is handed over as it is. A recorded payment here would mean
        // a second order for the same upgrade.
        QVERIFY(m_fakes->catalog.payments.isEmpty());
    }

    void devicesStayWithinBounds()
    {
        auto page = startPage();
        QTRY_VERIFY(page->ordersKnown() && !page->busy());
        // The count starts at the 2 devices vip-30 comes with, and that is also the lower bound.
        // Calling removeDevice() anyway shows that the method checks the bound itself and does not
        // rely on a disabled button.
        QVERIFY(!page->canRemoveDevice());
        page->removeDevice();
        QCOMPARE(page->deviceCount(), 2);
        for (int i = 0; i < 30; ++i)
            page->addDevice();
        // Thirty presses from 2 would reach 32 without a limit. The count stops at 22 and the
        // remaining presses change nothing.
        QCOMPARE(page->deviceCount(), 22);
        QVERIFY(!page->canAddDevice());
    }

    void aTargetNamingNoDevicesIsBoughtForOne()
    {
        // With a link of 0 the plan's own number cannot be the starting count, so the page falls
        // back to one device, which is then the lower bound.
        m_fakes->catalog.vip = {plan("vip-90", "vip", 90, 9000, 0), plan("vip-30", "vip", 30, 4000, 0)};
        auto page = startPage();
        QTRY_VERIFY(page->ordersKnown() && !page->busy());
        QCOMPARE(page->deviceCount(), 1);
        QVERIFY(!page->canRemoveDevice());
        page->removeDevice();
        QCOMPARE(page->deviceCount(), 1);
    }

    void payingHoldsTheGuardAndOpensThePaymentPage()
    {
        m_fakes->catalog.payAnswer.ok = true;
        m_fakes->catalog.payAnswer.data = QJsonObject{{"oid", "u10"}, {"payurl", "https://pay.example/u10"}, {"mode", "qrcode"}};
        auto page = startPage();
        QTRY_VERIFY(page->ordersKnown() && !page->busy());
        bool busyWhilePaying = false;
        // The hook runs in the middle of the payment, the one moment when the guard can be
        // observed. A QVERIFY that fails in here leaves just the lambda, so the flag is checked
        // again after the payment.
        m_fakes->catalog.duringPay = [&] {
            busyWhilePaying = page->busy();
            // A second press while the payment runs starts nothing.
            QVERIFY(!page->canUpgrade());
            // Started detached so that the hook returns and the first payment can finish.
            startDetached(page->submitUpgrade(QStringLiteral("alipay")));
        };
        QCoro::waitFor(page->submitUpgrade(QStringLiteral("alipay")));
        QVERIFY(busyWhilePaying);
        QVERIFY(!page->busy());
        QCOMPARE(m_fakes->catalog.payments.size(), 1);
        const QJsonObject params = m_fakes->catalog.payments.first().second;
        QCOMPARE(params.value("pid").toString(), QStringLiteral("vip-30"));
        // The page shows 2 devices, the number vip-30 already includes, yet the link parameter is
        // sent as the text "0".
        QCOMPARE(params.value("link").toString(), QStringLiteral("0"));
        QCOMPARE(params.value("upgrading_from_oid").toString(), QStringLiteral("c1"));
        QCOMPARE(m_fakes->moves.moves, QStringList{"replace paymentPending"});
        QCOMPARE(m_fakes->moves.lastArgs.value("fromOid"), QVariant("c1"));
        QCOMPARE(m_fakes->moves.lastArgs.value("qrcode"), QVariant(true));
        // The busy notice opened for the payment must be closed again, or it would stay over the
        // payment page.
        QCOMPARE(m_fakes->notices.openBusy, 0);
    }

    void failedPaymentShowsWhy()
    {
        m_fakes->catalog.payAnswer.ok = false;
        m_fakes->catalog.payAnswer.message = QStringLiteral("system busy");
        auto page = startPage();
        QTRY_VERIFY(page->ordersKnown() && !page->busy());
        QCoro::waitFor(page->submitUpgrade(QStringLiteral("alipay")));
        QVERIFY(m_fakes->notices.shown.contains(QStringLiteral("failure checkout_failed: system busy")));
        // A failed payment leaves the user on the page, and with the guard released they can try
        // again.
        QVERIFY(m_fakes->moves.moves.isEmpty());
        QVERIFY(!page->busy());
    }

    void signedOutUserIsAskedToSignIn()
    {
        m_fakes->account.valid = false;
        auto page = startPage();
        QTRY_COMPARE(m_fakes->moves.moves, QStringList{"close"});
        QVERIFY(m_fakes->notices.shown.contains(QStringLiteral("account prompt")));
        // The sign-in check comes before the load, so no order query is made for a signed-out
        // user.
        QVERIFY(m_fakes->paymentOrders.queries.isEmpty());
    }
};

VX_TEST_MAIN(TestUpgradeCheckoutPage)
#include "tst_upgrade_checkout_page.moc"
