// The points and referral page's state without a window: the referral link, the points plans and
// their prices, the redemption with its confirmation and its answers, and what a change of user
// does to the plans.
#include "support/test_main.h"

#include "screens/share/share_page_state.h"
#include "support/english_texts.h"
#include "support/points_fakes.h"
#include "support/task_runner.h"

#include <QJsonObject>

using namespace vx;
using namespace vx::test;

namespace {

// Builds a plan bought with points. The pid also goes into both language entries of the name,
// since arg() replaces every %1, so pid "p1" reads "p1 days" in English and a test can tell rows
// apart by name.
Plan pointsPlan(const QString &pid, const QJsonValue &points)
{
    Plan plan;
    plan.pid = pid;
    plan.method = QStringLiteral("point");
    plan.rawName = QStringLiteral(R"({"en":"%1 days","cn":"%1 天"})").arg(pid);
    QJsonObject price;
    // An undefined value means a plan without a points key: the price object stays empty, which is
    // a different case from a key holding something unusable.
    if (!points.isUndefined())
        price.insert(QStringLiteral("points"), points);
    plan.price = price;
    return plan;
}

// Holds what a page needs to run. Tests fill the fakes first and then call page(), because the
// page is already started when it is returned. The rig is declared before the page in each test,
// so the page is destroyed first, while its fakes and texts still exist.
struct ShareRig
{
    PointsFakes fakes;
    EnglishTexts texts;

    std::unique_ptr<SharePageState> page()
    {
        // The ports are filled by position, so their order here must follow the declaration of
        // Ports. The language callback is fixed to "en", which the expected plan names rely on.
        auto made = std::make_unique<SharePageState>(SharePageState::Ports{
            fakes.account, fakes.plans, fakes.ledger, fakes.config, fakes.notices, fakes.surroundings, texts,
            [] { return QStringLiteral("en"); }});
        made->start();
        return made;
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs first and fills the table,
// then its namesake runs once per row, so the two names must change together. Every test builds
// its own rig, so no state passes from one to the next.
class TestSharePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theReferralLinkCarriesTheUid_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("link");
        // The uid is joined with "?" when the link has no query yet and with "&" when it has one.
        // An empty result comes either from an empty setting or from a missing user.
        QTest::newRow("plain link") << "https://example.com/join" << true << "https://example.com/join?u=1001";
        QTest::newRow("link with a query") << "https://example.com/join?src=app" << true
                                           << "https://example.com/join?src=app&u=1001";
        QTest::newRow("no link configured") << "" << true << "";
        QTest::newRow("signed out") << "https://example.com/join" << false << "";
    }
    void theReferralLinkCarriesTheUid()
    {
        QFETCH(QString, configured);
        QFETCH(bool, signedIn);
        QFETCH(QString, link);
        ShareRig rig;
        rig.fakes.config.values.insert(QStringLiteral("referral_link"), configured);
        if (signedIn)
            rig.fakes.account.signIn(QStringLiteral("1001"), 5);
        else
            rig.fakes.account.signOut();
        auto page = rig.page();
        QCOMPARE(page->referralLink(), link);
        // The share code depends on the sign-in alone: with no link configured it is still "1001",
        // and share() below still hands over the pair, with an empty link.
        QCOMPARE(page->shareCode(), signedIn ? QStringLiteral("1001") : QString());
        page->share();
        if (signedIn) {
            QCOMPARE(rig.fakes.notices.shares, (QList<QPair<QString, QString>>{{"1001", link}}));
            QVERIFY(rig.fakes.notices.prompts.isEmpty());
        } else {
            QVERIFY(rig.fakes.notices.shares.isEmpty());
            QCOMPARE(rig.fakes.notices.prompts, QList<bool>{false});
        }
    }

    // A signed-out user has no balance: redeeming shows the advert and nothing else.
    void signedOutThereIsNothingToRedeem()
    {
        ShareRig rig;
        rig.fakes.account.signOut();
        // A plan is on offer, so the missing user is the only thing that can stop the redemption.
        rig.fakes.plans.plans = {pointsPlan("p1", 100)};
        auto page = rig.page();
        QVERIFY(!page->signedIn());
        QCOMPARE(page->balance(), qint64(0));
        QCOMPARE(page->planType(), QStringLiteral("free"));
        QVERIFY(runTask(page->runRedeem()));
        QCOMPARE(rig.fakes.surroundings.adverts, QStringList{"redeem_point"});
        QVERIFY(rig.fakes.notices.prompts.isEmpty());
        QVERIFY(rig.fakes.notices.confirmations.isEmpty());
        QVERIFY(rig.fakes.ledger.redeemed.isEmpty());
    }

