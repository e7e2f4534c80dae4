// The FAQ and top-sites pages' states without a window.
#include "support/english_texts.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/web_fakes.h"

#include "api/freshness_cache.h"
#include "screens/web/faq_page_state.h"
#include "screens/web/top_sites_page_state.h"

using namespace vx;
using namespace vx::test;

namespace {

// Fields a test leaves out are absent from the item, which is how the cases without a body, links
// or category are made.
QJsonObject feedItem(const QVariantMap &fields)
{
    return QJsonObject::fromVariantMap(fields);
}

// Flattens the categories into one list in page order, so a single comparison shows which entries
// are open and that no others are.
QStringList expandedTitles(const FaqPageState &page)
{
    QStringList titles;
    for (const QVariant &category : page.categories())
        for (const QVariant &entry : category.toMap().value("items").toList())
            if (entry.toMap().value("expanded").toBool())
                titles << entry.toMap().value("title").toString();
    return titles;
}

} // namespace

// The fakes are plain members that live as long as the test object, so init() has to put them back
// before each test and data row. The pages are built on one shared ContentFeeds, which lets a test
// open two pages in a row and count how often the source was really asked.
class TestWebPages : public QObject
{
    Q_OBJECT

    EnglishTexts m_texts;
    HostState m_hosts;
    FakeFeedSource m_source;
    FakeSession m_session;
    FakeContentLinks m_links;
    FakeSitesSettings m_settings;
    QVariantMap m_config;
    // Declared after the fakes it is built from, so it is destroyed before them.
    std::unique_ptr<ContentFeeds> m_feeds;
    // Counts calls of the close callback that openSites() hands to the page, so closing twice can
    // be told from closing once.
    int m_closed = 0;

    // The returned function looks into m_config at the time of the call. Values a test inserts
    // after init() are therefore seen, although the feeds were built earlier. A missing key gives
    // an empty string.
    std::function<QString(const QString &)> config()
    {
        return [this](const QString &key) { return m_config.value(key).toString(); };
    }

    // Returns with the load possibly still running. Tests wait for loading() to end before they
    // read the categories.
    std::unique_ptr<FaqPageState> openFaq(const QString &title = {}, bool contain = false)
    {
        auto page = std::make_unique<FaqPageState>(*m_feeds, m_texts, m_links, config(), title, contain);
        page->start();
        return page;
    }

    // With sheet set, the page counts down and may call the close callback. Without it, the same
    // state serves as an ordinary route.
    std::unique_ptr<TopSitesPageState> openSites(bool sheet)
    {
        auto page = std::make_unique<TopSitesPageState>(*m_feeds, m_texts, m_links, m_settings, config(),
                                                        [this] { ++m_closed; }, sheet);
        page->start();
        return page;
    }

private Q_SLOTS:
    void init()
    {
        m_hosts.reset();
        // The fetch counts depend on this: an answer still held as fresh from an earlier test
        // would keep the next page from asking the source.
        m_hosts.freshness().clear();
        m_hosts.setChosenHost(QStringLiteral("https://api.example.net"), true);
        m_source = FakeFeedSource();
        m_links = FakeContentLinks();
        m_settings = FakeSitesSettings();
        m_config.clear();
        m_closed = 0;
        // The feeds are replaced too, so nothing they hold carries over. They refer to the same
        // member fakes, which is why the items can be filled in afterwards.
        m_feeds = std::make_unique<ContentFeeds>(ContentFeeds::Environment{
            m_source, m_hosts, m_session, [] { return QDateTime::currentDateTime(); },
            [] { return QStringLiteral("velmorix"); }, [] { return QString(); }, config(), {}});
        // Two entries fall under Start and one under Pay. The second has both kinds of answer and
        // two links, one of them with an empty title, to feed the checks in faqEntries().
        m_source.faq = {feedItem({{"title", "How to connect"}, {"field_category", "Start"}, {"body", "<p>Press</p>"}}),
                        feedItem({{"title", "Connect fails"},
                                  {"field_category", "Start"},
                                  {"field_app_content", "<p>App answer</p>"},
                                  {"body", "<p>Web answer</p>"},
                                  {"field_links", "{\"uri\":\"https://help.test\",\"title\":\"Help\"},{\"uri\":\"x\",\"title\":\"\"}"}}),
                        feedItem({{"title", "Billing"}, {"field_category", "Pay"}})};
    }

