// The points history page's state without a window: the rows as shown, the pages of rows, the
// load on the first signed-in look, and the sign-in prompt that replaces the page signed out.
#include "support/test_main.h"

#include "screens/share/points_history_page_state.h"
#include "support/english_texts.h"
#include "support/points_fakes.h"
#include "support/task_runner.h"

using namespace vx;
using namespace vx::test;

namespace {

struct HistoryRig
{
    PointsFakes fakes;
    EnglishTexts texts;

    std::unique_ptr<PointsHistoryPageState> page()
    {
        auto made = std::make_unique<PointsHistoryPageState>(
            PointsHistoryPageState::Ports{fakes.account, fakes.ledger, fakes.notices, texts});
        made->start();
        return made;
    }
};

QVariantList entries(int count)
{
    QVariantList out;
    for (int i = 0; i < count; ++i)
        out << QVariantMap{{"date", QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addDays(-i)},
                           {"activity", "point_adjustment_desc"}, {"activityItem", QString::number(i)}, {"points", i}};
    return out;
}

} // namespace

class TestPointsHistoryPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsShowWhatTheEntryHas_data()
    {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<QVariantMap>("row");
        const QDateTime date(QDate(2026, 3, 9), QTime(23, 30));
        QTest::newRow("sign-up") << QVariantMap{{"date", date}, {"activity", "history_user_signup"},
                                                {"activityItem", "amber-lynx"}, {"points", 50}}
                                 << QVariantMap{{"date", "2026/03/09"}, {"activity", "Friend signed up: amber-lynx"},
                                                {"points", "50"}};
        QTest::newRow("no item, no date, no points")
            << QVariantMap{{"activity", "referee_buy_desc"}}
            << QVariantMap{{"date", "Not available"}, {"activity", "A referred friend bought a plan "}, {"points", "Not available"}};
        QTest::newRow("negative points") << QVariantMap{{"date", date}, {"activity", "history_redeem"},
                                                        {"activityItem", "7 days"}, {"points", -100.0}}
                                         << QVariantMap{{"date", "2026/03/09"}, {"activity", "Redeemed: 7 days"},
                                                        {"points", "-100"}};
    }
    void rowsShowWhatTheEntryHas()
    {
        QFETCH(QVariantMap, entry);
        QFETCH(QVariantMap, row);
        HistoryRig rig;
        QCOMPARE(rig.texts.translate(QStringLiteral("not_applicable")), QStringLiteral("Not available"));
        rig.fakes.ledger.history = {entry};
        auto page = rig.page();
        QCOMPARE(page->rows(), QVariantList{row});
    }

    // Twenty rows a page; the page stays in range when the list shrinks.
    void rowsComeAPageAtATime()
    {
        HistoryRig rig;
        rig.fakes.ledger.history = entries(45);
        auto page = rig.page();
        QCOMPARE(page->pageCount(), 3);
        QCOMPARE(page->rows().size(), 20);
        page->previousPage();
        QCOMPARE(page->pageIndex(), 0);
        page->nextPage();
        page->nextPage();
        page->nextPage();
        QCOMPARE(page->pageIndex(), 2);
        QCOMPARE(page->rows().size(), 5);
        QCOMPARE(page->rows().first().toMap().value("points").toString(), QStringLiteral("40"));
        rig.fakes.ledger.history = entries(21);
        Q_EMIT rig.fakes.ledger.changed();
        QCOMPARE(page->pageIndex(), 1);
        QCOMPARE(page->rows().size(), 1);
        rig.fakes.ledger.history.clear();
        Q_EMIT rig.fakes.ledger.changed();
        QCOMPARE(page->pageCount(), 1);
        QCOMPARE(page->pageIndex(), 0);
        QVERIFY(page->rows().isEmpty());
    }

    // Signed in, the first look loads; later changes of the same user do not, a new sign-in does.
    void theHistoryLoadsOncePerSignIn()
    {
        HistoryRig rig;
        rig.fakes.account.signIn(QStringLiteral("1001"), 5);
        auto page = rig.page();
        QCOMPARE(rig.fakes.ledger.historyLoads, 1);
        rig.fakes.account.signIn(QStringLiteral("1001"), 6);
        QCOMPARE(rig.fakes.ledger.historyLoads, 1);
        rig.fakes.account.signOut();
        QVERIFY(runQueuedCalls());
        rig.fakes.account.signIn(QStringLiteral("1001"), 6);
        QCOMPARE(rig.fakes.ledger.historyLoads, 2);
    }

    // A load that runs already is waited for, then the next change loads.
    void aRunningLoadIsNotDoubled()
    {
        HistoryRig rig;
        rig.fakes.ledger.loading = true;
        rig.fakes.account.signIn(QStringLiteral("1001"), 5);
        auto page = rig.page();
        QCOMPARE(rig.fakes.ledger.historyLoads, 0);
        rig.fakes.ledger.loading = false;
        rig.fakes.account.signIn(QStringLiteral("1001"), 5);
        QCOMPARE(rig.fakes.ledger.historyLoads, 1);
    }

    // Signed out, the page offers signing in in its own place, after the frame it is shown in.
    void signedOutThePromptReplacesThePage()
    {
        HistoryRig rig;
        rig.fakes.account.signOut();
        auto page = rig.page();
        QVERIFY(rig.fakes.notices.prompts.isEmpty());
        QVERIFY(runQueuedCalls());
        QCOMPARE(rig.fakes.notices.prompts, QList<bool>{true});
        QCOMPARE(rig.fakes.ledger.historyLoads, 0);
        // A page that went before then asks nothing.
        auto gone = rig.page();
        gone->dispose();
        QVERIFY(runQueuedCalls());
        QCOMPARE(rig.fakes.notices.prompts, QList<bool>{true});
    }
};

VX_TEST_MAIN(TestPointsHistoryPage)
#include "tst_points_history_page.moc"