    void plansShowTheirPointsPrice_data()
    {
        QTest::addColumn<QJsonValue>("points");
        QTest::addColumn<QString>("price");
        // The price shown is a tenth of the stored points, in whole numbers: 1200 gives 120, and
        // 1209 gives 120 as well, not 121. A value that is not a whole number gives no price at
        // all, so 12.5 is not cut down to 1.
        QTest::newRow("number") << QJsonValue(1200) << "120";
        QTest::newRow("text") << QJsonValue("1200") << "120";
        QTest::newRow("rounded down") << QJsonValue(1209) << "120";
        QTest::newRow("fraction") << QJsonValue(12.5) << "";
        QTest::newRow("no number") << QJsonValue("lots") << "";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
    }
    void plansShowTheirPointsPrice()
    {
        QFETCH(QJsonValue, points);
        QFETCH(QString, price);
        ShareRig rig;
        rig.fakes.account.signIn(QStringLiteral("1001"), 5);
        rig.fakes.plans.plans = {pointsPlan("p1", points)};
        auto page = rig.page();
        // value(0) yields an empty map when the list has no rows, so a missing plan fails the
        // comparisons below instead of reading past the end.
        const QVariantMap row = page->plans().value(0).toMap();
        QCOMPARE(row.value("pid").toString(), QStringLiteral("p1"));
        QCOMPARE(row.value("name").toString(), QStringLiteral("p1 days"));
        QCOMPARE(row.value("price").toString(), price);
    }

    // The first plan is chosen as the list comes in; a choice sticks when the list changes.
    void theFirstPlanIsChosenUntilAnotherIs()
    {
        ShareRig rig;
        rig.fakes.account.signIn(QStringLiteral("1001"), 5);
        auto page = rig.page();
        QCOMPARE(page->selectedPid(), QString());
        rig.fakes.plans.plans = {pointsPlan("p1", 100), pointsPlan("p2", 200)};
        // The list was assigned straight to the fake, so the change has to be signalled by hand
        // before the page takes notice.
        Q_EMIT rig.fakes.plans.changed();
        QCOMPARE(page->selectedPid(), QStringLiteral("p1"));
        page->choosePlan(QStringLiteral("p2"));
        // The new plan goes in front on purpose. Falling back to the first plan would select p0
        // and keeping the old position would select p1; only remembering the pid still gives p2.
        rig.fakes.plans.plans = {pointsPlan("p0", 50), pointsPlan("p1", 100), pointsPlan("p2", 200)};
        Q_EMIT rig.fakes.plans.changed();
        QCOMPARE(page->selectedPid(), QStringLiteral("p2"));
    }

    void theConfirmationExplainsForPayingPlans_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("explained");
        QTest::newRow("free") << "free" << false;
        QTest::newRow("regular") << "regular" << true;
        QTest::newRow("vip") << "vip" << true;
    }
    void theConfirmationExplainsForPayingPlans()
    {
        QFETCH(QString, type);
        QFETCH(bool, explained);
        ShareRig rig;
        rig.fakes.account.signIn(QStringLiteral("1001"), 50, type);
        rig.fakes.plans.plans = {pointsPlan("p1", 100)};
        // Declining ends the run right after the question, so the test sees the confirmation by
        // itself.
        rig.fakes.notices.confirmAnswer = false;
        auto page = rig.page();
        QVERIFY(runTask(page->runRedeem()));
        QCOMPARE(rig.fakes.notices.confirmations.size(), 1);
        QCOMPARE(rig.fakes.notices.confirmations[0].first, QStringLiteral("redeem_confirmation_title"));
        QCOMPARE(rig.fakes.notices.confirmations[0].second,
                 explained ? rig.texts.translate(QStringLiteral("redeem_confirmation_msg")) : QString());
        // Declined: nothing is redeemed.
        QVERIFY(rig.fakes.ledger.redeemed.isEmpty());
    }

