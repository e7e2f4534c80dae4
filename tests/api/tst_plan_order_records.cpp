/*
 * Checks how plans and orders are read from the backend's JSON and written again, and the number
 * parsing beneath them. Table rows fix the edge cases of money and whole numbers: cutting,
 * exponents and the 64-bit limits. The record tests build a JSON object with json(), pass it to
 * parsePlan or parseOrder, and compare the fields or the written text. A bad price stops the
 * reading of a plan but not of an order.
 */
#include "support/test_main.h"

#include <QJsonDocument>

#include <limits>

#include "api/money.h"
#include "api/order.h"
#include "api/plan.h"

using namespace vx;

namespace {

// JSON written with ` for an escaped quote, so the nested JSON texts stay readable; a text
// that begins {' uses ' for every quote.
QJsonObject json(QString text)
{
    // A price written as {`rmb`:990} inside a JSON text becomes {\"rmb\":990}, that is, JSON
    // nested in a JSON string. The backticks go first, so both notations can be used in one text.
    text.replace(QLatin1Char('`'), QStringLiteral("\\\""));
    if (text.startsWith(QLatin1String("{'")))
        text.replace(QLatin1Char('\''), QLatin1Char('"'));
    // Text that does not parse gives an empty object and no error, so a typing slip in a row shows
    // up as missing fields.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

class TestPlanOrderRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unitTextToCents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("19.90") << "19.90" << true << qint64(1990);
        // Has to be computed on the digits: in doubles 19.99 * 100 lies just below 1999 and would
        // be cut to 1998.
        QTest::newRow("19.99") << "19.99" << true << qint64(1999);
        QTest::newRow("0.29") << "0.29" << true << qint64(29);
        QTest::newRow("4.99") << "4.99" << true << qint64(499);
        QTest::newRow("one decimal") << "19.9" << true << qint64(1990);
        QTest::newRow("whole") << "30" << true << qint64(3000);
        // Digits after the cents are cut, not rounded: 19.999 gives 1999 and not 2000.
        QTest::newRow("beyond cents cut") << "19.999" << true << qint64(1999);
        QTest::newRow("leading dot") << ".5" << true << qint64(50);
        // The sign covers the decimals as well: -100 - 5 = -105, not -95.
        QTest::newRow("negative") << "-1.05" << true << qint64(-105);
        QTest::newRow("spaces") << " 2.50 " << true << qint64(250);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("letters") << "abc" << false << qint64(0);
        QTest::newRow("two dots") << "1.2.3" << false << qint64(0);
        QTest::newRow("lone dot") << "." << false << qint64(0);
        // Exponent forms are exact to the cent; a double would give 28 for 0.29.
        QTest::newRow("exponent 2.9e-1") << "2.9e-1" << true << qint64(29);
        QTest::newRow("exponent 1.005e1") << "1.005e1" << true << qint64(1005);
        QTest::newRow("exponent 4.99E0") << "4.99E0" << true << qint64(499);
        // The exponent moves the decimal point: 1999e-2 is 19.99, which is 1999 cents. In the next
        // row 0.57e+2 is 57 units, so 5700.
        QTest::newRow("exponent 1999e-2") << "1999e-2" << true << qint64(1999);
        QTest::newRow("exponent 0.57e+2") << "0.57e+2" << true << qint64(5700);
        QTest::newRow("exponent negative") << "-2.9e-1" << true << qint64(-29);
        // The point is moved first and the rest cut afterwards: 12.3456 gives 1234.
        QTest::newRow("exponent beyond cents cut") << "1.23456e1" << true << qint64(1234);
        QTest::newRow("exponent tiny") << "5e-300" << true << qint64(0);
        // Zero stays zero whatever the exponent, so this is valid although the exponent itself
        // fits no integer type. The same exponent on 1, two rows down, is an overflow.
        QTest::newRow("exponent zero huge") << "0e999999999999999999999" << true << qint64(0);
        // 1e17 units would be 1e19 cents, more than the 9223372036854775807 a qint64 holds, so
        // there is no value rather than a wrapped one.
        QTest::newRow("exponent overflow") << "1e17" << false << qint64(0);
        QTest::newRow("exponent far overflow") << "1e999999999999999999999" << false << qint64(0);
        QTest::newRow("exponent without digits") << ".e1" << false << qint64(0);
        // The largest qint64 read as cents. One cent more, in the next row, is refused.
        QTest::newRow("largest cents") << "92233720368547758.07" << true << qint64(9223372036854775807);
        QTest::newRow("beyond largest") << "92233720368547758.08" << false << qint64(0);
    }

