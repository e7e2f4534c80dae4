// The daily check-in and the points pages in the real client offscreen, against the backend
// stand-in: a check-in earns points and gives the button its checked-in look, a second one the
// same day is refused; the points page shows the referral link and redeems points for a plan;
// the history shows the movements a page at a time.
#include "support/signed_in_client.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "app/app_services.h"
#include "ui/adverts_host.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"

#include <QJsonArray>
#include <QQuickItem>

using namespace vx;
using vx::test::SignedInClient;

namespace {

constexpr int kTimeoutMs = 30000;
const QString kReferralLink = QStringLiteral("https://example.com/join");

// Twenty-five older movements of the demo user: the history has two pages.
QJsonObject seededHistory()
{
    QJsonArray entries;
    for (int i = 0; i < 25; ++i)
        entries.append(QJsonObject{{"type", "referral"},
                                   {"desc", QStringLiteral("{\"name\":\"friend-%1\"}").arg(i)},
                                   {"points", 10},
                                   {"created", QStringLiteral("2026-01-%1 08:00:00").arg(i + 1, 2, 10, QLatin1Char('0'))}});
    return {{"1001", entries}};
}

} // namespace

class TestPointsFlow : public QObject
{
    Q_OBJECT

private:
    SignedInClient m_client;

    AppRouter &router() { return m_client.services().router(); }
    DialogHost &dialogs() { return m_client.services().dialogs(); }

    // The title of the dialog on top; "" when none is open.
    QString topDialogTitle()
    {
        const QVariantList open = dialogs().dialogs();
        return open.isEmpty() ? QString() : open.last().toMap().value("options").toMap().value("title").toString();
    }

    qint64 points() { return m_client.services().user().user()->point; }

    // The check-in's interstitial advert, once the check-in's popup has gone: it has the keys, and
    // Escape closes it.
    void closeInterstitial()
    {
        AdvertsHost &adverts = m_client.services().adverts();
        QTRY_COMPARE(adverts.openInterstitialCount(), 1);
        QTRY_VERIFY(SignedInClient::findItem(QStringLiteral("adCloseButton"))
                    && SignedInClient::findItem(QStringLiteral("adCloseButton"))->hasActiveFocus());
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(adverts.openInterstitialCount(), 0);
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const QString error = m_client.start({{"checkin_status", "1"}, {"referral_link", kReferralLink}},
                                             {{"points_histories", seededHistory()}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void checkingInEarnsPointsOncePerDay()
    {
        QQuickItem *button = SignedInClient::waitForItem(QStringLiteral("checkInButton"));
        QVERIFY(button);
        QVERIFY(!button->property("checkedIn").toBool());
        QCOMPARE(points(), qint64(125));

        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        const QString done = m_client.services().locale().translate(QStringLiteral("checkin_success_title"));
        QTRY_COMPARE_WITH_TIMEOUT(topDialogTitle(), done, kTimeoutMs);
        QCOMPARE(dialogs().count(), 1);
        QCOMPARE(m_client.standin().requestCount(QStringLiteral("/api/v3/user/checkin")), 1);
        QTRY_VERIFY(button->property("checkedIn").toBool());
        QCOMPARE(points(), qint64(126));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(dialogs().count(), 0);
        closeInterstitial();

        // The same day again: the backend refuses, and the look stays.
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        const QString again = m_client.services().locale().translate(QStringLiteral("checked_in_title"));
        QTRY_COMPARE_WITH_TIMEOUT(topDialogTitle(), again, kTimeoutMs);
        QCOMPARE(dialogs().count(), 1);
        QCOMPARE(m_client.standin().requestCount(QStringLiteral("/api/v3/user/checkin")), 2);
        QVERIFY(button->property("checkedIn").toBool());
        QCOMPARE(points(), qint64(126));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(dialogs().count(), 0);
        // No check-in happened: no advert.
        QCOMPARE(m_client.services().adverts().openInterstitialCount(), 0);
    }

    void pointsBuyAPlan()
    {
        router().push(RouteId::Share);
        QQuickItem *code = SignedInClient::waitForItem(QStringLiteral("shareCodeText"));
        QVERIFY(code);
        QCOMPARE(code->property("text").toString(), QStringLiteral("1001"));
        QQuickItem *qr = SignedInClient::waitForItem(QStringLiteral("referralQr"));
        QVERIFY(qr && qr->property("valid").toBool());
        QCOMPARE(qr->property("text").toString(), kReferralLink + QStringLiteral("?u=1001"));
        QQuickItem *balance = SignedInClient::waitForItem(QStringLiteral("balanceText"));
        QTRY_COMPARE(balance->property("text").toString(), QStringLiteral("126"));
        // The stand-in's plan costs 100 tenths: 10 points.
        QQuickItem *plan = SignedInClient::waitForItem(QStringLiteral("pointsPlan_0"), nullptr, kTimeoutMs);
        QVERIFY(plan);
        QVERIFY(plan->property("text").toString().contains(QStringLiteral("10 points")));
        QVERIFY(plan->property("checked").toBool());

        QVERIFY(SignedInClient::press(QStringLiteral("redeemPassButton")));
        QVERIFY(SignedInClient::press(QStringLiteral("confirmButton")));
        const QString redeemed = m_client.services().locale().translate(QStringLiteral("redeem_success"));
        QTRY_COMPARE_WITH_TIMEOUT(topDialogTitle(), redeemed, kTimeoutMs);
        QCOMPARE(m_client.standin().requestCount(QStringLiteral("/api/v3/points/redeem")), 1);
        QTRY_COMPARE(balance->property("text").toString(), QStringLiteral("116"));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(dialogs().count(), 0);
    }

    void theHistoryShowsTheMovementsAPageAtATime()
    {
        QQuickItem *history = SignedInClient::waitForItem(QStringLiteral("historyButton"));
        QVERIFY(history);
        QVERIFY(QMetaObject::invokeMethod(history, "clicked"));
        QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::ShareHistory));
        QQuickItem *pageText = SignedInClient::waitForItem(QStringLiteral("historyPageText"), nullptr, kTimeoutMs);
        QVERIFY(pageText);
        // 25 seeded, the check-in and the redemption.
        QTRY_COMPARE(pageText->property("text").toString(), QStringLiteral("1 / 2"));
        QQuickItem *table = SignedInClient::waitForItem(QStringLiteral("historyTable"));
        QStringList activities;
        for (QQuickItem *cell : table->childItems())
            if (cell->objectName() == QLatin1String("historyActivity"))
                activities << cell->property("text").toString();
        QCOMPARE(activities.size(), 20);
        // Today's two may carry the same second.
        QStringList today = activities.mid(0, 2);
        today.sort();
        QCOMPARE(today, (QStringList{"Adjustment daily check-in", "Redeemed: 7 days for points"}));
        QCOMPARE(activities.value(2), QStringLiteral("Friend signed up: friend-24"));

        QVERIFY(SignedInClient::press(QStringLiteral("historyNextPage")));
        QTRY_COMPARE(pageText->property("text").toString(), QStringLiteral("2 / 2"));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::Share));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(router().stack().size(), 1);
    }
};

VX_TEST_MAIN(TestPointsFlow)
#include "tst_points_flow.moc"
