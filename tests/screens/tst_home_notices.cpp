// The home screen's notices without a window: the notice bar's text, hiding and link, and the home
// popup's counters over several occasions (the display limit, a new text, a limit of 0, ticking
// "not show again"), its button's link, and a return to the app while it is open.
#include "support/test_main.h"

#include "screens/home/home_notices.h"
#include "support/home_fakes.h"

#include <QSignalSpy>

using namespace vx;
using namespace vx::test;

namespace {

const QString kPopup = QString::fromLatin1(kConfigHomePopup);
const QString kPopupLink = QString::fromLatin1(kConfigHomePopupLink);
const QString kBar = QString::fromLatin1(kConfigHomeNoticeBar);
const QString kBarLink = QString::fromLatin1(kConfigHomeNoticeBarLink);

// The one world object stands in for three of the four ports, so a test sets configuration, the
// hidden flag and the counters in one place. Tests also change it after page() and expect the page
// to notice, so the ports have to reach these very members, and the rig has to outlive its pages.
struct NoticeRig
{
    FakeHomeNoticeWorld world;
    FakeHomeDialogs dialogs;

    // A new HomeNotices over the same fakes. Whatever carries over from one page to the next is
    // therefore held by world or dialogs, not by the page.
    std::unique_ptr<HomeNotices> page() { return std::make_unique<HomeNotices>(HomeNotices::Ports{world, world, world, dialogs}); }
};

} // namespace

