// Buying a plan and switching plans as a user does it in the client's window, signed in against
// the backend stand-in: the store page's plan, devices and coupon, the payment-method dialog, and
// the pay address handed to the browser with the payment page following the order; then the
// account's plans and a switch between them.
#include "support/signed_in_client.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "app/app_services.h"
#include "core/locale_model.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

using namespace vx;
using vx::test::SignedInClient;

namespace {

constexpr int kTimeoutMs = 30000;

// The demo account's orders: the current monthly plan, a yearly plan in force and an old one.
QJsonArray demoOrders()
{
    const auto order = [](const char *oid, const char *pid, const char *state, const char *link, const char *paid,
                          const char *end) {
        return QJsonObject{{"uid", "1001"}, {"app", "pirn"}, {"oid", oid}, {"pid", pid},
                           {"name", QStringLiteral(R"({"en":"Plan %1","cn":"套餐 %1"})").arg(QLatin1String(oid))},
                           {"type", "regular"}, {"state", state}, {"payno", QStringLiteral("SP-") + oid},
                           {"paytime", paid}, {"time", "44640"}, {"end", end}, {"flow", "-1"}, {"link", link},
                           {"payamount", "{\"rmb\":1990}"}};
    };
    return {order("5001", "month-1", "enable", "3", "2026-01-05 09:35:00", "2030-12-31 23:59:59"),
            order("5002", "year-1", "enable", "5", "2026-02-01 10:00:00", "2031-12-31 23:59:59"),
            order("5000", "points-7", "disable", "1", "2025-12-01 08:00:00", "2025-12-08 08:00:00")};
}

// The seed's plans and one that names no device of its own.
QJsonArray plansWithoutDevices()
{
    QFile file(vx::test::StandinProcess::seedPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonArray plans = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("plans")).toArray();
    plans.append(QJsonObject{{"id", "6"}, {"pid", "month-0"}, {"type", "regular"}, {"method", "buy"},
                             {"name", "{\"en\":\"Monthly, any device\",\"cn\":\"月付\"}"}, {"weight", "30"},
                             {"time", "44640"}, {"flow", "-1"}, {"link", "0"}, {"price", "{\"rmb\":1990}"}, {"desc", ""}});
    return plans;
}

// The texts a visible item shows, itself and below.
QStringList visibleTexts(QQuickItem *item)
{
    QStringList texts;
    if (!item || !item->isVisible())
        return texts;
    if (item->inherits("QQuickText"))
        texts << item->property("text").toString();
    for (QQuickItem *child : item->childItems())
        texts << visibleTexts(child);
    return texts;
}

// Takes the addresses the client hands to the desktop's browser.
class BrowserRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestStoreFlow : public QObject
{
    Q_OBJECT

    SignedInClient m_client;
    BrowserRecorder m_browser;

    AppRouter &router() { return m_client.services().router(); }
    DialogHost &dialogs() { return m_client.services().dialogs(); }