    void unitTextToCents()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto cents = centsFromUnitText(text);
        QCOMPARE(cents.has_value(), valid);
        // The cents column is compared for valid rows alone; the 0 in the others is a filler and
        // not an expected result.
        if (valid)
            QTEST(*cents, "cents");
    }

    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("fraction cut") << "1999.9" << true << qint64(1999);
        // Cut toward zero: -1.5 gives -1, where rounding down would give -2.
        QTest::newRow("negative cut toward zero") << "-1.5" << true << qint64(-1);
        QTest::newRow("integer") << "2999" << true << qint64(2999);
        QTest::newRow("exponent") << "1e3" << true << qint64(1000);
        QTest::newRow("exponent fraction exact") << "2.9e1" << true << qint64(29);
        QTest::newRow("exponent fraction cut") << "-1.99e0" << true << qint64(-1);
        QTest::newRow("largest") << "9223372036854775807" << true << qint64(9223372036854775807);
        // The 18 decimals are all needed after the shift. A double holds about 16 digits and would
        // round this to 2^63, which is out of range.
        QTest::newRow("largest in exponent form") << "9.223372036854775807e18" << true << qint64(9223372036854775807);
        QTest::newRow("beyond largest") << "9223372036854775808" << false << qint64(0);
        // Fits a double easily but lies above the qint64 limit of about 9.22e18, so it is refused.
        QTest::newRow("beyond largest in exponent form") << "9.3e18" << false << qint64(0);
        QTest::newRow("bad") << "12a" << false << qint64(0);
    }

    void wholeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto value = wholeNumberFromText(text);
        QCOMPARE(value.has_value(), valid);
        if (valid)
            QTEST(*value, "value");
    }

    void currencyKeys_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("key");
        // Both names of the currency, in either case, lead to the one key "rmb". Other codes are
        // just put in lower case, as USD shows.
        QTest::newRow("cny") << "cny" << "rmb";
        QTest::newRow("CNY") << "CNY" << "rmb";
        QTest::newRow("rmb") << "rmb" << "rmb";
        QTest::newRow("USD") << "USD" << "usd";
    }

    void currencyKeys()
    {
        QFETCH(QString, currency);
        QTEST(currencyKey(currency), "key");
    }

    void planReader_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("weight");
        QTest::addColumn<qint64>("rmb");
        QTest::addColumn<qint64>("link");
        // A plan without a weight gets 100. The upper-case "ID" is used when there is no "id"; the
        // next row shows "id" winning, and a number being taken as text.
        QTest::newRow("ID only") << R"({"ID":"7"})" << "7" << 100.0 << qint64(0) << qint64(0);
        QTest::newRow("id wins") << R"({"ID":"7","id":8})" << "8" << 100.0 << qint64(0) << qint64(0);
        // An unreadable weight falls back to 100, but a readable 0 in the next row is kept: zero
        // is a weight, not a missing one.
        QTest::newRow("bad weight") << R"({"id":"1","weight":"abc"})" << "1" << 100.0 << qint64(0) << qint64(0);
        QTest::newRow("zero weight") << R"({"id":"1","weight":"0"})" << "1" << 0.0 << qint64(0) << qint64(0);
        QTest::newRow("cny read as rmb") << R"({"id":"1","price":"{`CNY`:1990}","link":"3"})" << "1" << 100.0 << qint64(1990) << qint64(3);
        // The link is given as 3 but expected as 0: reading ends at the bad price, and fields read
        // after it keep their defaults. The id, read earlier, is kept.
        QTest::newRow("price not JSON stops") << "{'id':'1','price':'{oops','link':3}" << "1" << 100.0 << qint64(0) << qint64(0);
        // Kept as the backend sends it: a price object instead of JSON text stops the reading.
        QTest::newRow("price object stops") << R"({"id":"1","price":{"rmb":5},"link":3})" << "1" << 100.0 << qint64(0) << qint64(0);
        QTest::newRow("bad link") << R"({"id":"1","link":"many"})" << "1" << 100.0 << qint64(0) << qint64(0);
    }

    void planReader()
    {
        QFETCH(QString, map);
        const Plan plan = parsePlan(json(map));
        // The id is optional; a missing one is compared as an empty text.
        QTEST(plan.id.value_or(QString()), "id");
        QTEST(plan.weight, "weight");
        QTEST(plan.rmb, "rmb");
        QTEST(plan.link, "link");
    }

    void planPrices()
    {
        // The bonus time is not sent but derived: time 37 minus time_display 30 gives 7. The price
        // may be text or a number and is cut to a whole one, 1999.9 to 1999. For the flags "on"
        // means true and "no" means false.
        const Plan plan = parsePlan(json(
            R"({"id":"1","time":37,"price":"{`rmb`:`1999.9`,`rmb_display`:2999,`time_display`:30,`popular`:`on`,`recommended`:`no`}"})"));
        QCOMPARE(plan.rmb, qint64(1999));
        QCOMPARE(plan.rmbDisplay, qint64(2999));
        QCOMPARE(plan.timeDisplay, qint64(30));
        QCOMPARE(plan.bonusTime, qint64(7));
        QVERIFY(plan.popular);
        QVERIFY(!plan.recommended);
    }

    void planTimesAtTheIntegerLimits_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("timeDisplay");
        QTest::addColumn<qint64>("bonusTime");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        // The bonus is time minus time_display, held at the limits instead of wrapping: max - (-1)
        // is one too many and stays max.
        QTest::newRow("largest minus negative") << "9223372036854775807" << "-1" << max;
        // -9223372036854775807 - 2 is one below the smallest qint64, so the result stays at the
        // smallest. The next row reaches the same sum from the other side.
        QTest::newRow("smallest minus positive") << "-9223372036854775807" << "2" << min;
        QTest::newRow("negative minus largest") << "-2" << "9223372036854775807" << min;
        QTest::newRow("largest minus largest") << "9223372036854775807" << "9223372036854775807" << qint64(0);
        // 9e18 - (-9e18) = 1.8e19, about twice the largest qint64, so the largest is expected.
        QTest::newRow("exponent forms") << "9e18" << "-9e18" << max;
    }

    void planTimesAtTheIntegerLimits()
    {
        QFETCH(QString, time);
        QFETCH(QString, timeDisplay);
        const Plan plan = parsePlan(json(
            QStringLiteral(R"({"id":"1","time":"%1","price":"{`time_display`:`%2`}","link":2})").arg(time, timeDisplay)));
        QTEST(plan.bonusTime, "bonusTime");
        // The reading went on past the bonus time.
        QCOMPARE(plan.link, qint64(2));
    }

    void planMissingTextsAreNone()
    {
        const Plan plan = parsePlan(json(R"({"id":"1"})"));
        // A missing text stays apart from an empty one: these fields hold no value at all.
        QVERIFY(!plan.type.has_value());
        QVERIFY(!plan.method.has_value());
        QVERIFY(!plan.rawName.has_value());
    }

    void planName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shown");
        const QString names = R"({`en`:`Monthly`,`cn`:`Yue`})";
        QTest::newRow("en entry") << names << "en" << "Monthly";
        // There is no entry for "zh_hans", so the "cn" one is shown.
        QTest::newRow("cn for others") << names << "zh_hans" << "Yue";
        QTest::newRow("plain") << "Basic" << "en" << "Basic";
        // A name that starts like JSON but cannot be parsed shows as empty, while plain text such
        // as "Basic" is shown as it is.
        QTest::newRow("broken JSON") << "{oops" << "en" << "";
    }

    void planName()
    {
        QFETCH(QString, name);
        QFETCH(QString, lang);
        const Plan plan = parsePlan(json(QStringLiteral(R"({"id":"1","name":"%1"})").arg(name)));
        // The plan keeps the name as sent and picks the language at this call, so one plan can
        // serve several languages.
        QTEST(plan.name(lang), "shown");
    }

    void planWriterKeyOrder()
    {
        const Plan plan = parsePlan(json(R"({"id":"1","pid":"p","type":"vip","method":"buy","name":"N","weight":5,"time":30,
                                             "price":"{`rmb`:990}","flow":0,"link":1,"desc":"d"})"));
        // Compared as text, because the order of the keys is what is being fixed. The price goes
        // out as an object and no longer as JSON text, and fields that were not sent appear with
        // their defaults. With no time_display in the price, bonusTime is 30 - 0 = 30.
        QCOMPARE(planToJson(plan).toJsonText(), QStringLiteral(
            R"({"id":"1","pid":"p","name":"N","weight":5,"price":{"rmb":990},"method":"buy","rmb":990,)"
            R"("rmb_display":0,"time_display":0,"show_discount_rate":false,"show_unit_price":false,)"
            R"("popular":false,"recommended":false,"time":30,"bonusTime":30,"flow":0,"link":1,"desc":"d"})"));
        QVERIFY(plan.toString().startsWith(QStringLiteral("Plan {id: 1, pid: p, name: N")));
    }

    void orderReader_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("rmb");
        QTest::addColumn<qint64>("link");
        // The state is put in lower case while reading, so code that compares it needs one
        // spelling.
        QTest::newRow("capital state") << R"({"state":"ENABLE","name":"Plan A","payamount":"{`rmb`:990}","link":2})"
                                       << "enable" << "Plan A" << qint64(990) << qint64(2);
        QTest::newRow("cny amount") << R"({"state":"paying","payamount":"{`cny`:`1990`}"})"
                                    << "paying" << "" << qint64(1990) << qint64(0);
        // Unlike a plan, an order goes on after an unreadable amount: rmb stays 0 and the link is
        // still read.
        QTest::newRow("amount not JSON keeps the rest") << R"({"state":"disable","name":"X","payamount":"nope","link":4})"
                                                        << "disable" << "X" << qint64(0) << qint64(4);
        // The name is settled while the order is read, from the language passed to parseOrder; a
        // plan does this later, in name().
        QTest::newRow("JSON name") << R"({"state":"enable","name":"{`en`:`Year`,`cn`:`Nian`}"})"
                                   << "enable" << "Year" << qint64(0) << qint64(0);
        QTest::newRow("broken JSON name") << "{'state':'enable','name':'{x','link':4}"
                                          << "enable" << "" << qint64(0) << qint64(4);
    }

    void orderReader()
    {
        QFETCH(QString, map);
        const Order order = parseOrder(json(map), QStringLiteral("en"));
        QTEST(order.state.value_or(QString()), "state");
        QTEST(order.name, "name");
        QTEST(order.rmb, "rmb");
        QTEST(order.link, "link");
    }

    void orderSecondsLeft_data()
    {
        QTest::addColumn<qint64>("endOffsetMs");
        QTest::addColumn<qint64>("seconds");
        // Whole seconds are cut, so 90.5 s gives 90. An end that has passed gives 0 and not -5.
        QTest::newRow("90.5 s ahead") << qint64(90500) << qint64(90);
        QTest::newRow("passed") << qint64(-5000) << qint64(0);
    }

    void orderSecondsLeft()
    {
        QFETCH(qint64, endOffsetMs);
        const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
        // The text carries no time zone. The expected 90 s hold only if it is read as UTC, like
        // the fixed now that is passed in.
        const QString end = now.addMSecs(endOffsetMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const Order order = parseOrder(json(QStringLiteral(R"({"end":"%1"})").arg(end)), QStringLiteral("en"), now);
        QTEST(order.secondsLeft, "seconds");
    }

    void orderWriterKeyOrder()
    {
        // Keys change between reading and writing: "payno" goes out as payNum, "paytime" as
        // payTime and "payamount" as payAmount. Times gain milliseconds and a "Z", and the state
        // comes out in lower case.
        const Order order = parseOrder(json(R"({"app":"pirn","oid":"o1","pid":"p1","type":"buy","state":"Enable","payno":"N1",
                                               "paytime":"2024-05-01 08:00:00","time":30,"end":"2024-06-01 08:00:00","flow":-1,
                                               "link":2,"name":"M","payamount":"{`rmb`:990}"})"), QStringLiteral("en"));
        QCOMPARE(orderToJson(order).toJsonText(), QStringLiteral(
            R"({"app":"pirn","oid":"o1","pid":"p1","name":"M","type":"buy","state":"enable","payNum":"N1",)"
            R"("payTime":"2024-05-01 08:00:00.000Z","payAmount":{"rmb":990},"rmb":990,"time":30,)"
            R"("end":"2024-06-01 08:00:00.000Z","flow":-1,"link":2})"));
    }
};

VX_TEST_MAIN(TestPlanOrderRecords)
#include "tst_plan_order_records.moc"
