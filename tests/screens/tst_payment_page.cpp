// The payment page's state without a window, on the test's own time: the countdown and the
// order's state asked every fifth second, the way to the result page when the order is paid,
// refused or out of time, the polling ending with the page, the texts of each payment method and
// mode, and the upgrade's cancel.
#include "support/store_fakes.h"
#include "support/test_main.h"

#include "app/area_pages.h"
#include "api/order.h"
#include "core/remote_config.h"
#include "screens/store/payment_page_state.h"
#include "ui/route_pages.h"

#include <QSignalSpy>
#include <QTest>

using namespace vx;
using namespace vx::test;

namespace {

constexpr auto kInquiry = "https://help.example/ask?order={{oid}}";

} // namespace

// Each test builds a page from route arguments, sets what the fake orders answer, and runs the
// fake timeline until a query, a tick or a move shows up. The fakes record what the page did in
// lists, and comparing a whole list also proves that nothing more was done up to then. What comes
// through the Qt event loop instead is awaited with QTRY_COMPARE, QTRY_VERIFY or processEvents.
class TestPaymentPage : public QObject
{
    Q_OBJECT

private:
    // Made anew by init(), so no recorded query or move carries over to the next test. The pages
    // work on these fakes; being locals of the tests, they are gone before cleanup() drops them.
    std::unique_ptr<FakeStoreScreens> m_fakes;

    // The page as the route makes it from the client's own navigation.
    std::unique_ptr<PaymentPageState> makePage(const QVariantMap &extra)
    {
        // The order's deadline is counted from this moment. It has to be the fake clock's, as the
        // real time would put the deadline out of step with the time the tests run on.
        RouteInput input{extra, true, m_fakes->clock.now()};
        const QVariantMap args = paymentPendingArguments(input);
        return std::unique_ptr<PaymentPageState>(
            makeAreaPage<PaymentPageState>(*m_fakes, args, nullptr));
    }

    // Nests the fields under "payment" and sets the QR flag beside them, the shape
    // paymentPendingArguments() takes apart. Keys of the outer level, such as "fromOid", are
    // inserted by the tests that need them.
    static QVariantMap payment(const QVariantMap &fields, bool qrcode = false)
    {
        return {{QStringLiteral("payment"), fields}, {QStringLiteral("qrcode"), qrcode}};
    }

    // Whole seconds only: the division drops the rest, so 14'999 ms still counts as 14. The
    // comparisons with exact seconds below rely on this.
    qint64 elapsedSeconds() const { return m_fakes->timeline.now().count() / 1000; }

private Q_SLOTS:
    void init()
    {
        m_fakes = std::make_unique<FakeStoreScreens>();
        m_fakes->paymentLinks.configured = QString::fromLatin1(kInquiry);
    }

    void cleanup() { m_fakes.reset(); }

    void paidOrderLeadsToTheResultPage()
    {
        // The fifteen minutes leave the deadline far behind the few queries made here, so only the
        // order's state can end the page.
        auto page = makePage(payment({{"oid", "o1"}, {"expire", "15"}, {"method", "alipay"}}));
        m_fakes->paymentOrders.states.insert("o1", "paying");
        page->start();
        // Stopping at the exact query count lets the elapsed time be read at the moment that query
        // was made.
        QVERIFY(m_fakes->timeline.runUntil([&] { return m_fakes->paymentOrders.queries.size() == 1; }));
        QVERIFY(elapsedSeconds() <= 5);
        QVERIFY(m_fakes->timeline.runUntil([&] { return m_fakes->paymentOrders.queries.size() == 3; }));
        // About every fifth second.
        QCOMPARE(elapsedSeconds(), 14);
        QVERIFY(m_fakes->moves.moves.isEmpty());

        // The page learns of this only with its next query, so the timeline has to run on before
        // the move appears.
        m_fakes->paymentOrders.states.insert("o1", "enable");
        QVERIFY(m_fakes->timeline.runUntil([&] { return !m_fakes->moves.moves.isEmpty(); }));
        QCOMPARE(m_fakes->moves.moves, QStringList{"replace paymentStatus"});
        // The arguments carry the status alone: a paid order hands no inquiry link to the result
        // page.
        QCOMPARE(m_fakes->moves.lastArgs, (QVariantMap{{"status", "success"}}));
        QCOMPARE(m_fakes->paymentOrders.refreshes, 1);
        QCOMPARE(m_fakes->events.names(), QStringList{"payment_success"});
        // Once finished, the page asks no more.
        const qsizetype asked = m_fakes->paymentOrders.queries.size();
        // The condition never holds, so runUntil goes as far as it can and returns false. A poll
        // still alive would add to the queries on the way.
        QVERIFY(!m_fakes->timeline.runUntil([] { return false; }));
        QCOMPARE(m_fakes->paymentOrders.queries.size(), asked);
        QCOMPARE(m_fakes->moves.moves.size(), 1);
    }

