// The store page's state without a window: the tabs and the selection, the device count and its
// total, the coupon check and the checkout with its pay answer, over fakes of its ports.
#include "support/store_fakes.h"
#include "support/test_main.h"

#include "api/plan.h"
#include "core/remote_config.h"
#include "screens/store/checkout_rules.h"
#include "screens/store/store_page_state.h"
#include "ui/route_pages.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace vx;
using namespace vx::test;

namespace {

// Builds a plan by way of parsePlan, from JSON in which the numbers are texts and the price is
// itself JSON inside a string. The amount is in hundredths: rmb = 1990 shows as ¥19.9. The pid is
// the id with "p-" in front, so a test can tell which of the two was used.
Plan plan(const QString &id, const QString &type, qint64 rmb, qint64 link, bool recommended = false)
{
    return parsePlan(QJsonObject{
        {"id", id},
        {"pid", "p-" + id},
        {"type", type},
        {"method", "buy"},
        {"name", "Plan " + id},
        {"time", "43200"},
        {"link", QString::number(link)},
        {"price", QStringLiteral(R"({"rmb": %1, "recommended": %2})").arg(rmb).arg(recommended ? "\"1\"" : "\"0\"")}});
}

StoreResult okAnswer(const QJsonObject &data)
{
    StoreResult result;
    result.ok = true;
    result.data = data;
    return result;
}

// Leaves ok at its default, which makes the answer a failure. signedOut marks the case in which
// the session has ended, which the page reports differently from a refusal.
StoreResult failedAnswer(const QString &message, bool signedOut = false)
{
    StoreResult result;
    result.message = message;
    result.signedOut = signedOut;
    return result;
}

// Sends the query through storeArguments, so the tests start from the texts a route would carry,
// such as devices = "50", and cover their conversion too.
QVariantMap storeArgs(const QVariantMap &query)
{
    RouteInput input;
    input.values = query;
    return storeArguments(input);
}

} // namespace

// The fakes record what the page asked for and hold the answers it gets. A page is made and
// destroyed inside one test, so it is gone before init() replaces the fakes it works with.
class TestStorePage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeStoreScreens> m_fakes;

    // The page has no parent, so the returned pointer is its sole owner. start() makes the first
    // plan load, which means plans offered before this call can be selected at once, while later
    // ones need the catalog's change signal.
    std::unique_ptr<StorePageState> makePage(const QVariantMap &query = {})
    {
        auto page = std::unique_ptr<StorePageState>(
            qobject_cast<StorePageState *>(m_fakes->storePage(storeArgs(query), nullptr)));
        page->start();
        return page;
    }

    // Two regular plans (the second recommended) and one vip plan.
    void offerPlans()
    {
        // Fills the lists without telling anyone. The three plans have different prices and own
        // device counts (r1: ¥30 for 1, r2: ¥19.9 for 3, v1: ¥199 for 5), so a mix-up shows in the
        // results.
        m_fakes->catalog.regular = {plan("r1", "regular", 3000, 1), plan("r2", "regular", 1990, 3, true)};
        m_fakes->catalog.vip = {plan("v1", "vip", 19900, 5)};
    }

