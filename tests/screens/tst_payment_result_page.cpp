// The payment result page's state without a window: its look and texts from the status and the
// success flag, the inquiry button once its link opens, and the ways out (the account, and back
// to home).
#include "support/store_fakes.h"
#include "support/test_main.h"

#include "app/area_pages.h"
#include "screens/store/payment_result_page_state.h"
#include "ui/route_pages.h"

#include <QTest>

using namespace vx;
using namespace vx::test;

// Each page is built through paymentStatusArguments(), so the tests cover both the filtering of
// what the route was given and what the page makes of it. The fakes record the links opened and
// the moves made.
class TestPaymentResultPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeStoreScreens> m_fakes;

    std::unique_ptr<PaymentResultPageState> makePage(const QVariantMap &extra, bool inApp = true)
    {
        // The real time will do here, as no check in this class depends on it.
        const QVariantMap args = paymentStatusArguments(RouteInput{extra, inApp, QDateTime::currentDateTimeUtc()});
        return std::unique_ptr<PaymentResultPageState>(
            makeAreaPage<PaymentResultPageState>(*m_fakes, args, nullptr));
    }

private Q_SLOTS:
    void init()
    {
        m_fakes = std::make_unique<FakeStoreScreens>();
        // The one link that opens. A row that expects no inquiry button therefore fails to show it
        // for another reason than a link that cannot open, unless it has no link at all.
        m_fakes->paymentLinks.openable.insert(QStringLiteral("https://help.example/ask"));
    }
    void cleanup() { m_fakes.reset(); }

    // "success" is the look and "status" the texts, and the two are worked out separately. The
    // status chooses the texts, with "not_receive" for none or an unknown word; the flag, when
    // given, overrides the look that the status would bring.
    void lookAndTexts_data()
    {
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<bool>("inApp");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("inquiry");
        const QString link = QStringLiteral("https://help.example/ask");
        QTest::newRow("nothing given") << QVariantMap{} << true << false << "not_receive" << false;
        // The link is there and opens, yet a paid order offers no inquiry.
        QTest::newRow("paid") << QVariantMap{{"status", "success"}, {"link", link}} << true << true << "success" << false;
        // The flag arrives as text, and "false" must count as false. The inquiry button follows
        // the look and not the texts, so it shows here.
        QTest::newRow("success texts, red look") << QVariantMap{{"status", "success"}, {"success", "false"}, {"link", link}}
                                                 << true << false << "success" << true;
        QTest::newRow("pending") << QVariantMap{{"status", "pending"}, {"link", link}} << true << false << "pending" << true;
        QTest::newRow("word without texts") << QVariantMap{{"status", "refunded"}} << true << false << "not_receive" << false;
        QTest::newRow("flag wins") << QVariantMap{{"status", "refunded"}, {"success", "1"}} << true << true << "not_receive"
                                   << false;
        // A link from outside cannot claim a payment went through, nor bring its own inquiry link.
        QTest::newRow("link claims success") << QVariantMap{{"status", "success"}, {"success", "1"}, {"link", link}}
                                             << false << false << "not_receive" << false;
    }
    void lookAndTexts()
    {
        QFETCH(QVariantMap, extra);
        QFETCH(bool, inApp);
        QFETCH(bool, success);
        QFETCH(QString, status);
        QFETCH(bool, inquiry);
        auto page = makePage(extra, inApp);
        page->start();
        // The link is checked through the event loop, so the button's state is settled only after
        // this.
        QCoreApplication::processEvents();
        QCOMPARE(page->success(), success);
        QCOMPARE(page->message(), m_fakes->texts.translate(QStringLiteral("payment_%1_msg").arg(status)));
        QCOMPARE(page->description(), m_fakes->texts.translate(QStringLiteral("payment_%1_desc").arg(status)));
        QCOMPARE(page->title(), m_fakes->texts.translate(QStringLiteral("payment_%1_title").arg(status)));
        QCOMPARE(page->inquiryShown(), inquiry);
        page->openInquiry();
        // Opening works only while the button shows, so the count of opened links has to agree
        // with the "inquiry" column.
        QCOMPARE(m_fakes->paymentLinks.opened.size(), inquiry ? 1 : 0);
    }

    void waysOut()
    {
        auto page = makePage({{"status", "success"}});
        page->start();
        page->openAccount();
        page->goBack();
        // Going back leads to home and not to the page before, which would be the payment already
        // finished.
        QCOMPARE(m_fakes->moves.moves, (QStringList{"go account", "go home"}));
    }
};

VX_TEST_MAIN(TestPaymentResultPage)
#include "tst_payment_result_page.moc"
