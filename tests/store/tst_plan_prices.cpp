// The price rules of the plan cards and the checkout: every figure comes from integer cents.
#include "support/test_main.h"

#include "api/plan.h"
#include "store/plan_prices.h"

#include <QJsonDocument>
#include <QTest>

using namespace vx;

namespace {

// A plan as the plans endpoint sends it, with its price map given as JSON text.
Plan planWith(const QString &priceJson, qint64 minutes = 43200, qint64 link = 1)
{
    // Goes through parsePlan() rather than filling a Plan by hand, so the tests cover the parsing
    // as well. The price map, minutes and device count are all sent as text. The defaults are
    // 43200 minutes, which is 30 days, and one device.
    return parsePlan(QJsonObject{{"id", "1"},
                                 {"pid", "p1"},
                                 {"type", "regular"},
                                 {"method", "buy"},
                                 {"name", "Plan"},
                                 {"price", priceJson},
                                 {"time", QString::number(minutes)},
                                 {"link", QString::number(link)}});
}

// Builds the in-app product that a test attaches to a plan after parsing. The price text is ready
// for display and carries no amount to calculate with.
IapPrice iapPrice(const QString &text, bool subscription, std::optional<int> periodCount)
{
    IapPrice price;
    price.id = QStringLiteral("product");
    price.priceText = text;
    price.isSubscription = subscription;
    price.periodCount = periodCount;
    return price;
}

} // namespace