    // The requests the stand-in answered on a path, oldest first.
    QList<QJsonObject> requestsTo(const QString &path) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &entry : const_cast<SignedInClient &>(m_client).standin().logEntries())
            if (entry.value("path").toString() == path)
                found << entry.value("body").toObject();
        return found;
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
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
        const QJsonObject configuration{{"payment_methods", "Alipay | USDT"},
                                        {"rec_payment_methods", "usdt"},
                                        {"enable_coupon", "true"}};
        const QString error = m_client.start(configuration, {{"orders", demoOrders()}, {"plans", plansWithoutDevices()}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    void buysAPlanWithACoupon()
    {
        router().push(RouteId::Store);
        QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::Store));

        // The monthly plan, for four devices (three are its own).
        QVERIFY(SignedInClient::press(QStringLiteral("planCard_2")));
        QQuickItem *count = SignedInClient::waitForItem(QStringLiteral("deviceCount"));
        QVERIFY(count);
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("3"));
        QVERIFY(SignedInClient::press(QStringLiteral("addDevice")));
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("4"));
        QQuickItem *total = SignedInClient::waitForItem(QStringLiteral("totalPrice"));
        QTRY_COMPARE(total->property("text").toString(), QStringLiteral("\u00A526.53"));

        // A coupon for half the price of the four devices, typed as a user does.
        QVERIFY(SignedInClient::press(QStringLiteral("couponToggle")));
        QQuickItem *field = SignedInClient::waitForItem(QStringLiteral("couponField"));
        QVERIFY(field && SignedInClient::click(field));
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : QStringLiteral("HALF50"))
            QTest::keyClick(SignedInClient::window(), c.toLatin1());
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("HALF50"));
        QVERIFY(SignedInClient::press(QStringLiteral("couponApply")));
        QQuickItem *finalPrice = SignedInClient::waitForItem(QStringLiteral("finalPrice"));
        QVERIFY(finalPrice);
        QTRY_COMPARE(finalPrice->property("text").toString(), QStringLiteral("\u00A513.26"));
        QTRY_COMPARE(dialogs().count(), 0);
        const QList<QJsonObject> checks = requestsTo(QStringLiteral("/api/v3/coupons/validate"));
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().value("coupons").toArray(), QJsonArray{"HALF50"});
        QCOMPARE(checks.first().value("link").toString(), QStringLiteral("1"));

        // Checkout: the configured methods, the recommended one chosen and paid with.
        QVERIFY(SignedInClient::press(QStringLiteral("checkoutButton")));
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("paymentMethod_alipay")));
        QVERIFY(SignedInClient::press(QStringLiteral("paymentMethod_usdt")));
        QVERIFY(SignedInClient::press(QStringLiteral("payButton")));
        QTRY_COMPARE_WITH_TIMEOUT(m_browser.opened.size(), 1, kTimeoutMs);

        const QList<QJsonObject> payments = requestsTo(QStringLiteral("/api/v3/pay"));
        QCOMPARE(payments.size(), 1);
        const QJsonObject payment = payments.first();
        QCOMPARE(payment.value("method").toString(), QStringLiteral("usdt"));
        QCOMPARE(payment.value("pid").toString(), QStringLiteral("month-1"));
        QCOMPARE(payment.value("link").toString(), QStringLiteral("1"));
        QCOMPARE(payment.value("coupons").toArray(), QJsonArray{"HALF50"});
        const QUrl opened = m_browser.opened.first();
        QCOMPARE(opened.scheme(), QStringLiteral("https"));
        QCOMPARE(opened.host(), QStringLiteral("pay.standin.invalid"));
        QVERIFY(opened.path().startsWith(QStringLiteral("/pay/")));
        // The payment page follows the order over the store, with no popup left open.
        QTRY_COMPARE(dialogs().count(), 0);
        QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::PaymentPending));
        QVERIFY(opened.path().endsWith(router().stack().last().page.arguments.value("oid").toString()));
        // The order's ¥13.26 at the stand-in's rate, in USDT.
        QQuickItem *usdtAmount = SignedInClient::waitForItem(QStringLiteral("usdtAmount"));
        QVERIFY(usdtAmount);
        QTRY_COMPARE(usdtAmount->property("text").toString(), QStringLiteral("1.8564 USDT"));
        router().pop();
        QCOMPARE(router().stack().last().page.name, routeName(RouteId::Store));
        router().pop();
    }

    // The cards' texts as the plans have them, also after a language pick (the current one
    // too); a plan that names no device is priced for one, as checkout charges it.
    void planCardsReadRight()
    {
        for (int pick = 0; pick < 2; ++pick) {
            router().push(RouteId::Store);
            QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::Store));
            // The discounted monthly plan: 30 days and a bonus day, and its tag.
            QQuickItem *monthly = SignedInClient::waitForItem(QStringLiteral("planCard_2"));
            QVERIFY(monthly);
            QTRY_VERIFY2(visibleTexts(monthly).contains(QStringLiteral("30 days + 1 day free")),
                         qPrintable(visibleTexts(monthly).join(QStringLiteral(" | "))));
            QVERIFY(visibleTexts(monthly).contains(QStringLiteral("Special")));
            QVERIFY(vx::test::findVisibleItem(monthly, QStringLiteral("planCardBadge")));
            // A plan whose whole time is its own shows no bonus.
            QQuickItem *tabs = SignedInClient::waitForItem(QStringLiteral("storeTabs"));
            QQuickItem *vipTab = nullptr;
            QVERIFY(QMetaObject::invokeMethod(tabs, "itemAt", Q_RETURN_ARG(QQuickItem *, vipTab), Q_ARG(int, 1)));
            QVERIFY(vipTab && SignedInClient::click(vipTab));
            QQuickItem *yearly = SignedInClient::waitForItem(QStringLiteral("planCard_3"));
            QVERIFY(yearly);
            QTRY_VERIFY(visibleTexts(yearly).contains(QStringLiteral("Best value")));
            for (const QString &text : visibleTexts(yearly))
                QVERIFY2(!text.contains(QStringLiteral("free")), qPrintable(text));
            // Its tag shows whole, inside the card.
            QQuickItem *badge = vx::test::findVisibleItem(yearly, QStringLiteral("planCardBadge"));
            QVERIFY(badge);
            const QRectF inCard = badge->mapRectToItem(yearly, QRectF(0, 0, badge->width(), badge->height()));
            QVERIFY(QRectF(0, 0, yearly->width(), yearly->height()).contains(inCard));
            QVERIFY(badge->childItems().first()->width() <= badge->width());
            QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
            QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::Home));
            if (pick == 1)
                break;
            // The other language picked on the languages page, then this one again.
            router().push(RouteId::Languages);
            QVERIFY(SignedInClient::press(QStringLiteral("language_zh_hans")));
            QTRY_COMPARE(m_client.services().locale().language(), QStringLiteral("zh_hans"));
            QVERIFY(SignedInClient::press(QStringLiteral("language_en")));
            QTRY_COMPARE(m_client.services().locale().language(), QStringLiteral("en"));
            QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
            QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::Home));
        }

        router().push(RouteId::Store);
        QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::Store));
        QVERIFY(SignedInClient::press(QStringLiteral("planCard_6")));
        QQuickItem *count = SignedInClient::waitForItem(QStringLiteral("deviceCount"));
        QVERIFY(count);
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("1"));
        QQuickItem *total = SignedInClient::waitForItem(QStringLiteral("totalPrice"));
        QVERIFY(total);
        QTRY_COMPARE(total->property("text").toString(), QStringLiteral("\u00A519.9"));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::Home));
    }

    void switchesToAnotherPlan()
    {
        UserModel &user = m_client.services().user();
        QCOMPARE(user.user()->oid, std::optional<QString>(QStringLiteral("5001")));
        router().push(RouteId::Account);
        QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::Account));
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("planOrder_5000")));

        // Asked first: cancelling keeps the plan.
        QVERIFY(SignedInClient::press(QStringLiteral("planOrder_5002")));
        QVERIFY(SignedInClient::press(QStringLiteral("cancelButton")));
        QTRY_COMPARE(dialogs().count(), 0);
        QVERIFY(requestsTo(QStringLiteral("/api/v3/user/plan/switch")).isEmpty());

        QVERIFY(SignedInClient::press(QStringLiteral("planOrder_5002")));
        QVERIFY(SignedInClient::press(QStringLiteral("confirmButton")));
        QTRY_COMPARE_WITH_TIMEOUT(user.user()->oid, std::optional<QString>(QStringLiteral("5002")), kTimeoutMs);
        const QList<QJsonObject> switches = requestsTo(QStringLiteral("/api/v3/user/plan/switch"));
        QCOMPARE(switches.size(), 1);
        QCOMPARE(switches.first().value("oid").toString(), QStringLiteral("5002"));
        // The success popup, over the page that now marks the new plan.
        QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_COMPARE(dialogs().count(), 0);
        QVERIFY(user.isAccountValid());
        // The plan just left can be chosen again; the new one cannot.
        QVERIFY(SignedInClient::press(QStringLiteral("planOrder_5002")));
        QCOMPARE(dialogs().count(), 0);
    }
};

VX_TEST_MAIN(TestStoreFlow)
#include "tst_store_flow.moc"
