// The configured menus load into whole lists (defaults on any fault, link checks before the list
// is assigned, no older load over a newer one) and the side menu and contact pages show them.
#include "support/menu_fakes.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "content/menu_model.h"
#include "screens/menu/menu_pages.h"

using namespace vx;
using vx::test::runTask;
using vx::test::runTaskFor;

namespace {

// An item without a route gives an empty string, so the result has as many entries as there are
// items and a gap shows in the comparison.
QStringList routesOf(const QVariantList &items)
{
    QStringList routes;
    for (const QVariant &item : items)
        routes << item.toMap().value("route").toString();
    return routes;
}

// A section that is not a list becomes an empty one here, so the number of sections is kept.
QList<QStringList> sectionRoutes(const QVariantList &sections)
{
    QList<QStringList> routes;
    for (const QVariant &section : sections)
        routes << routesOf(section.toList());
    return routes;
}

} // namespace

class TestMenuModel : public QObject
{
    Q_OBJECT

    test::FakeMenuSurroundings m_around;
    test::FakeMenuLinks m_links;

private Q_SLOTS:
    // Runs before each test function and each data row. The fakes are members and live through the
    // whole run, so links, checks or a latch left by one test would otherwise change the result of
    // the next.
    void init()
    {
        m_around = {};
        m_links.openable.clear();
        m_links.checked.clear();
        // A latch left in place would still govern the link checks of later tests.
        m_links.hold.reset();
    }

    void beforeAnyLoadTheDefaultsStand()
    {
        // Only the constructor runs here. The defaults must be in place at once, without a single
        // link check.
        MenuModel menus(m_around, m_links);
        QVERIFY(menus.appBarMenuItems().isEmpty());
        QCOMPARE(sectionRoutes(menus.sideMenuSections()),
                 (QList<QStringList>{{"account"}, {"store", "redeem"}, {"share", "refer"},
                                     {"contact", "topSites", "setting", "about"}}));
        // All ten contact entries are present because nothing has been checked yet; loading the
        // same defaults in the next test leaves five.
        QCOMPARE(menus.contactMenuItems().size(), 10);
        QVERIFY(m_links.checked.isEmpty());
    }

    void contactDefaultsDropLinksThatCannotOpen()
    {
        m_around.config.insert("contact_telegram", "https://t.example/group");
        // The check is made on the address that replaces the route, so it is the address and not
        // the word "telegram" that must be able to open.
        m_links.openable.insert("https://t.example/group");
        MenuModel menus(m_around, m_links);
        // No value means nothing is configured, which loads the default contact list and runs its
        // link checks.
        QVERIFY(runTask(menus.loadContactMenus(std::nullopt)));
        // The link routes without a link of their own stay their word and cannot open.
        QCOMPARE(routesOf(menus.contactMenuItems()),
                 (QStringList{"notice", "toursReset", "faq", "https://t.example/group", "backupDomain"}));
    }