// The functions under test take a plan and return a value, so the tests share no state and can run
// in any order.
class TestPlanPrices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Decimals are shown only as far as needed: 3000 gives no decimals, 2990 gives 29.9 without
    // the last zero, and 1905 keeps the zero in the middle as 19.05.
    void money_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole yuan") << qint64(3000) << "rmb" << QStringLiteral("\u00A530");
        QTest::newRow("one decimal") << qint64(2990) << "rmb" << QStringLiteral("\u00A529.9");
        // The amount a floating-point cut would show as 19.89.
        QTest::newRow("exact cents of 19.90") << qint64(1990) << "rmb" << QStringLiteral("\u00A519.9");
        QTest::newRow("two decimals") << qint64(1999) << "rmb" << QStringLiteral("\u00A519.99");
        QTest::newRow("cents below ten") << qint64(1905) << "rmb" << QStringLiteral("\u00A519.05");
        QTest::newRow("thousands grouped") << qint64(100000) << "rmb" << QStringLiteral("\u00A51,000");
        QTest::newRow("millions grouped") << qint64(123456789) << "rmb" << QStringLiteral("\u00A51,234,567.89");
        QTest::newRow("zero") << qint64(0) << "rmb" << QStringLiteral("\u00A50");
        // The currency is matched without regard to case, and CNY is another name for rmb, so it
        // gets the same symbol. A currency without a known symbol, like chf below, is shown by its
        // code in capitals.
        QTest::newRow("cny is rmb") << qint64(500) << "CNY" << QStringLiteral("\u00A55");
        QTest::newRow("dollars") << qint64(499) << "usd" << QStringLiteral("$4.99");
        QTest::newRow("unknown symbol shows the code") << qint64(1250) << "chf" << QStringLiteral("CHF12.5");
        // The minus goes in front of the symbol, not between symbol and figure.
        QTest::newRow("negative") << qint64(-150) << "rmb" << QStringLiteral("-\u00A51.5");
        // The smallest qint64 has no positive counterpart, so formatting can't simply negate it
        // and print the rest: that would overflow. The digits must still come out in full.
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "rmb"
                                       << QStringLiteral("-\u00A592,233,720,368,547,758.08");
    }

    void money()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, currency);
        QFETCH(QString, expected);
        QCOMPARE(formatMoney(cents, currency), expected);
    }

    // The rows cover how an amount is found and read from the price map. It may be a number or
    // numeric text, and a currency that isn't there reads as 0.
    void priceRead_data()
    {
        QTest::addColumn<QString>("priceJson");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("number") << R"({"rmb": 3000})" << "rmb" << qint64(3000) << QStringLiteral("\u00A530");
        QTest::newRow("numeric text") << R"({"rmb": "1990"})" << "rmb" << qint64(1990) << QStringLiteral("\u00A519.9");
        // The alias works in both directions: asking for CNY finds an rmb entry, and the next row
        // finds a cny entry when rmb is asked for.
        QTest::newRow("CNY asked reads rmb") << R"({"rmb": 3000})" << "CNY" << qint64(3000) << QStringLiteral("\u00A530");
        QTest::newRow("cny entry read as rmb") << R"({"cny": 1500})" << "rmb" << qint64(1500) << QStringLiteral("\u00A515");
        QTest::newRow("not a number") << R"({"rmb": "abc"})" << "rmb" << qint64(0) << QStringLiteral("\u00A50");
        // A fraction of a cent is dropped, so "2999.9" becomes 2999 and shows as 29.99. Rounding
        // would give 3000 and raise the price.
        QTest::newRow("cents cut, not rounded") << R"({"rmb": "2999.9"})" << "rmb" << qint64(2999)
                                               << QStringLiteral("\u00A529.99");
        QTest::newRow("other currency") << R"({"rmb": 3000, "usd": 499})" << "usd" << qint64(499) << QStringLiteral("$4.99");
        // A missing currency still yields a text, "$0". Only a negative price has an empty one, as
        // the rows in extremes_data() show.
        QTest::newRow("missing currency") << R"({"rmb": 3000})" << "usd" << qint64(0) << QStringLiteral("$0");
    }

    void priceRead()
    {
        QFETCH(QString, priceJson);
        QFETCH(QString, currency);
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        const Plan plan = planWith(priceJson);
        QCOMPARE(planPriceCents(plan, currency), cents);
        QCOMPARE(formatPlanPrice(plan, false, std::nullopt, currency), text);
    }

    // The entry rmb_display is the list price next to the real price rmb. The percentage is the
    // saving over the list price, (4000 - 3000) * 100 / 4000 = 25, and the rate is what remains to
    // pay in tenths, (100 - 25) / 10 = 7.5.
    void discount_data()
    {
        QTest::addColumn<QString>("priceJson");
        QTest::addColumn<bool>("discounted");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("listText");
        QTest::newRow("quarter off") << R"({"rmb": 3000, "rmb_display": 4000})" << true << 25 << "7.5"
                                     << QStringLiteral("\u00A540");
        // The saving is 3300 of 9900, or 33.33 percent, which becomes 33. The rate is then worked
        // out from that whole number as 67 / 10 = 6.7, and not from the two prices again.
        QTest::newRow("third off, rounded") << R"({"rmb": 6600, "rmb_display": 9900})" << true << 33 << "6.7"
                                            << QStringLiteral("\u00A599");
        QTest::newRow("forty off") << R"({"rmb": 3000, "rmb_display": 5000})" << true << 40 << "6"
                                   << QStringLiteral("\u00A550");
        QTest::newRow("half rounds up") << R"({"rmb": 1, "rmb_display": 2})" << true << 50 << "5"
                                        << QStringLiteral("\u00A50.02");
        // Without a list price the plan's own price is shown in its place, so the text is never
        // empty here; the percentage is 0 and the rate is the full 10.
        QTest::newRow("no list price") << R"({"rmb": 3000})" << false << 0 << "10" << QStringLiteral("\u00A530");
        QTest::newRow("list price equal") << R"({"rmb": 3000, "rmb_display": 3000})" << false << 0 << "10"
                                          << QStringLiteral("\u00A530");
        // A list price below the price is no discount to show in percent; it still differs.
        QTest::newRow("list below price clamps") << R"({"rmb": 5000, "rmb_display": 4000})" << true << 0 << "10"
                                                 << QStringLiteral("\u00A540");
        // A price of 0 is a real price, so the whole list price is saved. Compare the row without
        // an rmb entry at the end: there the price is unknown, and no discount is claimed.
        QTest::newRow("free plan off a list price") << R"({"rmb": 0, "rmb_display": 4000})" << true << 100 << "0"
                                                    << QStringLiteral("\u00A540");
        // Zero counts as no list price, which also keeps it from being used as the divisor of the
        // percentage.
        QTest::newRow("zero list price is none") << R"({"rmb": 3000, "rmb_display": 0})" << false << 0 << "10"
                                                 << QStringLiteral("\u00A530");
        QTest::newRow("no rmb entry") << R"({"rmb_display": 4000})" << false << 0 << "10" << QStringLiteral("\u00A50");
    }

    void discount()
    {
        QFETCH(QString, priceJson);
        QFETCH(bool, discounted);
        QFETCH(int, percent);
        QFETCH(QString, rate);
        QFETCH(QString, listText);
        const Plan plan = planWith(priceJson);
        QCOMPARE(hasDiscount(plan, false), discounted);
        QCOMPARE(percentOff(plan), percent);
        // Passes the percentage on as the code under test returns it, so the row checks the two
        // functions together.
        QCOMPARE(formatDiscountRate(percentOff(plan)), rate);
        QCOMPARE(formatListPrice(plan, false), listText);
    }

    // percentOff() stays within 0 to 100 in the rows above, so values outside that range are
    // passed in directly. Unclamped, -20 would give a rate of 12 and 140 a rate of -4; they must
    // end at 10 and 0.
    void discountRateOutOfRange()
    {
        QCOMPARE(formatDiscountRate(-20), QStringLiteral("10"));
        QCOMPARE(formatDiscountRate(140), QStringLiteral("0"));
    }

    // With the in-app flag set, the product's own text is used as it is for both the price and the
    // list price. The two are then equal, so no discount may be shown, although the same plan has
    // one in rmb.
    void inAppPrices()
    {
        Plan plan = planWith(R"({"rmb": 3000, "rmb_display": 5000})");
        plan.iapPrice = iapPrice(QStringLiteral("US$4.99"), false, std::nullopt);
        QCOMPARE(formatPlanPrice(plan, true), QStringLiteral("US$4.99"));
        QCOMPARE(formatListPrice(plan, true), QStringLiteral("US$4.99"));
        QVERIFY(!hasDiscount(plan, true));
        // The flag decides, not the presence of a product: the plan still carries its in-app price
        // here and goes back to the rmb figures.
        QVERIFY(hasDiscount(plan, false));
        QCOMPARE(formatPlanPrice(plan, false), QStringLiteral("\u00A530"));
    }

    // Days come from the plan's minutes divided by 1440 and cut, so 43200 gives 30 and 1439 gives
    // 0. The product's period replaces them only if it is a subscription and the in-app flag is
    // set; the last three rows change one of these conditions at a time.
    void days_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<bool>("subscription");
        QTest::addColumn<int>("periodCount");
        QTest::addColumn<bool>("inApp");
        QTest::addColumn<qint64>("days");
        QTest::newRow("thirty days") << qint64(43200) << false << 0 << false << qint64(30);
        QTest::newRow("just under a day") << qint64(1439) << false << 0 << false << qint64(0);
        QTest::newRow("subscription period") << qint64(43200) << true << 1 << true << qint64(1);
        QTest::newRow("subscription without in-app") << qint64(43200) << true << 1 << false << qint64(30);
        QTest::newRow("product that is no subscription") << qint64(43200) << false << 7 << true << qint64(30);
    }

    void days()
    {
        QFETCH(qint64, minutes);
        QFETCH(bool, subscription);
        QFETCH(int, periodCount);
        QFETCH(bool, inApp);
        QFETCH(qint64, days);
        Plan plan = planWith(R"({"rmb": 3000})", minutes);
        // Every row attaches a product with a period count, even those with the flag off, so a
        // wrong use of the period would show up as a wrong number of days.
        plan.iapPrice = iapPrice(QStringLiteral("$4.99"), subscription, periodCount);
        QCOMPARE(planDays(plan, inApp), days);
    }

    // The price is divided by the days in whole cents and cut: 19900 / 365 is 54.5, which becomes
    // 54 and shows as 0.54.
    void unitPrice_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QString>("expected");
        QTest::newRow("even") << qint64(3000) << qint64(30) << QStringLiteral("\u00A51");
        QTest::newRow("cut to cents") << qint64(19900) << qint64(365) << QStringLiteral("\u00A50.54");
        // Zero days can really occur, as a plan of less than 1440 minutes has none. Showing the
        // whole price avoids the division by zero.
        QTest::newRow("zero days shows the whole price") << qint64(1990) << qint64(0) << QStringLiteral("\u00A519.9");
    }

    void unitPrice()
    {
        QFETCH(qint64, cents);
        QFETCH(qint64, days);
        QFETCH(QString, expected);
        QCOMPARE(formatUnitPrice(planWith(QStringLiteral(R"({"rmb": %1})").arg(cents)), days), expected);
    }

    // The plan's price covers as many devices as its link says, and the total grows in proportion:
    // 3000 for 3 devices makes 4000 for 4.
    void total_data()
    {
        QTest::addColumn<qint64>("link");
        QTest::addColumn<qint64>("devices");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("two devices on a one-device plan") << qint64(1) << qint64(2) << qint64(6000);
        QTest::newRow("plan's own devices") << qint64(3) << qint64(3) << qint64(3000);
        QTest::newRow("extra device cut to cents") << qint64(3) << qint64(4) << qint64(4000);
        // A link of 0 is taken as 1, so the share per device can be worked out without dividing by
        // zero.
        QTest::newRow("link zero counts one device") << qint64(0) << qint64(2) << qint64(6000);
        // Asking for no devices gives a total of 0, which is not the same as no total; the
        // comparison in total() expects a value to be present.
        QTest::newRow("no devices") << qint64(1) << qint64(0) << qint64(0);
    }

    void total()
    {
        QFETCH(qint64, link);
        QFETCH(qint64, devices);
        QFETCH(qint64, cents);
        QCOMPARE(totalPriceCents(planWith(R"({"rmb": 3000})", 43200, link), devices), std::optional<qint64>(cents));
    }

    // Amounts and counts from the backend at the edges of what fits: nothing wraps around into a
    // small or negative figure; what cannot be computed or sold has no price text or no total.
    void extremes_data()
    {
        QTest::addColumn<QString>("priceJson");
        QTest::addColumn<qint64>("link");
        QTest::addColumn<qint64>("devices");
        QTest::addColumn<QString>("priceText");  // empty: not available
        QTest::addColumn<bool>("discounted");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("sellable");       // a total exists
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("devicesFit");     // link + 20 extra devices fits
        // The largest amounts are written as text in the rows below. A double can't hold this
        // number exactly, so reading it through one would spoil the last digits, and the expected
        // text ends in .07.
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        const QString largest = QStringLiteral("\u00A592,233,720,368,547,758.07");
        // One device needs exactly the largest value that fits, so a total exists. In the next row
        // two devices would need twice that, and the total has to be absent instead of negative;
        // the 0 in that row's total column isn't compared.
        QTest::newRow("largest price, one device")
            << R"({"rmb": "9223372036854775807"})" << qint64(1) << qint64(1) << largest << false << 0 << true << most << true;
        QTest::newRow("largest price, two devices")
            << R"({"rmb": "9223372036854775807"})" << qint64(1) << qint64(2) << largest << false << 0 << false << qint64(0) << true;
        // Here the price is ordinary and the count is 2 to the power of 62, so it's the product
        // with 3000 that overflows. Checking the price alone would not catch it.
        QTest::newRow("device count that overflows the total")
            << R"({"rmb": 3000})" << qint64(1) << (qint64(1) << 62) << QStringLiteral("\u00A530") << false << 0 << false << qint64(0) << true;
        // The percentage multiplies the saving by 100, which overflows for this list price. The
        // plan still counts as discounted, but the percentage falls back to 0.
        QTest::newRow("percent of a huge list price")
            << R"({"rmb": 0, "rmb_display": "9223372036854775807"})" << qint64(1) << qint64(1) << QStringLiteral("\u00A50")
            << true << 0 << true << qint64(0) << true;
        // The other side of that limit: 90000000000000000 * 100 is 9 * 10^18, just under the
        // largest qint64 of about 9.22 * 10^18, so the full 100 percent must come out.
        QTest::newRow("percent just below overflow")
            << R"({"rmb": 0, "rmb_display": "90000000000000000"})" << qint64(1) << qint64(1) << QStringLiteral("\u00A50")
            << true << 100 << true << qint64(0) << true;
        // A negative price means the plan can't be sold: no price text, no discount and no total.
        // The next two rows add a list price, which must not bring the discount back.
        QTest::newRow("negative price")
            << R"({"rmb": -500})" << qint64(1) << qint64(1) << QString() << false << 0 << false << qint64(0) << true;
        QTest::newRow("negative price under a list price")
            << R"({"rmb": -500, "rmb_display": 4000})" << qint64(1) << qint64(1) << QString() << false << 0 << false
            << qint64(0) << true;
        // Both the saving, 4000 minus this price, and the total for two devices would overflow, so
        // the price has to be turned down before either is calculated.
        QTest::newRow("most negative price under a list price")
            << R"({"rmb": "-9223372036854775807", "rmb_display": 4000})" << qint64(1) << qint64(2) << QString() << false
            << 0 << false << qint64(0) << true;
        QTest::newRow("negative list price is none")
            << R"({"rmb": 3000, "rmb_display": -4000})" << qint64(1) << qint64(1) << QStringLiteral("\u00A530") << false
            << 0 << true << qint64(3000) << true;
        // Split over that many devices, the share of one is cut to 0 cents, so a total exists and
        // is 0. Adding 20 extra devices to the link would overflow, so there is no maximum device
        // count.
        QTest::newRow("largest link")
            << R"({"rmb": 3000})" << most << qint64(1) << QStringLiteral("\u00A530") << false << 0 << true << qint64(0) << false;
    }

    void extremes()
    {
        QFETCH(QString, priceJson);
        QFETCH(qint64, link);
        QFETCH(qint64, devices);
        QFETCH(QString, priceText);
        QFETCH(bool, discounted);
        QFETCH(int, percent);
        QFETCH(bool, sellable);
        QFETCH(qint64, total);
        QFETCH(bool, devicesFit);
        const Plan plan = planWith(priceJson, 43200, link);
        // Makes sure the link came through parsing unchanged; otherwise the checks below would run
        // on a smaller number and prove nothing about the edge.
        QCOMPARE(plan.link, link);
        QCOMPARE(formatPlanPrice(plan), priceText);
        QCOMPARE(hasDiscount(plan, false), discounted);
        QCOMPARE(percentOff(plan), percent);
        // The presence of a total is checked first, since reading the value of an empty optional
        // is undefined. A total is compared only in rows that expect one.
        QCOMPARE(totalPriceCents(plan, devices).has_value(), sellable);
        if (sellable)
            QCOMPARE(*totalPriceCents(plan, devices), total);
        QCOMPARE(maxDeviceCount(plan, 20).has_value(), devicesFit);
        // The unit price of a price that cannot be sold is not shown either.
        QCOMPARE(formatUnitPrice(plan, 30).isEmpty(), priceText.isEmpty());
    }

    // The flag sits in the price map beside the amounts, and the text "1" turns it on. Another
    // marker such as "popular" doesn't make a plan recommended.
    void recommended()
    {
        QVERIFY(isPlanRecommended(planWith(R"({"rmb": 3000, "recommended": "1"})")));
        QVERIFY(!isPlanRecommended(planWith(R"({"rmb": 3000, "popular": "on"})")));
    }
};

// The .moc file is included after this because the Q_OBJECT class is defined in a .cpp file; its
// generated code needs the full class and so must come after it.
VX_TEST_MAIN(TestPlanPrices)
#include "tst_plan_prices.moc"