private Q_SLOTS:
    void init()
    {
        m_fakes = std::make_unique<FakeStoreScreens>();
    }

    // Only "vip" leads to the vip tab; an unknown type such as "svip" falls back to the regular
    // one, just as no type does.
    void opensOnTheTabOfItsType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("tab");
        QTest::newRow("vip") << "vip" << kVipTab;
        QTest::newRow("regular") << "regular" << kRegularTab;
        QTest::newRow("other") << "svip" << kRegularTab;
        QTest::newRow("none") << "" << kRegularTab;
    }

    void opensOnTheTabOfItsType()
    {
        QFETCH(QString, type);
        QFETCH(int, tab);
        // An empty type means that the argument is left out altogether, not that it is passed as
        // an empty text.
        auto page = makePage(type.isEmpty() ? QVariantMap{} : QVariantMap{{"type", type}});
        QCOMPARE(page->tab(), tab);
        QCOMPARE(m_fakes->catalog.loads, 1);
    }

    // The page asks for its guided tour once its first plan load has finished, and not again when
    // the plans reload; a page closed before its load ends asks for nothing.
    void asksForItsTourAfterThePlans()
    {
        // Holds both loads open, so that one page can be closed while its load is still under way.
        m_fakes->catalog.holdLoads = std::make_shared<Latch>();
        auto closed = makePage();
        auto page = makePage();
        QCOMPARE(m_fakes->catalog.loads, 2);
        // The page is disposed of but not destroyed: its load still ends later, and it has to
        // notice by itself that it may no longer ask for anything.
        closed->dispose();
        QCoreApplication::processEvents();
        QVERIFY(m_fakes->notices.tours.isEmpty());
        // Both loads end in the same turn of the event loop.
        m_fakes->catalog.holdLoads->open();
        // The list must hold a single "store". Had the closed page asked as well, there would be
        // two.
        QTRY_COMPARE(m_fakes->notices.tours, QStringList{"store"});
        page->refreshPlans();
        QCOMPARE(m_fakes->catalog.loads, 3);
        // Gives the reload a turn of the event loop to finish, so that a second request for the
        // tour would have a chance to appear.
        QCoreApplication::processEvents();
        QCOMPARE(m_fakes->notices.tours, QStringList{"store"});
    }

    // After the configuration's refresh, the configured shop notice at every start; its button
    // leads to its link only when the link opens.
    void showsTheShopNotice_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("linkOpens");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("none configured") << "" << true << true << QStringList{} << QStringList{};
        QTest::newRow("link opens, button") << "Sale" << true << true << QStringList{"shop notice go: Sale"}
                                            << QStringList{"https://shop.example/ launch_url_shop_notice"};
        QTest::newRow("link opens, closed") << "Sale" << true << false << QStringList{"shop notice go: Sale"}
                                            << QStringList{};
        QTest::newRow("link does not open") << "Sale" << false << true << QStringList{"shop notice ok: Sale"}
                                            << QStringList{};
    }
    void showsTheShopNotice()
    {
        QFETCH(QString, message);
        QFETCH(bool, linkOpens);
        QFETCH(bool, accepted);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, opened);
        m_fakes->config.config.insert("shop_popup", message);
        m_fakes->config.config.insert("shop_popup_link", "https://shop.example/");
        // Whether the link can be opened decides which notice comes: "go" with a button that leads
        // to it, or "ok" without one. The link is configured in all rows, even in the one with no
        // message.
        if (linkOpens)
            m_fakes->shopLinks.openable.insert("https://shop.example/");
        m_fakes->notices.shopNoticeAnswer = accepted;
        auto page = makePage();
        QTRY_COMPARE(m_fakes->config.refreshes, 1);
        // Filtered, because the same list also records notices of other kinds.
        QTRY_COMPARE(m_fakes->notices.shown.filter("shop notice"), shown);
        QTRY_COMPARE(m_fakes->shopLinks.opened, opened);
    }

    // A plan can be named by pid or by id, and the tab follows the plan found. With no match the
    // recommended plan is taken, but only from the tab in view: the vip tab has none, so nothing
    // is selected although r2 is recommended on the other.
    void preselectsAPlanOnce_data()
    {
        QTest::addColumn<QVariantMap>("query");
        QTest::addColumn<QString>("selected");  // empty: none
        QTest::addColumn<int>("tab");
        QTest::newRow("vip pid moves to the vip tab") << QVariantMap{{"pid", "p-v1"}} << "v1" << kVipTab;
        QTest::newRow("regular id") << QVariantMap{{"id", "r1"}} << "r1" << kRegularTab;
        QTest::newRow("unknown id: the recommended plan") << QVariantMap{{"id", "nope"}} << "r2" << kRegularTab;
        QTest::newRow("nothing named: the recommended plan") << QVariantMap{} << "r2" << kRegularTab;
        QTest::newRow("vip tab without a recommended plan") << QVariantMap{{"type", "vip"}} << "" << kVipTab;
    }

    void preselectsAPlanOnce()
    {
        QFETCH(QVariantMap, query);
        QFETCH(QString, selected);
        QFETCH(int, tab);
        auto page = makePage(query);
        // The page starts with empty lists, so the wish from the query has to be kept until the
        // catalog signals its plans.
        QVERIFY(!page->hasSelection());
        offerPlans();
        Q_EMIT m_fakes->catalog.changes.changed();
        QCOMPARE(page->selectedPlan() ? *page->selectedPlan()->id : QString(), selected);
        QCOMPARE(page->tab(), tab);
        // The cards mark the selection; the catalog's lists are as they were.
        int marked = 0;
        // Counts over both tabs, so a mark left on a card of the tab that is not in view would be
        // found too.
        for (const QVariant &card : page->regularCards() + page->vipCards())
            marked += card.toMap().value("selected").toBool() ? 1 : 0;
        QCOMPARE(marked, selected.isEmpty() ? 0 : 1);
        QCOMPARE(m_fakes->catalog.regular.size(), 2);
    }

    // Plan r1 comes with 1 device and allows 20 more unless configured otherwise. So 50 becomes
    // 21, or 5 with an extra of 4, and 0 is raised to 1. An extra that is no number counts as not
    // configured.
    void requestedDevicesAreClamped_data()
    {
        QTest::addColumn<QString>("maxExtra");  // empty: not configured
        QTest::addColumn<QString>("devices");
        QTest::addColumn<int>("count");
        QTest::newRow("within") << "" << "3" << 3;
        QTest::newRow("above link + 20") << "" << "50" << 21;
        QTest::newRow("below the plan's own") << "" << "0" << 1;
        QTest::newRow("configured extra") << "4" << "50" << 5;
        QTest::newRow("extra no number") << "many" << "50" << 21;
    }

    // The plans are offered before the page is made, so the requested count is already applied
    // when makePage() returns.
    void requestedDevicesAreClamped()
    {
        QFETCH(QString, maxExtra);
        QFETCH(QString, devices);
        QFETCH(int, count);
        if (!maxExtra.isEmpty())
            m_fakes->config.config.insert(QStringLiteral("max_extra_devices"), maxExtra);
        offerPlans();
        auto page = makePage({{"id", "r1"}, {"devices", devices}});
        QCOMPARE(page->deviceCount(), count);
        // Used once: choosing again starts from the plan's own devices.
        page->selectPlan(QStringLiteral("v1"));
        QCOMPARE(page->deviceCount(), 5);
    }

    // One device of its own and two extra give r1 the range 1 to 3. Asking for less or more leaves
    // the count alone instead of failing.
    void deviceCountKeepsWithinThePlan()
    {
        m_fakes->config.config.insert(QStringLiteral("max_extra_devices"), QStringLiteral("2"));
        offerPlans();
        auto page = makePage({{"id", "r1"}});
        QVERIFY(!page->canRemoveDevice());
        page->removeDevice();
        QCOMPARE(page->deviceCount(), 1);
        page->addDevice();
        QCOMPARE(page->deviceCount(), 2);
        // Two devices at 3000 each make 6000, shown as ¥60 without decimals.
        QCOMPARE(page->totalText(), QStringLiteral("\u00A560"));
        page->addDevice();
        QVERIFY(!page->canAddDevice());
        page->addDevice();
        QCOMPARE(page->deviceCount(), 3);
        // The same plan again keeps the count; another plan starts from its own.
        page->selectPlan(QStringLiteral("r1"));
        QCOMPARE(page->deviceCount(), 3);
        page->selectPlan(QStringLiteral("r2"));
        QCOMPARE(page->deviceCount(), 3);
        // The count happens to be 3 before and after the change, so the total shows that r2 really
        // took over: its price covers its own three devices and is not multiplied by them.
        QCOMPARE(page->totalText(), QStringLiteral("\u00A519.9"));
    }

    // A plan whose price is negative, whose total does not fit, or whose device bound does not fit
    // shows as not available and cannot be bought: the checkout logs and pays nothing.
    void unsellablePlansCannotBeBought_data()
    {
        QTest::addColumn<QString>("rmb");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("devices");
        QTest::addColumn<QString>("priceText");
        QTest::addColumn<QString>("totalText");
        QTest::addColumn<bool>("canAdd");
        QTest::newRow("negative price") << "-500" << "1" << "2" << "Not available" << "Not available" << true;
        // The largest 64-bit amount is quoted because a bare JSON number of that size would lose
        // digits. The price alone can still be shown; for two devices it would overflow, so only
        // the total is unavailable.
        QTest::newRow("total does not fit") << "\"9223372036854775807\"" << "1" << "2" << "\u00A592,233,720,368,547,758.07"
                                            << "Not available" << true;
        // Here the price is ordinary, but adding the allowed extra to the plan's own device count
        // overflows. With no valid upper bound, no device can be added either.
        QTest::newRow("device bound does not fit") << "3000" << "9223372036854775807" << "1" << "\u00A530" << "Not available" << false;
    }

    void unsellablePlansCannotBeBought()
    {
        QFETCH(QString, rmb);
        QFETCH(QString, link);
        QFETCH(QString, devices);
        QFETCH(QString, priceText);
        QFETCH(QString, totalText);
        QFETCH(bool, canAdd);
        // Built by hand, since plan() takes numbers and would write the amount unquoted.
        m_fakes->catalog.regular = {parsePlan(QJsonObject{{"id", "x"},
                                                          {"pid", "p-x"},
                                                          {"type", "regular"},
                                                          {"method", "buy"},
                                                          {"name", "Plan x"},
                                                          {"time", "43200"},
                                                          {"link", link},
                                                          {"price", QStringLiteral(R"({"rmb": %1})").arg(rmb)}})};
        // A method is ready to be chosen, so if nothing is paid it is the page that stopped it,
        // not a closed dialog.
        m_fakes->methods.choice = QStringLiteral("alipay");
        auto page = makePage({{"id", "x"}, {"devices", devices}});
        QVERIFY(page->hasSelection());
        QCOMPARE(page->regularCards().value(0).toMap().value("priceText").toString(), priceText);
        QCOMPARE(page->totalText(), totalText);
        QCOMPARE(page->canAddDevice(), canAdd);
        QVERIFY(!page->canCheckout());
        QCoro::waitFor(page->openCheckout());
        // Called directly as well, because the refusal has to hold for the payment step itself and
        // not just for the way in through openCheckout().
        QCoro::waitFor(page->checkoutSelectedPlan(QStringLiteral("alipay")));
        QVERIFY(m_fakes->events.names().isEmpty());
        QVERIFY(m_fakes->catalog.payments.isEmpty());
    }

    // The counterpart of the unsellable rows: with an ordinary plan the checkout is open, so the
    // refusals there come from the numbers of the plan.
    void aSaleablePlanCanBeBought()
    {
        offerPlans();
        auto page = makePage({{"id", "r1"}});
        QVERIFY(page->canCheckout());
    }

    // The answer itself succeeds, so the refusal depends on the amount: -2700 must neither be
    // shown as a price nor leave the coupon applied.
    void aNegativeFinalPriceIsNoCouponPrice()
    {
        offerPlans();
        auto page = makePage({{"id", "r1"}});
        m_fakes->catalog.couponAnswer = okAnswer({{"final_prices", QJsonObject{{"rmb", -2700}}}});
        page->setCouponText(QStringLiteral("WELCOME10"));
        QCoro::waitFor(page->applyCouponCode());
        QVERIFY(!page->couponApplied());
        QVERIFY(page->couponInvalid());
        QVERIFY(page->finalPriceText().isEmpty());
    }

    // The selection becomes empty and does not move to r2, although r2 is still listed and
    // recommended. A plan the user did not choose must not take the place of the one that went.
    void aPlanNoLongerListedIsDropped()
    {
        offerPlans();
        auto page = makePage({{"id", "r1"}});
        QVERIFY(page->hasSelection());
        m_fakes->catalog.regular.removeFirst();
        Q_EMIT m_fakes->catalog.changes.changed();
        QVERIFY(!page->hasSelection());
    }

    void couponCheck_data()
    {
        QTest::addColumn<QJsonObject>("answer");  // empty: the check failed
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("finalText");
        QTest::newRow("accepted") << QJsonObject{{"final_prices", QJsonObject{{"rmb", 2700}}}} << true << "\u00A527";
        // An empty list names no invalid code, so its mere presence must not refuse the coupon. In
        // the next row a listed code outweighs the final price that comes with it.
        QTest::newRow("accepted, empty invalid list")
            << QJsonObject{{"final_prices", QJsonObject{{"rmb", 1990}}}, {"invalid_coupons", QJsonArray{}}} << true
            << "\u00A519.9";
        QTest::newRow("invalid code listed")
            << QJsonObject{{"final_prices", QJsonObject{{"rmb", 3000}}}, {"invalid_coupons", QJsonArray{"X"}}} << false << "";
        QTest::newRow("no final price") << QJsonObject{{"invalid_coupons", QJsonValue()}} << false << "";
        QTest::newRow("refused") << QJsonObject{} << false << "";
    }

    void couponCheck()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, applied);
        QFETCH(QString, finalText);
        offerPlans();
        auto page = makePage({{"id", "r1"}, {"devices", "2"}});
        m_fakes->catalog.couponAnswer = answer.isEmpty() ? failedAnswer(QStringLiteral("not found coupon")) : okAnswer(answer);
        // The spaces are there to be trimmed; the code sent and the one kept afterwards must both
        // be without them.
        page->setCouponText(QStringLiteral(" WELCOME10 "));
        QCoro::waitFor(page->applyCouponCode());

        QCOMPARE(m_fakes->catalog.couponChecks.size(), 1);
        const QJsonObject sent = m_fakes->catalog.couponChecks.first();
        QCOMPARE(sent.value("pid").toString(), QStringLiteral("p-r1"));
        // True only for an explicit null. A key left out reads as undefined, for which isNull() is
        // false, so the request has to contain "currency".
        QVERIFY(sent.value("currency").isNull());
        // What is sent as link is the number of devices beyond the plan's own, as text: 2 wanted
        // less 1 included gives "1".
        QCOMPARE(sent.value("link").toString(), QStringLiteral("1"));
        QCOMPARE(sent.value("coupons").toArray(), QJsonArray{"WELCOME10"});
        QCOMPARE(page->couponApplied(), applied);
        QCOMPARE(page->couponInvalid(), !applied);
        QCOMPARE(page->coupons(), applied ? QStringList{"WELCOME10"} : QStringList{});
        QCOMPARE(page->finalPriceText(), finalText);
        QVERIFY(!page->busy());
        // The busy notice is opened once and closed again also when the check fails, and a bad
        // code brings no further notice, as couponInvalid() reports it.
        QCOMPARE(m_fakes->notices.shown, (QStringList{"busy", "close"}));
    }

    void anAppliedCouponFollowsTheDeviceCount()
    {
        offerPlans();
        auto page = makePage({{"id", "r1"}});
        m_fakes->catalog.couponAnswer = okAnswer({{"final_prices", QJsonObject{{"rmb", 2700}}}});
        page->setCouponText(QStringLiteral("WELCOME10"));
        QCoro::waitFor(page->applyCouponCode());
        // A changed count makes the price found for the coupon out of date, so the page checks
        // again unasked, now with one extra device.
        page->addDevice();
        QTRY_COMPARE(m_fakes->catalog.couponChecks.size(), 2);
        QCOMPARE(m_fakes->catalog.couponChecks.last().value("link").toString(), QStringLiteral("1"));
        // A failed check empties the coupons, even those applied before.
        m_fakes->catalog.couponAnswer = okAnswer({{"invalid_coupons", QJsonArray{"WELCOME10"}}});
        // Choosing another plan starts a third check, this time with an answer that refuses the
        // code which was accepted twice before.
        page->selectPlan(QStringLiteral("v1"));
        QTRY_COMPARE(m_fakes->catalog.couponChecks.size(), 3);
        QTRY_VERIFY(page->couponInvalid());
        QVERIFY(page->coupons().isEmpty());
    }

    void signedOutUsersAreAskedToSignInFirst()
    {
        offerPlans();
        auto page = makePage({{"id", "r1"}});
        m_fakes->account.valid = false;
        // With a method ready to be chosen, the sign-in question is what keeps the checkout from
        // paying.
        m_fakes->methods.choice = QStringLiteral("alipay");
        page->setCouponText(QStringLiteral("WELCOME10"));
        QCoro::waitFor(page->applyCouponCode());
        QCoro::waitFor(page->openCheckout());
        // One prompt for the coupon and one for the checkout. No "busy" comes between them, so the
        // account is looked at before any work begins.
        QCOMPARE(m_fakes->notices.shown, (QStringList{"account prompt", "account prompt"}));
        QVERIFY(m_fakes->catalog.couponChecks.isEmpty());
        QVERIFY(m_fakes->catalog.payments.isEmpty());
    }

    // No choice is set in the fake, which stands for a dialog closed without choosing. The
    // checkout has begun by then and is logged, but neither a selected method nor a payment may
    // follow.
    void closingTheMethodDialogPaysNothing()
    {
        // Spaces, capitals and a repeated entry, to show the cleaning: the dialog is offered
        // "usdt" and "creditcard", in the order of their first appearance. The recommended list is
        // passed on even where it names a method that is not offered.
        m_fakes->config.config.insert(QStringLiteral("payment_methods"), QStringLiteral(" USDT | creditcard |usdt"));
        m_fakes->config.config.insert(QStringLiteral("rec_payment_methods"), QStringLiteral("creditcard|paypal"));
        offerPlans();
        auto page = makePage({{"id", "r1"}, {"devices", "2"}});
        QCoro::waitFor(page->openCheckout());
        QCOMPARE(m_fakes->methods.offered.size(), 1);
        QCOMPARE(m_fakes->methods.offered.first().first, (QStringList{"usdt", "creditcard"}));
        QCOMPARE(m_fakes->methods.offered.first().second, (QStringList{"creditcard", "paypal"}));
        QCOMPARE(m_fakes->events.names(), QStringList{"begin_checkout"});
        const QVariantMap begin = m_fakes->events.events.first().second;
        // The event carries whole currency units: two devices at 30.0 make 60.0. In the item,
        // link-2 is the chosen count and link-1 the plan's own.
        QCOMPARE(begin.value("value").toDouble(), 60.0);
        QCOMPARE(begin.value("currency").toString(), QStringLiteral("CNY"));
        const QVariantMap item = begin.value("items").toList().value(0).toMap();
        QCOMPARE(item.value("item_variant").toString(), QStringLiteral("link-2"));
        QCOMPARE(item.value("item_category2").toString(), QStringLiteral("link-1"));
        QCOMPARE(item.value("price").toDouble(), 30.0);
        QVERIFY(m_fakes->catalog.payments.isEmpty());
    }

    void payAnswer_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("paymentPage");
        QTest::addColumn<QString>("opened");      // empty: nothing opened
        QTest::addColumn<QStringList>("events");  // after begin_checkout and payment_selected
        QTest::addColumn<QString>("eventUrl");
        QTest::addColumn<QString>("failure");     // empty: none
        QTest::addColumn<bool>("navigated");
        // Has a port, a path and a token, so the rows can show that the browser gets the full
        // address while the logged event keeps just scheme, host and port.
        const QString pay = QStringLiteral("https://pay.example.com:8443/bill/9?token=secret");
        QTest::newRow("https link opened")
            << QJsonObject{{"payurl", pay}} << false << pay << QStringList{"launch_url_payment_link"}
            << "https://pay.example.com:8443" << "" << false;
        QTest::newRow("default port left out")
            << QJsonObject{{"payurl", "https://pay.example.com/x"}} << false << "https://pay.example.com/x"
            << QStringList{"launch_url_payment_link"} << "https://pay.example.com" << "" << false;
        QTest::newRow("http refused")
            << QJsonObject{{"payurl", "http://pay.example.com/x"}} << false << "" << QStringList{} << ""
            << "failure checkout_failed: The payment address is not a secure web address, so it was not opened." << false;
        QTest::newRow("no address")
            << QJsonObject{{"oid", "o1"}} << false << "" << QStringList{} << ""
            << "failure checkout_failed: The payment page could not be opened. Please try again later." << false;
        // Without a scheme this text looks like one of the app's own routes. It must be refused
        // like plain http and not be followed inside the app.
        QTest::newRow("route-like address refused")
            << QJsonObject{{"payurl", "store?type=vip"}} << false << "" << QStringList{} << ""
            << "failure checkout_failed: The payment address is not a secure web address, so it was not opened." << false;
        // A QR code is shown by the app itself, so the browser stays closed if the payment page
        // exists. Without that page, as in the next row, the address is opened instead. The mode
        // is compared without regard to case.
        QTest::newRow("qr code with the payment page")
            << QJsonObject{{"payurl", pay}, {"mode", "QRCODE"}} << true << "" << QStringList{"payment_link"}
            << "https://pay.example.com:8443" << "" << true;
        QTest::newRow("qr code without the payment page opens the address")
            << QJsonObject{{"payurl", pay}, {"mode", "qrcode"}} << false << pay
            << QStringList{"launch_url_payment_link"} << "https://pay.example.com:8443" << "" << false;
        QTest::newRow("link with the payment page")
            << QJsonObject{{"payurl", pay}} << true << pay << QStringList{"launch_url_payment_link"}
            << "https://pay.example.com:8443" << "" << true;
    }

    void payAnswer()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, paymentPage);
        QFETCH(QString, opened);
        QFETCH(QStringList, events);
        QFETCH(QString, eventUrl);
        QFETCH(QString, failure);
        QFETCH(bool, navigated);
        // The fake knows no pages unless they are listed, so this decides whether there is a
        // payment page to go to.
        if (paymentPage)
            m_fakes->navigation.pages << RouteId::PaymentPending;
        m_fakes->config.config.insert(QStringLiteral("payment_methods"), QStringLiteral("alipay|usdt"));
        offerPlans();
        auto page = makePage({{"id", "r1"}, {"devices", "3"}});
        m_fakes->methods.choice = QStringLiteral("alipay");
        m_fakes->catalog.payAnswer = okAnswer(answer);
        QCoro::waitFor(page->openCheckout());

        QCOMPARE(m_fakes->catalog.payments.size(), 1);
        QCOMPARE(m_fakes->catalog.payments.first().first, QStringLiteral("alipay"));
        const QJsonObject params = m_fakes->catalog.payments.first().second;
        QCOMPARE(params.value("pid").toString(), QStringLiteral("p-r1"));
        // Three devices less the one included in the plan, as in the coupon request.
        QCOMPARE(params.value("link").toString(), QStringLiteral("2"));
        QCOMPARE(params.value("coupons").toArray(), QJsonArray{});
        QVERIFY(params.value("currency").isNull());
        QCOMPARE(m_fakes->links.opened, (opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)}));
        // The first two events come whatever the answer is, since both are logged before it is
        // known; a refused address adds nothing to them.
        QCOMPARE(m_fakes->events.names(), QStringList({"begin_checkout", "payment_selected"}) + events);
        if (!eventUrl.isEmpty())
            QCOMPARE(m_fakes->events.events.last().second.value("url").toString(), eventUrl);
        // The busy notice is closed before the failure is shown, so the two never overlap.
        QCOMPARE(m_fakes->notices.shown,
                 (failure.isEmpty() ? QStringList{"busy", "close"} : QStringList{"busy", "close", failure}));
        QCOMPARE(m_fakes->navigation.opened.size(), navigated ? 1 : 0);
        if (navigated) {
            const QVariantMap args = m_fakes->navigation.opened.first().second;
            QCOMPARE(m_fakes->navigation.opened.first().first, RouteId::PaymentPending);
            QCOMPARE(args.value("payment").toMap().value("method").toString(), QStringLiteral("alipay"));
            QCOMPARE(args.value("qrcode").toBool(), answer.value("mode").toString().toLower() == "qrcode");
        }
        QVERIFY(!page->busy());
    }

    // The attempt is recorded although it fails. The payment page exists here, so it is the failed
    // opening that keeps the page from navigating to it.
    void aBrowserThatDoesNotOpenIsReported()
    {
        m_fakes->navigation.pages << RouteId::PaymentPending;
        offerPlans();
        auto page = makePage({{"id", "r1"}});
        m_fakes->links.succeeds = false;
        m_fakes->catalog.payAnswer = okAnswer({{"payurl", "https://pay.example.com/x"}});
        QCoro::waitFor(page->checkoutSelectedPlan(QStringLiteral("alipay")));
        QCOMPARE(m_fakes->links.opened.size(), 1);
        QCOMPARE(m_fakes->notices.shown.last(),
                 QStringLiteral("failure checkout_failed: The payment page could not be opened in the browser."));
        // Nothing was opened to pay in: the payment page does not follow.
        QVERIFY(m_fakes->navigation.opened.isEmpty());
    }

    // A refusal shows the message from the answer. When the session has ended the page adds no
    // failure of its own, and the busy notice is closed in both cases.
    void payFailures_data()
    {
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("refused") << false << QStringList{"busy", "close", "failure checkout_failed: Payment gateway busy"};
        QTest::newRow("session ended") << true << QStringList{"busy", "close"};
    }

    void payFailures()
    {
        QFETCH(bool, signedOut);
        QFETCH(QStringList, shown);
        offerPlans();
        auto page = makePage({{"id", "r1"}});
        m_fakes->catalog.payAnswer = failedAnswer(QStringLiteral("Payment gateway busy"), signedOut);
        QCoro::waitFor(page->checkoutSelectedPlan(QStringLiteral("usdt")));
        QCOMPARE(m_fakes->notices.shown, shown);
        QVERIFY(m_fakes->links.opened.isEmpty());
        QVERIFY(!page->busy());
    }

    // Reduces an address to scheme, host and port without judging it: plain http passes here,
    // though the checkout refuses it. Text that is no address is cut to 20 characters, so 26
    // letters end at "t" and a text of 12 stays whole.
    void analyticsUrl_data()
    {
        QTest::addColumn<QString>("payUrl");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path and query dropped") << "https://a.example/p?q=1" << "https://a.example";
        QTest::newRow("odd port kept") << "http://a.example:8080/p" << "http://a.example:8080";
        QTest::newRow("twelve characters, no address") << "not a url 12" << "not a url 12";
        QTest::newRow("long text cut at 20") << "abcdefghijklmnopqrstuvwxyz" << "abcdefghijklmnopqrst";
    }

    void analyticsUrl()
    {
        QFETCH(QString, payUrl);
        QFETCH(QString, expected);
        QCOMPARE(payUrlForAnalytics(payUrl), expected);
    }
};

VX_TEST_MAIN(TestStorePage)
#include "tst_store_page.moc"