    void faqExpandsByTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("contain");
        QTest::addColumn<QStringList>("expanded");

        QTest::newRow("equal up to case") << "HOW TO CONNECT" << false << QStringList{"How to connect"};
        // Without contain the whole title must match, so a mere part opens nothing.
        QTest::newRow("part without contain") << "connect" << false << QStringList{};
        // Lower-case "connect" finds both "How to connect" and "Connect fails", so partial
        // matching ignores case as well and may open several entries.
        QTest::newRow("part with contain") << "connect" << true << QStringList{"How to connect", "Connect fails"};
        QTest::newRow("no title") << QString() << false << QStringList{};
    }
    void faqExpandsByTitle()
    {
        QFETCH(QString, title);
        QFETCH(bool, contain);
        QFETCH(QStringList, expanded);
        // An earlier visit left one open.
        {
            // Billing is missing from the expected lists, so an expansion that survived into the
            // next page would fail the rows. The block ends this page before the next one is made.
            auto earlier = openFaq(QStringLiteral("Billing"));
            QTRY_VERIFY(!earlier->loading());
            QCOMPARE(expandedTitles(*earlier), QStringList{"Billing"});
        }
        auto page = openFaq(title, contain);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(expandedTitles(*page), expanded);
        // Two pages were opened but the source was asked once, so the second page was served from
        // what the feeds already held.
        QCOMPARE(m_source.faqFetches.size(), 1);
    }

    void faqEntries()
    {
        auto page = openFaq();
        QTRY_VERIFY(!page->loading());
        const QVariantList categories = page->categories();
        QCOMPARE(categories.size(), 2);
        const QVariantList start = categories.at(0).toMap().value("items").toList();
        // This entry has no app content, so its answer falls back to the body.
        QCOMPARE(start.at(0).toMap().value("answer"), QVariant("<p>Press</p>"));
        // The app's own answer wins over the web one; links without a title make no button.
        const QVariantMap fails = start.at(1).toMap();
        QCOMPARE(fails.value("answer"), QVariant("<p>App answer</p>"));
        QCOMPARE(fails.value("links").toList().size(), 1);

        // The arguments are category index, entry index and the new state: 0, 1 is the second
        // entry under Start.
        page->setExpanded(0, 1, true);
        QCOMPARE(expandedTitles(*page), QStringList{"Connect fails"});
        page->setExpanded(0, 1, false);
        QVERIFY(expandedTitles(*page).isEmpty());

        page->openLink(QStringLiteral("https://help.test"));
        // value(0) gives an empty map when nothing was opened, so a failure shows up as a mismatch
        // and not as an out-of-range access.
        QCOMPARE(m_links.opened.value(0).value("event"), QVariant("launch_url_faq"));
    }

    void faqMoreButton_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("openable");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no link") << QString() << true << false;
        // A link is configured here, but the fake does not list it as openable, so having a link
        // is not enough to show the button.
        QTest::newRow("cannot open") << "weird:x" << false << false;
        QTest::newRow("opens") << "https://more.test" << true << true;
    }
    void faqMoreButton()
    {
        QFETCH(QString, link);
        QFETCH(bool, openable);
        QFETCH(bool, shown);
        if (!link.isEmpty())
            m_config.insert(QString::fromLatin1(kConfigFaqLink), link);
        if (openable)
            m_links.openable << link;
        auto page = openFaq();
        QTRY_VERIFY(!page->loading());
        // The end of the load is not enough for this check. Queued calls are run as well, since a
        // row expecting a hidden button could otherwise pass before the visibility was settled.
        QVERIFY(test::runQueuedCalls());
        QCOMPARE(page->moreVisible(), shown);
        // Called even when the button is hidden, to show that openMore() itself refuses and opens
        // nothing.
        page->openMore();
        QCOMPARE(m_links.opened.size(), shown ? 1 : 0);
        if (shown)
            QCOMPARE(m_links.opened.at(0),
                     (QVariantMap{{"link", link}, {"event", "launch_url_faq_more"}, {"extra", QVariantMap()}}));
    }

    void faqEmptyRefreshes()
    {
        m_source.faq.clear();
        auto page = openFaq();
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->empty());
        m_source.faq = {feedItem({{"title", "New"}})};
        page->refresh();
        QTRY_VERIFY(!page->loading());
        // An explicit refresh goes to the source again, unlike the second page in
        // faqExpandsByTitle(), which reused the earlier answer.
        QCOMPARE(m_source.faqFetches.size(), 2);
        QVERIFY(!page->empty());
    }

    // The sheet shows 30 down to 0 and closes on the tick after.
    void sheetCountsDownAndCloses()
    {
        auto page = openSites(true);
        QVERIFY(page->countdownRunning());
        QCOMPARE(page->countdown(), 30);
        QVERIFY(page->countdownText().contains(QLatin1String("30")));
        // The ticks are called by hand, so the test covers the half minute at once and knows the
        // exact count at each check.
        for (int i = 0; i < 30; ++i)
            page->tick();
        QCOMPARE(page->countdown(), 0);
        QCOMPARE(m_closed, 0);
        page->tick();
        QCOMPARE(m_closed, 1);
        QVERIFY(!page->countdownRunning());
        // A late tick after closing must not call the callback again, so the counter stays at 1.
        page->tick();
        QCOMPARE(m_closed, 1);
    }

    void stayOpenStopsAndRestarts()
    {
        auto page = openSites(true);
        // Ten ticks bring the countdown from 30 to 20, so the later check can tell a restart from
        // a resume.
        for (int i = 0; i < 10; ++i)
            page->tick();
        page->toggleStayOpen();
        QVERIFY(page->sitesStayOpen());
        QVERIFY(!page->countdownRunning());
        QVERIFY(m_settings.stayOpen);
        // Forty ticks would be more than enough to close a running sheet. None of them counts
        // while the sheet is kept open.
        for (int i = 0; i < 40; ++i)
            page->tick();
        QCOMPARE(m_closed, 0);
        page->toggleStayOpen();
        QVERIFY(page->countdownRunning());
        // Turning the option off starts over at 30 and does not continue from 20.
        QCOMPARE(page->countdown(), 30);
        QVERIFY(!m_settings.stayOpen);
        // Both presses are reported, and the second event carries the new value, false.
        QCOMPARE(m_settings.events.size(), 2);
        QCOMPARE(m_settings.events.at(1),
                 (QVariantMap{{"name", "sites_stay_open"}, {"parameters", QVariantMap{{"value", false}}}}));
    }

    void sheetKeptOpenBefore()
    {
        // The stored choice must be in place before the page is made, because the page decides at
        // its start whether to count down.
        m_settings.stayOpen = true;
        auto page = openSites(true);
        QVERIFY(!page->countdownRunning());
        QCOMPARE(page->hideLabel(), m_texts.translate(QStringLiteral("not_show_sites_again")));
    }

    void routeFormNeverCloses()
    {
        auto page = openSites(false);
        QVERIFY(!page->countdownRunning());
        // The stay-open option belongs to the sheet. In the route form the toggle leaves the state
        // unchanged.
        page->toggleStayOpen();
        QVERIFY(!page->sitesStayOpen());
        for (int i = 0; i < 40; ++i)
            page->tick();
        QCOMPARE(m_closed, 0);
        QCOMPARE(page->hideLabel(), m_texts.translate(QStringLiteral("not_show_sites_again_on_connect")));

        page->toggleShowSitesOnConnect();
        QVERIFY(!m_settings.showSites);
        QVERIFY(!page->showSitesOnConnect());
        // The first recorded event is this one, so the earlier toggleStayOpen() reported nothing
        // either.
        QCOMPARE(m_settings.events.value(0),
                 (QVariantMap{{"name", "show_sites_on_connect"}, {"parameters", QVariantMap{{"value", false}}}}));
    }

    void sitesByCategory()
    {
        // Site A is promoted and also has a category, so it appears under featured and under News.
        // Its links are one string parted by a bar, and B has none.
        m_source.sites = {feedItem({{"title", "A"}, {"promote", "on"}, {"field_category", "News"}, {"field_links", "https://a.test|https://b.test"}}),
                          feedItem({{"title", "B"}, {"field_category", "News"}})};
        auto page = openSites(false);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->categories(), (QStringList{"featured", "News"}));
        QVERIFY(page->featuredSelected());
        QCOMPARE(page->sites().size(), 1);
        // The built-in category is kept under the key "featured" and translated for display, while
        // categories from the feed are shown as they come.
        QCOMPARE(page->categoryLabels().value(0).toMap().value("label"),
                 QVariant(m_texts.translate(QStringLiteral("category_featured"))));
        QCOMPARE(page->categoryLabels().value(1).toMap().value("label"), QVariant("News"));

        page->selectCategory(QStringLiteral("News"));
        QVERIFY(!page->featuredSelected());
        QCOMPARE(page->sites().size(), 2);
        page->openSite(0);
        // Of the two links of site A the first one is opened, and the site's title goes along with
        // the event.
        QCOMPARE(m_links.opened.value(0),
                 (QVariantMap{{"link", "https://a.test"}, {"event", "launch_url_top_site"}, {"extra", QVariantMap{{"title", "A"}}}}));
        // A site without a link opens nothing.
        page->openSite(1);
        QCOMPARE(m_links.opened.size(), 1);
        // An unknown category gives an empty list and does not fall back to another category.
        page->selectCategory(QStringLiteral("Gone"));
        QVERIFY(page->sites().isEmpty());
    }

    void emptySitesRefresh()
    {
        auto page = openSites(false);
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->empty());
        page->refresh();
        QTRY_VERIFY(!page->loading());
        // One fetch came from opening the page and one from the refresh, so an empty answer does
        // not stop the page from asking again.
        QCOMPARE(m_source.siteFetches.size(), 2);
    }

    void cardColumns_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        // Widths of 100 and 290 both give 5 columns, so a narrow card does not drop below five.
        // The wide rows show the count growing with the width, up to 19 at 1000.
        QTest::newRow("narrow") << qreal(100) << 5;
        QTest::newRow("290 of a 420 window") << qreal(290) << 5;
        QTest::newRow("wide") << qreal(420) << 7;
        QTest::newRow("very wide") << qreal(1000) << 19;
    }
    void cardColumns()
    {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QCOMPARE(topSiteColumns(width), columns);
    }

    void barWidthAndAlignment()
    {
        QCOMPARE(topSitesBarMaxWidth(420), 105.0);
        // The width of 420 gives exactly a quarter, 105. A quarter of 200 would be 50, but the
        // result is 67, a third rounded up, so a narrow window grants the bar a larger share.
        QCOMPARE(topSitesBarMaxWidth(200), 67.0);
        QCOMPARE(topSitesCategoryAlignment(QStringLiteral("center")), int(Qt::AlignHCenter));
        // The capital letter is deliberate: the names are matched without regard to case.
        QCOMPARE(topSitesCategoryAlignment(QStringLiteral("Left")), int(Qt::AlignLeft));
        QCOMPARE(topSitesCategoryAlignment(QStringLiteral("justify")), int(Qt::AlignJustify));
        // A word that names no known alignment ends up on the right, the same result as for a
        // missing setting.
        QCOMPARE(topSitesCategoryAlignment(QStringLiteral("middle")), int(Qt::AlignRight));
        QCOMPARE(topSitesCategoryAlignment(QString()), int(Qt::AlignRight));
    }
};

// The test class is declared in this .cpp file, so its generated moc code has to be included below
// it. Without that include the Q_OBJECT parts would be undefined at link time.
VX_TEST_MAIN(TestWebPages)
#include "tst_web_pages.moc"