    void configuredLists_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QStringList>("appBar");
        // The app bar's default is an empty list, so any fault in the configuration shows as no
        // items at all.
        QTest::newRow("not JSON") << "[{" << QStringList{};
        QTest::newRow("not a list") << "{\"route\": \"faq\"}" << QStringList{};
        // One bad element discards the whole list, including the valid item in front of it.
        QTest::newRow("an element not a map") << "[{\"route\": \"faq\"}, 3]" << QStringList{};
        QTest::newRow("kept in order") << "[{\"route\": \"setting\"}, {\"route\": \"faq\"}]" << QStringList{"setting", "faq"};
        // The first item is the menu itself and the second asks for a word that does not match.
        // Each is dropped alone, and the rest of the list stays.
        QTest::newRow("excluded dropped") << "[{\"route\": \"menu\"}, {\"route\": \"faq\", \"include\": \"vip\"}, {\"route\": \"faq\"}]"
                                          << QStringList{"faq"};
        QTest::newRow("link without glyph, opens") << "[{\"route\": \"https://ok.example/\"}]"
                                                   << QStringList{"https://ok.example/"};
        QTest::newRow("link without glyph, cannot open") << "[{\"route\": \"https://no.example/\"}]"
                                                         << QStringList{};
    }
    void configuredLists()
    {
        QFETCH(QString, configured);
        QFETCH(QStringList, appBar);
        m_links.openable.insert("https://ok.example/");
        MenuModel menus(m_around, m_links);
        QVERIFY(runTask(menus.loadAppBarMenus(configured)));
        QCOMPARE(routesOf(menus.appBarMenuItems()), appBar);
        // The rows with links give no icon, so this also shows that a link which opens has
        // received one by the time the list is assigned.
        for (const QVariant &item : menus.appBarMenuItems())
            QVERIFY(item.toMap().contains("icon"));
    }

    void aLinkThatOpensGetsTheLinkGlyph()
    {
        m_links.openable.insert("https://ok.example/");
        MenuModel menus(m_around, m_links);
        const auto item = runTaskFor(menus.prepareMenuItem({{"route", "https://ok.example/"}}));
        QVERIFY(item);
        QCOMPARE(item->value("icon").toInt(), kLinkGlyph);
        QCOMPARE(item->value("valid_route").toBool(), true);
        // A route with a glyph of its own is not checked.
        QVERIFY(runTaskFor(menus.prepareMenuItem({{"route", "faq"}})));
        // The list still holds one address after two calls, so the second item caused no check.
        QCOMPARE(m_links.checked, QStringList{"https://ok.example/"});
    }

    void sideSections_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QList<QStringList>>("sections");
        QTest::newRow("empty sections dropped") << "[[], [{\"route\": \"faq\"}]]" << QList<QStringList>{{"faq"}};
        // A section of the wrong type is treated as empty and then dropped, while the good section
        // after it is kept.
        QTest::newRow("non-list element is an empty section") << "[3, [{\"route\": \"about\"}]]"
                                                               << QList<QStringList>{{"about"}};
        // The side menu keeps such entries, unlike the app bar, which drops them. They are shown
        // disabled instead.
        QTest::newRow("links that cannot open stay") << "[[{\"route\": \"https://no.example/\", \"icon\": \"faq\"}, {\"route\": \"telegram\"}]]"
                                                     << QList<QStringList>{{"https://no.example/", "telegram"}};
        // A bad item inside a section is worse than a bad section: it discards the configured menu
        // as a whole and the defaults return, though the item before it was valid.
        QTest::newRow("an item not a map: defaults") << "[[{\"route\": \"faq\"}, \"x\"]]"
                                                     << QList<QStringList>{{"account"}, {"store", "redeem"},
                                                                           {"share", "refer"},
                                                                           {"contact", "topSites", "setting", "about"}};
        QTest::newRow("not JSON: defaults") << "[[" << QList<QStringList>{{"account"}, {"store", "redeem"},
                                                                           {"share", "refer"},
                                                                           {"contact", "topSites", "setting", "about"}};
    }
    void sideSections()
    {
        QFETCH(QString, configured);
        QFETCH(QList<QStringList>, sections);
        MenuModel menus(m_around, m_links);
        QVERIFY(runTask(menus.loadMenuRegions(configured)));
        QCOMPARE(sectionRoutes(menus.sideMenuSections()), sections);
    }

    void reviewModeLeavesRedeemOut()
    {
        m_around.review = true;
        MenuModel menus(m_around, m_links);
        // No load is run, so this looks at the defaults themselves. value(1) gives an empty list
        // if the section is missing, which fails the comparison without reading out of range.
        QCOMPARE(sectionRoutes(menus.sideMenuSections()).value(1), QStringList{"store"});
    }

    void anOlderLoadNeverOverwritesANewerOne()
    {
        // With a latch set, a link check does not finish until the latch is opened, so the test
        // decides which load ends first.
        m_links.hold = std::make_shared<Latch>();
        MenuModel menus(m_around, m_links);
        // The first load waits on its link check; the second needs none and ends first.
        bool firstDone = false;
        // The pointers are passed as parameters, not captured. A coroutine copies its parameters
        // into its own frame, but captures stay in the lambda object, which is gone after this
        // statement while the coroutine is still waiting.
        startDetached([](MenuModel *model, bool *done) -> QCoro::Task<> {
            std::optional<QString> slow = QStringLiteral("[{\"route\": \"https://slow.example/\"}]");
            QCoro::Task<> load = model->loadAppBarMenus(std::move(slow));
            co_await std::move(load);
            *done = true;
        }(&menus, &firstDone));
        // This item has a glyph of its own and needs no link check, so the load finishes while the
        // first is still held.
        QVERIFY(runTask(menus.loadAppBarMenus(QStringLiteral("[{\"route\": \"faq\"}]"))));
        QCOMPARE(routesOf(menus.appBarMenuItems()), QStringList{"faq"});
        // The slow link is made to open, so the older load ends with a real item to show.
        // Otherwise an empty result could hide whether the older load was really ignored.
        m_links.openable.insert("https://slow.example/");
        m_links.hold->open();
        // The first load must have ended before the list is compared, or the test would pass
        // merely because it had not got that far. Waiting also keeps the coroutine from outliving
        // the model it points to.
        QTRY_VERIFY(firstDone);
        QCOMPARE(routesOf(menus.appBarMenuItems()), QStringList{"faq"});
    }

    void buildReadsTheThreeKeys()
    {
        m_around.config.insert("home_appbar_action_menus", "[{\"route\": \"share\"}]");
        m_around.config.insert("menu_regions", "[[{\"route\": \"faq\"}]]");
        m_around.config.insert("contact_menus", "[{\"route\": \"notice\"}]");
        MenuModel menus(m_around, m_links);
        // The call gives back nothing to wait for, so the checks below repeat until the lists
        // arrive.
        menus.buildHomeMenus();
        QTRY_COMPARE(routesOf(menus.appBarMenuItems()), QStringList{"share"});
        QTRY_COMPARE(sectionRoutes(menus.sideMenuSections()), QList<QStringList>{{"faq"}});
        QTRY_COMPARE(routesOf(menus.contactMenuItems()), QStringList{"notice"});
    }

    void sideMenuSignsInOrOut()
    {
        MenuModel menus(m_around, m_links);
        test::FakeMenuRoles roles;
        SideMenuState state(menus, roles, roles, m_around);
        state.start();
        // The spy is created after start, so only changes from here on are counted.
        QSignalSpy changed(&state, &SideMenuState::changed);
        QCOMPARE(state.signWord(), QStringLiteral("login"));
        roles.setValid(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(state.signWord(), QStringLiteral("logout"));
        QCOMPARE(state.signIcon(), 0xEAAC);
        QCOMPARE(state.signTitle(), QStringLiteral("logout"));
        state.openSignEntry();
        // Section 1 of the defaults is "store" and "redeem", so entry 1 in it is "redeem".
        state.openEntry(1, 1);
        QCOMPARE(roles.dispatched, (QStringList{"logout replace", "redeem replace"}));
        state.dispose();
        // After dispose a change of sign-in must no longer reach the state, so the count stays at
        // 1.
        roles.setValid(false);
        QCOMPARE(changed.count(), 1);
    }

    // The contact page asks for its guided tour when it starts, once: a second start, a sign-in or
    // a new contact list asks nothing more. The side menu has no tour.
    void contactPageAsksForItsTourOnce()
    {
        MenuModel menus(m_around, m_links);
        test::FakeMenuRoles roles;
        SideMenuState side(menus, roles, roles, m_around);
        side.start();
        ContactPageState contact(menus, roles, roles, m_around);
        // Starting the side menu and merely creating the contact page must both leave the list
        // empty; the request belongs to the contact page's start.
        QVERIFY(roles.tours.isEmpty());
        contact.start();
        QCOMPARE(roles.tours, QStringList{"contact"});
        contact.start();
        roles.setValid(true);
        QVERIFY(runTask(menus.loadContactMenus(QStringLiteral("[{\"route\": \"faq\"}]"))));
        QCOMPARE(roles.tours, QStringList{"contact"});
    }

    // Entries whose link cannot open, or whose page this client lacks, show disabled and open
    // nothing.
    void disabledEntriesOpenNothing()
    {
        MenuModel menus(m_around, m_links);
        // The three entries are the three cases: a contact word with no address to open, a page
        // declared missing below, and an ordinary page.
        QVERIFY(runTask(menus.loadMenuRegions(QStringLiteral("[[{\"route\": \"telegram\"}, {\"route\": \"about\"}, {\"route\": \"faq\"}]]"))));
        QVERIFY(runTask(menus.loadContactMenus(QStringLiteral("[{\"route\": \"faq\"}, {\"route\": \"about\"}]"))));
        test::FakeMenuRoles roles;
        roles.missingPages.insert("about");
        SideMenuState side(menus, roles, roles, m_around);
        ContactPageState contact(menus, roles, roles, m_around);
        QVariantList enabled;
        for (const QVariant &item : side.sections().value(0).toList())
            enabled << item.toMap().value("enabled");
        QCOMPARE(enabled, (QVariantList{false, false, true}));
        QCOMPARE(contact.items().value(1).toMap().value("enabled"), QVariant(false));
        side.openEntry(0, 0);
        side.openEntry(0, 1);
        // There is no section 5. An index out of range does nothing, as with item 2 of the two
        // contact items further down.
        side.openEntry(5, 0);
        side.openEntry(0, 2);
        contact.openItem(1);
        contact.openItem(2);
        contact.openItem(0);
        // Of the seven calls only two get through. The side menu replaces the current page, while
        // the contact page opens the new one without replacing.
        QCOMPARE(roles.dispatched, (QStringList{"faq replace", "faq"}));
    }

    void pageSizesFromConfiguration_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<qreal>("fontScale");
        QTest::addColumn<QString>("width");
        QTest::addColumn<qreal>("tileWidth");
        QTest::newRow("set") << "1.5" << 1.5 << "90" << 90.0;
        // Negative values are raised to 0, for the font scale as well as for the tile width.
        QTest::newRow("negative") << "-2" << 0.0 << "-5" << 0.0;
        // Text that is not a number gives the default, 1.0 for the scale and 120 for the width,
        // and not 0.
        QTest::newRow("not numbers") << "big" << 1.0 << "wide" << 120.0;
    }
    void pageSizesFromConfiguration()
    {
        QFETCH(QString, scale);
        QFETCH(qreal, fontScale);
        QFETCH(QString, width);
        QFETCH(qreal, tileWidth);
        m_around.config.insert("menu_font_scale", scale);
        m_around.config.insert("contact_menu_width", width);
        m_around.config.insert("contact_menu_vertical_padding", "-4");
        MenuModel menus(m_around, m_links);
        test::FakeMenuRoles roles;
        SideMenuState side(menus, roles, roles, m_around);
        ContactPageState contact(menus, roles, roles, m_around);
        QCOMPARE(side.fontScale(), fontScale);
        // No margin is configured here, so this is the default value.
        QCOMPARE(side.sectionMargin(), 16.0);
        QCOMPARE(contact.tileWidth(), tileWidth);
        // The spacing may be negative: -4 is passed on as it is and not raised to 0 as the tile
        // width is.
        QCOMPARE(contact.runSpacing(), -4.0);
    }
};

VX_TEST_MAIN(TestMenuModel)
#include "tst_menu_model.moc"