    void aRedemptionTellsHowItEnded_data()
    {
        QTest::addColumn<QString>("refusal");  // "" for a success
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("redeemed") << "" << "success" << "redeem_success" << "";
        // This refusal text is recognised and replaced by a warning with its own explanation. The
        // next row shows that a refusal without such a case is a failure carrying the ledger's
        // text unchanged.
        QTest::newRow("not enough points")
            << "not enough score" << "warning" << "point_insufficient_title"
            << "You do not have enough points for this plan yet. Invite friends or check in daily to earn more.";
        QTest::newRow("other refusal") << "not found pid" << "failure" << "redeem_failed" << "not found pid";
    }
    void aRedemptionTellsHowItEnded()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, message);
        ShareRig rig;
        rig.fakes.account.signIn(QStringLiteral("1001"), 50);
        rig.fakes.plans.plans = {pointsPlan("p1", 100), pointsPlan("p2", 200)};
        // Without a refusal the fake keeps its default answer, which the first row expects to
        // count as a success.
        if (!refusal.isEmpty())
            rig.fakes.ledger.answer = FakePointsLedger::refusal(refusal);
        auto page = rig.page();
        // p1 would be selected by default, so finding p2 in the ledger proves that the choice is
        // what gets redeemed.
        page->choosePlan(QStringLiteral("p2"));
        QVERIFY(runTask(page->runRedeem()));
        QCOMPARE(rig.fakes.ledger.redeemed, QStringList{"p2"});
        QVERIFY(!page->busy());
        // The busy notice must be closed again after refusals too, not just after a success.
        QCOMPARE(rig.fakes.notices.busyOpen, 0);
        QCOMPARE(rig.fakes.notices.shown.size(), 1);
        QCOMPARE(rig.fakes.notices.shown[0].kind, kind);
        QCOMPARE(rig.fakes.notices.shown[0].titleKey, title);
        QCOMPARE(rig.fakes.notices.shown[0].message, message);
    }

    // While one redemption runs, another asks nothing.
    void oneRedemptionAtATime()
    {
        ShareRig rig;
        rig.fakes.account.signIn(QStringLiteral("1001"), 50);
        rig.fakes.plans.plans = {pointsPlan("p1", 100)};
        // The ledger holds back its answer until release(), which keeps the first redemption open
        // while the others are tried.
        rig.fakes.ledger.holding = true;
        auto page = rig.page();
        page->redeem();
        // redeem() is started without a task to wait on, so the event loop has to run until the
        // page is busy; only then does the second call meet a redemption in progress.
        QTRY_VERIFY(page->busy());
        page->redeem();
        // Redeeming by pid obeys the same limit. It finishes while the first answer is still held,
        // so it returns at once and does not wait its turn.
        QVERIFY(runTask(page->redeemPointsForPass(QStringLiteral("p1"))));
        QCOMPARE(rig.fakes.ledger.redeemed, QStringList{"p1"});
        QCOMPARE(rig.fakes.notices.busyShown, 1);
        rig.fakes.ledger.release();
        QTRY_VERIFY(!page->busy());
        QCOMPARE(rig.fakes.notices.busyOpen, 0);
        // Checked again after the release: the turned-away calls were dropped, not queued for
        // later.
        QCOMPARE(rig.fakes.ledger.redeemed, QStringList{"p1"});
    }

    // The plans load with the first user, not again for the same one, and at once (no maximum
    // age) when another user signs in.
    void anotherUserReloadsThePlansAtOnce()
    {
        ShareRig rig;
        rig.fakes.account.signIn(QStringLiteral("1001"), 5);
        auto page = rig.page();
        QCOMPARE(rig.fakes.plans.loads.size(), 1);
        QCOMPARE(rig.fakes.plans.loads[0].first, QStringLiteral("token-1001"));
        QCOMPARE(rig.fakes.plans.loads[0].second.count(), qint64(60000));
        // Same uid, new balance: the balance follows to 6 while the number of loads stays at 1.
        rig.fakes.account.signIn(QStringLiteral("1001"), 6);
        QCOMPARE(rig.fakes.plans.loads.size(), 1);
        QCOMPARE(page->balance(), qint64(6));
        rig.fakes.account.signIn(QStringLiteral("2002"), 7);
        QCOMPARE(rig.fakes.plans.loads.size(), 2);
        QCOMPARE(rig.fakes.plans.loads[1].first, QStringLiteral("token-2002"));
        QCOMPARE(rig.fakes.plans.loads[1].second.count(), qint64(0));
        // A load in flight is not started twice.
        rig.fakes.plans.loading = true;
        // Signing out changes the user as well, but with a load marked as running the count must
        // stay at 2.
        rig.fakes.account.signOut();
        QCOMPARE(rig.fakes.plans.loads.size(), 2);
        // One tour request in total, although the account changed several times after the page
        // started.
        QCOMPARE(rig.fakes.surroundings.tours, QStringList{"share"});
    }

    void theHistoryButtonOpensTheHistory()
    {
        ShareRig rig;
        auto page = rig.page();
        page->openHistory();
        QVERIFY(rig.fakes.surroundings.opened == QList<RouteId>{RouteId::ShareHistory});
    }
};

// Q_OBJECT is used inside a .cpp file, so the moc output must be included here, after the class;
// without it the class's meta-object code would be missing when linking.
VX_TEST_MAIN(TestSharePage)
#include "tst_share_page.moc"