    // Both states end the page in the same way, so the rows share one expected outcome and differ
    // only in the answer of the fake.
    void refusedOrTimedOutOrders_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("refused") << "disable";
        QTest::newRow("timed out") << "timeout";
    }
    void refusedOrTimedOutOrders()
    {
        QFETCH(QString, state);
        auto page = makePage(payment({{"oid", "o2"}, {"expire", "15"}}));
        m_fakes->paymentOrders.states.insert("o2", state);
        page->start();
        QVERIFY(m_fakes->timeline.runUntil([&] { return !m_fakes->moves.moves.isEmpty(); }));
        QCOMPARE(m_fakes->moves.moves, QStringList{"replace paymentStatus"});
        // No status is passed here, only the inquiry link with the oid filled in; the result page
        // picks its texts without one.
        QCOMPARE(m_fakes->moves.lastArgs, (QVariantMap{{"link", "https://help.example/ask?order=o2"}}));
        QCOMPARE(m_fakes->events.names(), QStringList{"payment_not_receive"});
        // The orders are loaded again only after a payment went through; here nothing about them
        // has changed.
        QCOMPARE(m_fakes->paymentOrders.refreshes, 0);
    }

    // The rows differ by "fromOid", which makes the order an upgrade. Only then does the result
    // page also get the status "pending"; a plain purchase that runs out of time gets the link
    // alone.
    void unpaidOrderRunsOutOfTime_data()
    {
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<QVariantMap>("result");
        const QString link = QStringLiteral("https://help.example/ask?order=o3");
        QTest::newRow("purchase") << payment({{"oid", "o3"}}) << QVariantMap{{"link", link}};
        QVariantMap upgrade = payment({{"oid", "o3"}});
        upgrade.insert("fromOid", "c1");
        QTest::newRow("upgrade") << upgrade << QVariantMap{{"link", link}, {"status", "pending"}};
    }
    void unpaidOrderRunsOutOfTime()
    {
        QFETCH(QVariantMap, extra);
        QFETCH(QVariantMap, result);
        // Without "expire" the order has five minutes, and no countdown shows.
        auto page = makePage(extra);
        // The spy has to exist before start(), or a tick sent from there would be missed and the
        // count of zero below would prove less.
        QSignalSpy ticks(page.get(), &PaymentPageState::remainingChanged);
        m_fakes->paymentOrders.states.insert("o3", "paying");
        page->start();
        QVERIFY(!page->showCountdown());
        QVERIFY(m_fakes->timeline.runUntil([&] { return !m_fakes->moves.moves.isEmpty(); }));
        QCOMPARE(m_fakes->moves.moves, QStringList{"replace paymentStatus"});
        QCOMPARE(m_fakes->moves.lastArgs, result);
        // 5 minutes * 60 = 300 seconds, and the state stays "paying" throughout, so it is the
        // deadline that ends the page.
        QCOMPARE(elapsedSeconds(), 300);
        QCOMPARE(m_fakes->events.names(), QStringList{"payment_not_receive"});
        // One query every fifth second of the five minutes, none twice.
        QCOMPARE(m_fakes->paymentOrders.queries.size(), 60);
        QCOMPARE(ticks.count(), 0);
    }

    // A time limit from the backend whose deadline does not fit in milliseconds counts as none:
    // the order gets the usual five minutes and no countdown.
    void expireBeyondRangeCountsAsNone_data()
    {
        QTest::addColumn<QString>("expire");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("largest") << "9223372036854775807" << false << qint64(5);
        // 153722867280913 * 60'000 ms is 9'223'372'036'854'780'000, just above the largest qint64,
        // 9'223'372'036'854'775'807. The row above overflows by far, this one by a few thousand.
        QTest::newRow("just too many minutes") << "153722867280913" << false << qint64(5);
        QTest::newRow("most negative") << "-9223372036854775808" << false << qint64(5);
        // 6 * 10^13 ms added to the present time is still far inside qint64, so a limit is not
        // refused merely for being long.
        QTest::newRow("a long limit that fits") << "1000000000" << true << qint64(1000000000);
        QTest::newRow("fifteen") << "15" << true << qint64(15);
    }
    void expireBeyondRangeCountsAsNone()
    {
        QFETCH(QString, expire);
        QFETCH(bool, kept);
        QFETCH(qint64, minutes);
        const QDateTime now = m_fakes->clock.now();
        // Calls the route's function directly, as no page is needed: both the kept limit and the
        // deadline can be read from the arguments.
        const QVariantMap args =
            paymentPendingArguments(RouteInput{payment({{"oid", "o1"}, {"expire", expire}}), true, now});
        // A refused "expire" is removed and not replaced by 5. Its absence is what keeps the
        // countdown hidden, while the deadline below is set in either case.
        QCOMPARE(args.contains("expire"), kept);
        QCOMPARE(args.value("deadline").toLongLong(), now.toMSecsSinceEpoch() + minutes * 60 * 1000);
    }

    void countdownMovesEverySecond()
    {
        // Five minutes is also what an order without "expire" gets, so this shows that the
        // countdown depends on the limit being given and not on its length.
        auto page = makePage(payment({{"oid", "o4"}, {"expire", "5"}}));
        QSignalSpy ticks(page.get(), &PaymentPageState::remainingChanged);
        page->start();
        QVERIFY(page->showCountdown());
        // Nothing has run on the timeline yet, so the full limit still remains. Two ticks later it
        // is 300 - 2 = 298 seconds, or 0:04:58.
        QCOMPARE(page->countdown(), QStringLiteral("0:05:00"));
        QVERIFY(m_fakes->timeline.runUntil([&] { return ticks.count() == 2; }));
        QCOMPARE(page->countdown(), QStringLiteral("0:04:58"));
    }

    void closingThePageStopsThePolling()
    {
        auto page = makePage(payment({{"oid", "o5"}, {"expire", "15"}}));
        m_fakes->paymentOrders.states.insert("o5", "paying");
        page->start();
        QVERIFY(m_fakes->timeline.runUntil([&] { return m_fakes->paymentOrders.queries.size() == 1; }));
        // Ends the page's work while the object itself lives on, so the polling must stop through
        // dispose() and not through the destructor.
        page->dispose();
        // If one more query were made, it would now find the order paid and lead to a move and an
        // event, which the checks below would catch.
        m_fakes->paymentOrders.states.insert("o5", "enable");
        QVERIFY(!m_fakes->timeline.runUntil([] { return false; }));
        QCOMPARE(m_fakes->paymentOrders.queries.size(), 1);
        QVERIFY(m_fakes->moves.moves.isEmpty());
        QVERIFY(m_fakes->events.names().isEmpty());
    }

    void anOrderIsPolledByOnePageOnly()
    {
        auto first = makePage(payment({{"oid", "o6"}, {"expire", "15"}}));
        m_fakes->paymentOrders.states.insert("o6", "paying");
        first->start();
        QVERIFY(m_fakes->timeline.runUntil([&] { return m_fakes->paymentOrders.queries.size() == 1; }));
        // The same order opened again: the newer page follows it, the older one stops.
        auto second = makePage(payment({{"oid", "o6"}, {"expire", "15"}}));
        second->start();
        const qint64 from = elapsedSeconds();
        QVERIFY(m_fakes->timeline.runUntil([&] { return elapsedSeconds() >= from + 20; }));
        // One query came from the first page and four from the second in its twenty seconds. Had
        // both gone on asking, there would be more.
        QCOMPARE(m_fakes->paymentOrders.queries.size(), 5);
        m_fakes->paymentOrders.states.insert("o6", "enable");
        QVERIFY(m_fakes->timeline.runUntil([&] { return !m_fakes->moves.moves.isEmpty(); }));
        // Gives the older page time to find the order paid as well. A second move, refresh or
        // event would then break the comparisons that follow.
        QVERIFY(!m_fakes->timeline.runUntil([] { return false; }));
        QCOMPARE(m_fakes->moves.moves, QStringList{"replace paymentStatus"});
        QCOMPARE(m_fakes->paymentOrders.refreshes, 1);
        QCOMPARE(m_fakes->events.names(), QStringList{"payment_success"});
    }

    void aPageWithoutAnOrderCloses()
    {
        auto page = makePage(payment({{"method", "alipay"}, {"payurl", "https://pay.example/x"}}));
        page->start();
        // The close does not come from within start() but later, through the event loop, which
        // QTRY_COMPARE keeps running while it waits.
        QVERIFY(m_fakes->moves.moves.isEmpty());
        QTRY_COMPARE(m_fakes->moves.moves, QStringList{"close"});
        QVERIFY(m_fakes->paymentOrders.queries.isEmpty());
    }

    void textsFollowMethodAndMode_data()
    {
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<bool>("showQr");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("headNote");
        QVariantMap qr = payment({{"oid", "o7"}, {"method", "Alipay"}, {"payurl", "https://pay.example/q"}}, true);
        // The method is matched whatever its case: "Alipay" here and "alipay" elsewhere name the
        // same one.
        QTest::newRow("qr code") << qr << true << "Scan to pay" << "Scan the code with Alipay to pay";
        // The QR flag stays false in this row, so the mode is what brings up the code.
        QVariantMap byMode = payment({{"oid", "o7"}, {"method", "wechat"}, {"payurl", "https://pay.example/q"},
                                      {"mode", "QRCODE"}});
        byMode.insert("mode", "QRCODE");
        QTest::newRow("qr by mode") << byMode << true << "Scan to pay" << "Scan the code with WeChat to pay";
        // The flag asks for a code, but without a "payurl" there is nothing to encode, so the page
        // falls back to the general title and no note.
        QVariantMap noUrl = payment({{"oid", "o7"}, {"method", "alipay"}}, true);
        QTest::newRow("qr without address") << noUrl << false << "Complete your payment" << "";
        QVariantMap usdt = payment({{"oid", "o7"}, {"method", "USDT"}, {"payurl", "TAddr"}});
        QTest::newRow("usdt") << usdt << false << "Complete your payment" << "Send exactly this amount to the address below";
    }
    void textsFollowMethodAndMode()
    {
        QFETCH(QVariantMap, extra);
        QFETCH(bool, showQr);
        QFETCH(QString, title);
        QFETCH(QString, headNote);
        // The page is not started: these texts follow from the arguments alone, before any query.
        auto page = makePage(extra);
        QCOMPARE(page->showQr(), showQr);
        QCOMPARE(page->title(), title);
        QCOMPARE(page->headNote().value("text").toString(), headNote);
    }

    // The amount comes as a whole number of millionths: 2500000 / 1000000 = 2.5, and 1000001 keeps
    // all six decimals. Trailing zeros are cut, so 3000000 reads "3". Zero and text that is not a
    // number give an empty string instead of "0".
    void usdtAmountAndAddress_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("two and a half") << "2500000" << "2.5";
        QTest::newRow("whole") << "3000000" << "3";
        QTest::newRow("millionths") << "1000001" << "1.000001";
        QTest::newRow("none") << "0" << "";
        QTest::newRow("unreadable") << "x" << "";
    }
    void usdtAmountAndAddress()
    {
        QFETCH(QString, amount);
        QFETCH(QString, text);
        auto page = makePage(payment({{"oid", "o8"}, {"method", "USDT"}, {"amount", amount}, {"payurl", "TAddr9"}}));
        QVERIFY(page->usdt());
        QCOMPARE(page->usdtAmountText(), text);
        page->copyAddress();
        // For USDT the "payurl" holds the address to send to, and it is copied unchanged.
        QCOMPARE(m_fakes->paymentLinks.copied, QStringList{"TAddr9"});
    }

    // Parts of a second are dropped, so 299'999 ms is 299 s, or 4:59. 3 * 3600'000 + 61'000 ms is
    // 10'861 s: three hours, one minute and one second. A time already past stays at zero and does
    // not go negative.
    void countdownText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("five minutes less a bit") << qint64(299'999) << "0:04:59";
        QTest::newRow("hours unpadded") << qint64(3 * 3600'000 + 61'000) << "3:01:01";
        QTest::newRow("past") << qint64(-5) << "0:00:00";
    }
    void countdownText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        // The vx:: is needed: inside the class the plain name finds this test slot, which hides
        // the free function.
        QCOMPARE(vx::countdownText(std::chrono::milliseconds(ms)), text);
    }

    // It takes at least two numbered lines to count as a list; a single step is treated like plain
    // text.
    void numberedListsAlignLeft_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("left");
        QTest::newRow("list") << "Steps:\n1. open\n2. pay" << true;
        QTest::newRow("one step") << "Steps:\n1. open" << false;
        QTest::newRow("plain") << "Pay now" << false;
    }
    void numberedListsAlignLeft()
    {
        QFETCH(QString, text);
        QFETCH(bool, left);
        QCOMPARE(isNumberedListText(text), left);
    }

    void inquiryButtonOnceTheLinkOpens()
    {
        const QString link = QStringLiteral("https://help.example/ask?order=o9");
        // The fake opens only links in this set. Order o10 below has a link of its own that is not
        // in it, so its button must stay hidden.
        m_fakes->paymentLinks.openable.insert(link);
        auto page = makePage(payment({{"oid", "o9"}}));
        QSignalSpy shown(page.get(), &PaymentPageState::inquiryShownChanged);
        page->start();
        QTRY_VERIFY(page->inquiryShown());
        page->openInquiry();
        QCOMPARE(m_fakes->paymentLinks.opened, QStringList{link + " launch_url_payment_inquiry"});

        m_fakes->paymentLinks.opened.clear();
        auto hidden = makePage(payment({{"oid", "o10"}}));
        hidden->start();
        // Lets the check of the link finish first; without it, the button would be hidden just
        // because the answer is still on its way.
        QCoreApplication::processEvents();
        QVERIFY(!hidden->inquiryShown());
        // Asking for a hidden inquiry does nothing, so the rule does not depend on the button
        // being out of sight.
        hidden->openInquiry();
        QVERIFY(m_fakes->paymentLinks.opened.isEmpty());
    }

    void upgradeShowsBothPlansAndCancels()
    {
        Order current;
        current.oid = QStringLiteral("c1");
        current.name = QStringLiteral("Monthly");
        current.link = 1;
        // A flow of -1 means no limit and is shown as the word "unlimited" instead of a number.
        current.flow = -1;
        Order upgrade;
        upgrade.oid = QStringLiteral("u2");
        upgrade.name = QStringLiteral("Yearly");
        upgrade.link = 3;
        upgrade.flow = 1024;
        // There are no "payment" fields here, so the page has to take its oid from the upgrade
        // order.
        auto page = makePage({{"fromOid", "c1"},
                              {"currentOrder", QVariant::fromValue(current)},
                              {"upgradeOrder", QVariant::fromValue(upgrade)}});
        QCOMPARE(page->oid(), std::optional<QString>("u2"));
        QVERIFY(page->hasCurrentOrder() && page->hasUpgradeOrder());
        QCOMPARE(page->currentOrderName(), QStringLiteral("Monthly"));
        QVERIFY(page->currentOrderLine().contains(m_fakes->texts.translate("unlimited")));
        QVERIFY(page->upgradeOrderLine().contains(QStringLiteral("3")));
        m_fakes->paymentOrders.states.insert("u2", "paying");
        page->start();
        // The polled order is the upgrade's.
        QVERIFY(m_fakes->timeline.runUntil([&] { return !m_fakes->paymentOrders.queries.isEmpty(); }));
        QCOMPARE(m_fakes->paymentOrders.queries.first(), QStringLiteral("u2"));
        page->cancelUpgrade();
        QTRY_COMPARE(m_fakes->moves.moves, QStringList{"close"});
        // The cancel names the order being upgraded from, c1, although the page polls u2. The
        // notice, too, must be there by the time the page closes.
        QCOMPARE(m_fakes->paymentOrders.cancels, QStringList{"c1"});
        QCOMPARE(m_fakes->paymentNotices.shown, QStringList{"plan_upgrade_cancel plan_upgrade_cancel_msg"});
    }
};

VX_TEST_MAIN(TestPaymentPage)
#include "tst_payment_page.moc"