class TestHomeNotices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noticeBar_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QVariant>("link");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("opened");
        // An invalid QVariant means the key is left out of the configuration; QVariant("") means
        // it is there with an empty value. The test tells them apart with isValid().
        const QVariant none;
        QTest::newRow("text and link") << QVariant("Maintenance tonight") << false << QVariant("https://news.test/1")
                                       << true << QStringList{"launch_url_home_notice_bar https://news.test/1"};
        QTest::newRow("no text: no bar") << none << false << none << false << QStringList{};
        // The link does not depend on the text: the bar stays away, yet a press would still open
        // it.
        QTest::newRow("empty text: no bar") << QVariant("") << false << QVariant("https://news.test/1") << false
                                            << QStringList{"launch_url_home_notice_bar https://news.test/1"};
        QTest::newRow("hidden stays hidden") << QVariant("Maintenance tonight") << true << none << false << QStringList{};
        QTest::newRow("a press without a link opens nothing") << QVariant("Maintenance tonight") << false << QVariant("")
                                                              << true << QStringList{};
    }
    void noticeBar()
    {
        QFETCH(QVariant, text);
        QFETCH(bool, hidden);
        QFETCH(QVariant, link);
        NoticeRig rig;
        if (text.isValid())
            rig.world.config.insert(kBar, text.toString());
        if (link.isValid())
            rig.world.config.insert(kBarLink, link.toString());
        rig.world.hidden = hidden;
        auto notices = rig.page();
        QTEST(notices->noticeShown(), "shown");
        // Pressed in every row, even where the bar is not shown, so the "opened" column checks the
        // link apart from the bar's visibility. An entry is the launch name, a space and the
        // address.
        notices->openNoticeLink();
        QTEST(rig.world.opened, "opened");
    }

    // A sign-in under another name shows the notice again; a new configuration brings its text.
    void noticeFollowsItsSources()
    {
        NoticeRig rig;
        rig.world.hidden = true;
        auto notices = rig.page();
        QSignalSpy changes(notices.get(), &HomeNotices::noticeChanged);
        // Changing the map alone tells the page nothing; the applied() signal below does.
        rig.world.config.insert(kBar, QStringLiteral("New plans"));
        Q_EMIT rig.world.applied();
        QCOMPARE(changes.size(), 1);
        // The new text was announced, but the notice is still hidden, so a change signal does not
        // mean that the bar is visible.
        QVERIFY(!notices->noticeShown());
        rig.world.hidden = false;
        Q_EMIT rig.world.hiddenChanged();
        // The spy counts from its creation: 2 means one more signal than after applied().
        QCOMPARE(changes.size(), 2);
        QVERIFY(notices->noticeShown());
        QCOMPARE(notices->noticeText(), QStringLiteral("New plans"));
    }

    // Each occasion is a new home page (the counter comes from the records); "y" where the popup
    // opened (and was closed), "n" where it did not.
    void popupOccasions_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("texts");
        // An index into texts, counted from 0; -1 matches no occasion, so nothing is ticked.
        QTest::addColumn<int>("tickedAt");
        QTest::addColumn<QString>("shown");
        QTest::newRow("limit 3, one text") << 3 << QStringList{"A", "A", "A", "A", "A"} << -1 << "yyynn";
        QTest::newRow("not show again on the first") << 3 << QStringList{"A", "A", "A"} << 0 << "ynn";
        // A opens at counts 0, 1 and 2 and is refused at 3. The first B starts the count again,
        // which gives three more openings and then a refusal: yyyn, yyyn.
        QTest::newRow("a new text after the limit") << 3 << QStringList{"A", "A", "A", "A", "B", "B", "B", "B"} << -1
                                                    << "yyynyyyn";
        // Ticking on the first A puts the count at the limit of 3, so the second A stays away. B
        // is a new text and starts from zero, so both of its occasions open.
        QTest::newRow("a new text after not show again") << 3 << QStringList{"A", "A", "B", "B"} << 0 << "ynyy";
        QTest::newRow("limit 0") << 0 << QStringList{"A", "A", "B"} << -1 << "nnn";
        QTest::newRow("limit 1") << 1 << QStringList{"A", "A"} << -1 << "yn";
        // With a limit of 1 the second A is refused. The empty text opens nothing itself, but
        // after it A counts as new and opens once more: y, n, n, y, n.
        QTest::newRow("an empty text forgets the closed one") << 1 << QStringList{"A", "A", "", "A", "A"} << -1
                                                              << "ynnyn";
    }
    void popupOccasions()
    {
        QFETCH(int, limit);
        QFETCH(QStringList, texts);
        QFETCH(int, tickedAt);
        NoticeRig rig;
        rig.world.limit = limit;
        QString shown;
        for (int i = 0; i < texts.size(); ++i) {
            rig.world.config.insert(kPopup, texts.at(i));
            auto notices = rig.page();
            // The fake keeps closed popups in its list, so a longer list, not a non-empty one,
            // shows that this occasion opened something.
            const int before = int(rig.dialogs.popups.size());
            notices->startHomePopup();
            // Lets queued work run before the count is read. An occasion that should open nothing
            // has no condition to wait for, so a QTRY macro would not do here.
            QCoreApplication::processEvents();
            if (rig.dialogs.popups.size() == before) {
                shown += QLatin1Char('n');
                // Nothing is open, so there is nothing to close and no record to compare. The next
                // occasion goes on from the same counters.
                continue;
            }
            shown += QLatin1Char('y');
            QVERIFY(notices->popupOpen());
            QCOMPARE(rig.dialogs.popups.last()->text, texts.at(i));
            QCOMPARE(rig.dialogs.popups.last()->notShowAgain, false);
            // The tick is reported while the popup is still open, as a user would do it; closing
            // comes afterwards and must not undo it.
            if (i == tickedAt)
                rig.dialogs.popups.last()->onNotShowAgain(true);
            rig.dialogs.closePopup(false);
            QTRY_VERIFY(!notices->popupOpen());
            QCOMPARE(rig.world.closedText, texts.at(i));
            // A ticked popup leaves the count at the limit: in a row with limit 3 and the tick at
            // 0, the first closing stores 3, not 1. Otherwise the stored count has to agree with
            // the page's own.
            QCOMPARE(rig.world.count, i == tickedAt ? limit : notices->displayCount());
        }
        QTEST(shown, "shown");
    }

    // The button leads to the link only when the link can be opened and the button closed it.
    void popupButton_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("openable");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("linkOpens");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("go") << "https://news.test/2" << true << true << true
                            << QStringList{"launch_url_home_notice https://news.test/2"};
        // The popup was told that its link opens, but it was closed in another way than by the
        // button, so nothing is launched.
        QTest::newRow("closed otherwise") << "https://news.test/2" << true << false << true << QStringList{};
        // The link is left out of openableLinks, so linkOpens is false and pressing the button
        // just closes the popup.
        QTest::newRow("a link nothing opens") << "weird:thing" << false << true << false << QStringList{};
        QTest::newRow("no link") << "" << false << true << false << QStringList{};
    }
    void popupButton()
    {
        QFETCH(QString, link);
        QFETCH(bool, openable);
        QFETCH(bool, pressed);
        NoticeRig rig;
        rig.world.config.insert(kPopup, QStringLiteral("<b>New</b> servers"));
        rig.world.config.insert(kPopupLink, link);
        if (openable)
            rig.world.openableLinks << link;
        auto notices = rig.page();
        notices->startHomePopup();
        QTRY_COMPARE(rig.dialogs.popups.size(), 1);
        QTEST(rig.dialogs.popups.last()->linkOpens, "linkOpens");
        rig.dialogs.closePopup(pressed);
        QTRY_VERIFY(!notices->popupOpen());
        QTEST(rig.world.opened, "opened");
    }

    // The app comes back while the popup is open: nothing opens over it, whatever the text is
    // now; once closed, a new text shows at the next occasion.
    void returnWhileOpen()
    {
        NoticeRig rig;
        rig.world.config.insert(kPopup, QStringLiteral("A"));
        auto notices = rig.page();
        notices->startHomePopup();
        QTRY_COMPARE(rig.dialogs.openPopups(), 1);

        // Both values of the argument are tried with the same text, then true again with a changed
        // one. None may open a second popup or raise the count.
        notices->startHomePopup(true);
        notices->startHomePopup(false);
        rig.world.config.insert(kPopup, QStringLiteral("B"));
        notices->startHomePopup(true);
        QCoreApplication::processEvents();
        QCOMPARE(rig.dialogs.popups.size(), 1);

        rig.dialogs.closePopup(false);
        QTRY_VERIFY(!notices->popupOpen());
        // The record holds the text that was on display, not the one now configured. Storing B
        // here would make B count as seen although nobody saw it.
        QCOMPARE(rig.world.closedText, QStringLiteral("A"));
        // One closing counts once; the three refused requests in between left no trace.
        QCOMPARE(notices->displayCount(), 1);

        // The same page object serves the new occasion: the text is read again from the
        // configuration, so B appears without a new page.
        notices->startHomePopup(false);
        QTRY_COMPARE(rig.dialogs.popups.size(), 2);
        QCOMPARE(rig.dialogs.popups.last()->text, QStringLiteral("B"));
        rig.dialogs.closePopup(false);
        QTRY_VERIFY(!notices->popupOpen());

        // Closed just before the return was handled: the text is the closed one, nothing more.
        notices->startHomePopup(true);
        QCoreApplication::processEvents();
        QCOMPARE(rig.dialogs.popups.size(), 2);
    }

    // The page goes while its popup is open: closing it still counts.
    void closingAfterThePageWent()
    {
        NoticeRig rig;
        rig.world.config.insert(kPopup, QStringLiteral("A"));
        auto notices = rig.page();
        notices->startHomePopup();
        QTRY_COMPARE(rig.dialogs.openPopups(), 1);
        // From here on only the rig is left. The record of the closing must not need the page,
        // which is why the test reads world.count instead of displayCount().
        notices.reset();
        rig.dialogs.closePopup(false);
        QTRY_COMPARE(rig.world.count, 1);
        QCOMPARE(rig.world.closedText, QStringLiteral("A"));
    }
};

VX_TEST_MAIN(TestHomeNotices)
#include "tst_home_notices.moc"
