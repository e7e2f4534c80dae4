// Paying for a plan as a user does it in the client's window, signed in against the backend
// stand-in: the checkout opens the payment page, which follows the order on the stand-in. An
// order paid while the page polls leads to the result page and the account's new plan; an order
// the backend times out, and one whose time runs out unpaid, lead to the not-received result.
#include "support/signed_in_client.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "app/app_services.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"

#include <QDesktopServices>
#include <QQuickItem>
#include <QQuickWindow>

using namespace vx;
using vx::test::SignedInClient;

namespace {

constexpr int kTimeoutMs = 30000;

class PayPageRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestPaymentFlow : public QObject
{
    Q_OBJECT

    SignedInClient m_client;
    PayPageRecorder m_browser;

    AppRouter &router() { return m_client.services().router(); }

    // Buys the card's plan on the store's tab with the method; the order's oid once the
    // payment page shows it, or "" when it did not.
    QString checkout(const QString &card, const QString &method, const QString &tab = QStringLiteral("regular"))
    {
        router().go(RouteId::Store, QVariantMap{{QStringLiteral("type"), tab}});
        if (!QTest::qWaitFor([&] { return router().stack().last().page.name == routeName(RouteId::Store); }, kTimeoutMs))
            return {};
        if (!SignedInClient::press(card) || !SignedInClient::press(QStringLiteral("checkoutButton")) || !SignedInClient::press(QStringLiteral("paymentMethod_") + method)
            || !SignedInClient::press(QStringLiteral("payButton")))
            return {};
        if (!QTest::qWaitFor([&] { return router().stack().last().page.name == routeName(RouteId::PaymentPending); },
                             kTimeoutMs))
            return {};
        return router().stack().last().page.arguments.value(QStringLiteral("oid")).toString();
    }

    QString textOf(const QString &objectName) const
    {
        QQuickItem *item = SignedInClient::waitForItem(objectName);
        return item ? item->property("text").toString() : QString();
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
        const QJsonObject configuration{{"payment_methods", "alipay|usdt"},
                                        {"payment_inquiry_link", "https://help.standin.invalid/ask?order={{oid}}"}};
        const QString error = m_client.start(configuration);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void paidOrderReachesTheResultAndTheAccount()
    {
        UserModel &user = m_client.services().user();
        QCOMPARE(user.userTypeOf(), QStringLiteral("regular"));
        const QString oid = checkout(QStringLiteral("planCard_3"), QStringLiteral("alipay"), QStringLiteral("vip"));
        QVERIFY(!oid.isEmpty());
        QTRY_COMPARE(m_browser.opened.size(), 1);
        QVERIFY(m_browser.opened.first().path().endsWith(oid));
        // The page waits for the payment, asking the backend about the order.
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("paymentPending")));
        QCOMPARE(textOf(QStringLiteral("paymentCountdown")).left(5), QStringLiteral("0:14:"));

        QVERIFY(m_client.standin().setOrderState(oid, QStringLiteral("enable")));
        QTRY_COMPARE_WITH_TIMEOUT(router().stack().last().page.name, routeName(RouteId::PaymentStatus), kTimeoutMs);
        QCOMPARE(textOf(QStringLiteral("resultMessage")), QStringLiteral("Payment received"));
        QVERIFY(!SignedInClient::findItem(QStringLiteral("paymentInquiryButton")));
        // The result took the payment page's place over the store.
        QCOMPARE(router().stack().size(), 3);
        QCOMPARE(router().stack().at(1).page.name, routeName(RouteId::Store));

        // The account has the new plan.
        QTRY_COMPARE_WITH_TIMEOUT(user.user()->oid, std::optional<QString>(oid), kTimeoutMs);
        QCOMPARE(user.userTypeOf(), QStringLiteral("vip"));
        QVERIFY(SignedInClient::press(QStringLiteral("accountRedirectButton")));
        QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::Account));
        QCOMPARE(router().stack().size(), 2);
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("planOrder_") + oid));
    }

    void backendTimesOutTheOrder()
    {
        const QString oid = checkout(QStringLiteral("planCard_2"), QStringLiteral("alipay"));
        QVERIFY(!oid.isEmpty());
        QVERIFY(m_client.standin().setOrderState(oid, QStringLiteral("timeout")));
        QTRY_COMPARE_WITH_TIMEOUT(router().stack().last().page.name, routeName(RouteId::PaymentStatus), kTimeoutMs);
        QCOMPARE(textOf(QStringLiteral("resultMessage")), QStringLiteral("Payment not received"));
        QCOMPARE(router().stack().last().page.arguments.value(QStringLiteral("link")).toString(),
                 QStringLiteral("https://help.standin.invalid/ask?order=") + oid);
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("paymentInquiryButton")));
        // Back leads home, not to the payment page nor the store.
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(router().stack().size(), 1);
        QCOMPARE(router().stack().last().page.name, routeName(RouteId::Home));
    }

    void unpaidOrderRunsOutOfTime()
    {
        QVERIFY(m_client.standin().setPayExpire(0));
        const QString oid = checkout(QStringLiteral("planCard_2"), QStringLiteral("alipay"));
        QVERIFY(m_client.standin().setPayExpire(15));
        QTRY_COMPARE_WITH_TIMEOUT(router().stack().last().page.name, routeName(RouteId::PaymentStatus), kTimeoutMs);
        QCOMPARE(textOf(QStringLiteral("resultMessage")), QStringLiteral("Payment not received"));
        QCOMPARE(textOf(QStringLiteral("resultDescription")),
                 m_client.services().locale().translate(QStringLiteral("payment_not_receive_desc")));
        QVERIFY(router().stack().last().page.arguments.value(QStringLiteral("link")).toString().endsWith(oid));
        router().goHome();
    }
};

VX_TEST_MAIN(TestPaymentFlow)
#include "tst_payment_flow.moc"
