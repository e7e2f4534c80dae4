/*
 * Checks which tabs, texts, selections and node tests the nodes page, the region list and the
 * region panel produce for a given user, country and node list. A test first writes its facts into
 * the fakes, then builds one state object on top of them and compares what it shows or what the
 * fakes recorded. Later changes are made in a fake and announced by emitting its changed() signal.
 * Latches hold a refresh or a node test open so that the state in between can be seen. Most fakes
 * are new for each test, so state objects must stay local to it.
 */
#include "support/node_page_fakes.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "screens/nodes/node_page_services.h"
#include "screens/nodes/nodes_page_state.h"
#include "screens/shared/region_panel_state.h"
#include "screens/nodes/region_select_page_state.h"

using namespace vx;
using namespace vx::test;

// The nodes page, a region list and the region panel, driven without a window.
class TestNodesPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void tabsByUser_data();
    void tabsByUser();
    void initialTab_data();
    void initialTab();
    void countryButton_data();
    void countryButton();
    void opensWithConfigThenNodesThenTour();
    void countryChangeReloadsNodes();
    void noticeBarOpensItsLink();
    void countryDialogLeadsToSettings_data();
    void countryDialogLeadsToSettings();

    void tapTestsRegionOrNode();

    void firstPickForNewUser_data();
    void firstPickForNewUser();
    void firstPickWaitsForRegions();
    void signupSelectionDroppedAfterFrame_data();
    void signupSelectionDroppedAfterFrame();
    void panelOpensNodesPage_data();
    void panelOpensNodesPage();
    void panelShowsTypeBadge_data();
    void panelShowsTypeBadge();

private:
    // One host object fills four of the roles, so its records show everything the page asked of
    // its surroundings. The fakes are passed on as they are, so what a test changes in them after
    // building the page is still seen.
    NodesPageState::Collaborators pageParts()
    {
        return {*m_nodes, *m_account, *m_locale, *m_host, *m_host, *m_host, *m_host};
    }
    // The list and the panel take the same fakes in the same order. The node catalogue fills two
    // roles, and the tester records the node tests they start.
    RegionSelectPageState::Collaborators listParts()
    {
        return {*m_nodes, *m_nodes, *m_tester, m_flags, *m_account, *m_locale, *m_host, *m_host};
    }
    RegionPanelState::Collaborators panelParts()
    {
        return {*m_nodes, *m_nodes, *m_tester, m_flags, *m_account, *m_locale, *m_host, *m_host};
    }

    // init() creates these anew, so the helpers above may be called only after it has run.
    std::unique_ptr<FakeCatalog> m_nodes;
    std::unique_ptr<FakeTester> m_tester;
    // Unlike the other fakes this one is a plain member that init() leaves alone, so a change made
    // to it would reach the following tests.
    FakeFlags m_flags;
    std::unique_ptr<FakeNodesAccount> m_account;
    std::unique_ptr<FakeNodesLocale> m_locale;
    std::unique_ptr<FakeNodesHost> m_host;
};

void TestNodesPages::init()
{
    m_nodes = std::make_unique<FakeCatalog>();
    m_tester = std::make_unique<FakeTester>();
    m_account = std::make_unique<FakeNodesAccount>();
    m_locale = std::make_unique<FakeNodesLocale>();
    m_host = std::make_unique<FakeNodesHost>();
    // The text keys run one step ahead of the node types: the type "regular" is labelled with
    // node_vip, "VIP", and the type "vip" with node_svip, "SVIP".
    m_locale->texts = {{"node_free", "Free"}, {"node_vip", "VIP"}, {"node_svip", "SVIP"},
                       {"node_admin_free", "Admin free"}, {"node_free_signup", "Sign-up"}};
}

void TestNodesPages::tabsByUser_data()
{
    QTest::addColumn<bool>("newUser");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("signupNodes"); // "", "enabled" or "disabled"
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QStringList>("labels");

    const QStringList paid{"regular", "vip"};
    // Sign-up nodes exist here, but the user is not new, so the first tab stays "free".
    QTest::newRow("regular user") << false << false << "enabled" << QStringList{"free", "regular", "vip"}
                                  << QStringList{"Free", "VIP", "SVIP"};
    QTest::newRow("new user without sign-up nodes")
        << true << false << "" << QStringList{"free", "regular", "vip"} << QStringList{"Free", "VIP", "SVIP"};
    // For a new user the sign-up tab takes the place of "free" instead of being added, so there
    // are still three tabs.
    QTest::newRow("new user with sign-up nodes") << true << false << "enabled"
                                                 << QStringList{"free_signup", "regular", "vip"}
                                                 << QStringList{"Sign-up", "VIP", "SVIP"};
    // A disabled node does not count for an ordinary user, so the first tab falls back to "free".
    QTest::newRow("new user, only disabled sign-up nodes")
        << true << false << "disabled" << QStringList{"free", "regular", "vip"} << QStringList{"Free", "VIP", "SVIP"};
    // An administrator sees disabled nodes too, which is enough for the sign-up tab. The free kind
    // that is not in first place follows as a fourth tab, labelled "Admin free".
    QTest::newRow("new administrator, disabled sign-up nodes")
        << true << true << "disabled" << QStringList{"free_signup", "regular", "vip", "free"}
        << QStringList{"Sign-up", "VIP", "SVIP", "Admin free"};
    // Here the two kinds change places. As the fourth tab, "free_signup" gets the label "Admin
    // free" and not "Sign-up".
    QTest::newRow("administrator without the sign-up tab")
        << false << true << "enabled" << QStringList{"free", "regular", "vip", "free_signup"}
        << QStringList{"Free", "VIP", "SVIP", "Admin free"};
}

// Types and labels are compared as whole lists, so the order of the tabs is checked as well. The
// page is not started: tabs() works from the catalogue and the account alone.
void TestNodesPages::tabsByUser()
{
    QFETCH(bool, newUser);
    QFETCH(bool, admin);
    QFETCH(QString, signupNodes);
    QFETCH(QStringList, types);
    QFETCH(QStringList, labels);

    m_account->newUser = newUser;
    m_account->admin = admin;
    // One enabled free node is present in every row, so the rows differ only in the user and the
    // sign-up node.
    m_nodes->add(makeNode("f1", "us_1", "free"));
    if (!signupNodes.isEmpty())
        m_nodes->add(makeNode("s1", "jp_1", "free_signup", signupNodes == QLatin1String("disabled")));

    NodesPageState page(pageParts());
    QStringList gotTypes;
    QStringList gotLabels;
    for (const QVariant &tab : page.tabs()) {
        gotTypes.append(tab.toMap().value("type").toString());
        gotLabels.append(tab.toMap().value("label").toString());
    }
    QCOMPARE(gotTypes, types);
    QCOMPARE(gotLabels, labels);
}

// The numbers are positions in the tab order free, regular, vip. An empty type opens the first
// tab.
void TestNodesPages::initialTab_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("tab");
    QTest::newRow("vip") << "vip" << 2;
    QTest::newRow("regular") << "regular" << 1;
    QTest::newRow("free") << "free" << 0;
    QTest::newRow("none") << "" << 0;
}

void TestNodesPages::initialTab()
{
    QFETCH(QString, type);
    QFETCH(int, tab);
    NodesPageState page(pageParts());
    page.setType(type);
    QCOMPARE(page.initialTab(), tab);
}

void TestNodesPages::countryButton_data()
{
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("country");
    QTest::addColumn<bool>("visible");

    QTest::newRow("all in lower case") << "all" << "de" << false;
    // The setting is a list separated by "|" and compared without regard to case, so "us|cn" hides
    // the button for "CN".
    QTest::newRow("listed country, any case") << "us|cn" << "CN" << false;
    QTest::newRow("listed country, lower case") << "US|CN" << "us" << false;
    QTest::newRow("country not listed") << "us|cn" << "de" << true;
    // Without a country there is nothing to show, so the button stays hidden although the setting
    // excludes none.
    QTest::newRow("empty setting, no country yet") << "" << "" << false;
    QTest::newRow("empty setting, country set") << "" << "de" << true;
}

void TestNodesPages::countryButton()
{
    QFETCH(QString, hidden);
    QFETCH(QString, country);
    QFETCH(bool, visible);
    m_host->config.insert(kConfigCountryIconHidden, hidden);
    m_locale->country = country;
    NodesPageState page(pageParts());
    QCOMPARE(page.countryButtonVisible(), visible);
}

// Opening runs in a fixed order: the configuration, then the nodes, and the tour only when the
// nodes have arrived.
void TestNodesPages::opensWithConfigThenNodesThenTour()
{
    QStringList journal;
    // Host and catalogue write into the same list, which makes the order between them visible.
    // Both keep a pointer to this local list until init() replaces them.
    m_host->journal = &journal;
    m_nodes->journal = &journal;
    // The closed latch keeps the refresh unfinished. "nodes" is logged when the refresh begins, so
    // the journal stops there with the page still loading.
    m_nodes->refreshGate = std::make_shared<Latch>();

    NodesPageState page(pageParts());
    page.start();
    QTRY_COMPARE(journal, (QStringList{"config", "nodes"}));
    QVERIFY(page.loading());
    m_nodes->refreshGate->open();
    QTRY_COMPARE(journal, (QStringList{"config", "nodes", "tour"}));
    QCOMPARE(m_host->tours, QStringList{"nodes"});
    QVERIFY(!page.loading());
}

void TestNodesPages::countryChangeReloadsNodes()
{
    m_locale->country = "de";
    NodesPageState page(pageParts());
    page.start();
    // The tour is the last step of opening. Waiting for it makes sure the opening refresh is
    // counted before the number is taken as the base.
    QTRY_COMPARE(m_host->tours.size(), 1);
    const int opened = m_nodes->refreshes; // the opening refresh

    Q_EMIT m_locale->changes.changed(); // a language change: same country
    QCOMPARE(m_nodes->refreshes, opened);
    // The signal alone is not enough to reload: the page compares the country with the one it
    // knew, and "de" to "fr" is a real change.
    m_locale->country = "fr";
    Q_EMIT m_locale->changes.changed();
    QTRY_COMPARE(m_nodes->refreshes, opened + 1);

    // After dispose() the page must no longer react, even to a new country.
    page.dispose();
    m_locale->country = "it";
    Q_EMIT m_locale->changes.changed();
    QCOMPARE(m_nodes->refreshes, opened + 1);
}

void TestNodesPages::noticeBarOpensItsLink()
{
    NodesPageState page(pageParts());
    QCOMPARE(page.noticeText(), QString());
    m_host->config.insert(kConfigNodesNoticeBar, "Read this");
    m_host->config.insert(kConfigNodesNoticeBarLink, "https://example.test/n");
    // The page was built before the notice was configured, so the text has to be read from the
    // configuration at each call and not stored at construction.
    QCOMPARE(page.noticeText(), QStringLiteral("Read this"));
    page.openNoticeLink();
    QCOMPARE(m_host->openedLinks,
             (QList<QPair<QString, QString>>{{"https://example.test/n", "launch_url_nodes_notice_bar"}}));
}

void TestNodesPages::countryDialogLeadsToSettings_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("body");

    // Both placeholders are filled in. The ampersand of the translated text is escaped but the
    // bold markup around the country is not, so the escaping must apply to the text and not to the
    // inserted markup.
    QTest::newRow("country set, settings chosen") << "de" << true << "In <b>Land de</b> &amp; <b>Land de</b>.";
    // Without a country a different text is used, and the country name is made from an empty code.
    QTest::newRow("no country, cancelled") << "" << false << "Nothing near <b>Land </b>";
}

void TestNodesPages::countryDialogLeadsToSettings()
{
    QFETCH(QString, country);
    QFETCH(bool, answer);
    QFETCH(QString, body);
    m_locale->country = country;
    m_locale->texts.insert("country_location_msg", "In {{country}} & {{country}}.");
    m_locale->texts.insert("country_location_empty_msg", "Nothing near {{country}}");
    m_host->dialogAnswer = answer;

    NodesPageState page(pageParts());
    page.showCountryDialog();
    QTRY_COMPARE(m_host->dialogBodies, QStringList{body});
    // Waiting makes sense only if an action is expected. In the cancelled row the count below must
    // simply be zero.
    if (answer)
        QTRY_COMPARE(m_host->actions.size(), 1);
    QCOMPARE(m_host->actions.size(), answer ? 1 : 0);
    if (answer)
        QCOMPARE(m_host->actions.first().first, QStringLiteral("country"));
}

void TestNodesPages::tapTestsRegionOrNode()
{
    // Being an administrator adds the divider and a second tile for each region, through which
    // disabled nodes can be reached.
    m_account->admin = true;
    m_nodes->add(makeNode("a", "us_1"));
    m_nodes->add(makeNode("b", "us_1"));
    // The last argument makes this node disabled, so it belongs to the administrator's tile only.
    m_nodes->add(makeNode("c", "us_1", "free", true));

    RegionSelectPageState list(listParts());
    list.setType("free");
    list.start();
    // region us_1, divider, admin tile us_1 (collapsed)
    RegionListModel *model = list.model();
    QCOMPARE(model->rowCount(), 3);
    // Tapping a region tests its enabled nodes together, here a and b. The disabled c is left out.
    list.tap(0);
    // Opening the administrator's tile adds a row for each of its three nodes: 3 + 3 = 6, with a,
    // b and c at rows 3, 4 and 5.
    model->toggle(2);
    QCOMPARE(model->rowCount(), 6);
    list.tap(5); // the disabled node c alone
    list.tap(1); // the divider does nothing

    // Three taps give two tests, because the divider starts none.
    QCOMPARE(m_tester->calls.size(), 2);
    QCOMPARE(m_tester->calls[0].nodeIds, (QStringList{"a", "b"}));
    QCOMPARE(m_tester->calls[1].nodeIds, QStringList{"c"});
    // A tap is the user's own choice, so its test is not silent, in contrast to the panel's
    // automatic first pick.
    QVERIFY(!m_tester->calls[0].silent);
    QCOMPARE(m_host->events.size(), 2);
    QCOMPARE(m_host->events[1].first, QStringLiteral("node_select"));
    QCOMPARE(m_host->events[1].second, (QVariantMap{{"type", "free"}, {"region", "us_1"}}));

    // A new node list rebuilds the tiles, keeping what was opened.
    m_nodes->add(makeNode("d", "de_1"));
    Q_EMIT m_nodes->changes.changed();
    // Two regions, the divider, two administrator tiles and the three rows still open under us_1:
    // 2 + 1 + 2 + 3 = 8. Had the open tile been forgotten, there would be 5.
    QCOMPARE(model->rowCount(), 8);
}

void TestNodesPages::firstPickForNewUser_data()
{
    QTest::addColumn<bool>("signupNodes");
    QTest::addColumn<bool>("orderEnabled");
    QTest::addColumn<QString>("pickedType");
    QTest::addColumn<QString>("pickedRegion");

    QTest::newRow("sign-up region first") << true << true << "free_signup" << "jp_1";
    // us_2 is added first and us_1 has a weight. That us_2 is picked shows that the order of the
    // list decides.
    QTest::newRow("free region without sign-up nodes") << false << true << "free" << "us_2";
    // Even with sign-up nodes at hand, a new user gets no automatic pick while the account has no
    // order enabled.
    QTest::newRow("no order in force: no pick") << true << false << "" << "";
}

void TestNodesPages::firstPickForNewUser()
{
    QFETCH(bool, signupNodes);
    QFETCH(bool, orderEnabled);
    QFETCH(QString, pickedType);
    QFETCH(QString, pickedRegion);

    m_account->newUser = true;
    m_account->orderEnabled = orderEnabled;
    m_nodes->weights = {{"us_1", 1}}; // list order, not weight order, decides
    m_nodes->add(makeNode("a", "us_2"));
    m_nodes->add(makeNode("b", "us_1"));
    if (signupNodes)
        m_nodes->add(makeNode("s", "jp_1", "free_signup"));
    // The closed latch keeps the node test running, so the busy state and the "Choosing" text can
    // be checked.
    m_tester->gate = std::make_shared<Latch>();
    m_locale->texts.insert("region_select", "Choosing");
    m_locale->texts.insert("not_selected", "None");

    RegionPanelState panel(panelParts());
    panel.start();
    // No test was started, so there is nothing to release or wait for, and the remaining checks do
    // not apply.
    if (pickedType.isEmpty()) {
        QVERIFY(m_tester->calls.isEmpty());
        QCOMPARE(panel.placeholderText(), QStringLiteral("None"));
        return;
    }
    // There is no waiting here: the pick must already have been handed to the tester when start()
    // returns.
    QCOMPARE(m_tester->calls.size(), 1);
    QCOMPARE(m_tester->calls[0].type, pickedType);
    QCOMPARE(m_tester->calls[0].region, pickedRegion);
    QVERIFY(m_tester->calls[0].silent);
    QVERIFY(panel.busy());
    QCOMPARE(panel.placeholderText(), QStringLiteral("Choosing"));

    // Once per panel, even when the pick found nothing.
    m_tester->gate->open();
    QTRY_COMPARE(panel.firstPick(), RegionPanelState::FirstPick::Done);
    QVERIFY(!panel.busy());
    // A changed node list is what could start another pick. Since the first is done, the number of
    // tests stays at one.
    Q_EMIT m_nodes->changes.changed();
    QCOMPARE(m_tester->calls.size(), 1);
}

void TestNodesPages::firstPickWaitsForRegions()
{
    m_account->newUser = true;
    m_account->orderEnabled = true;
    RegionPanelState panel(panelParts());
    panel.start();
    // An empty list does not use up the one pick. The panel stays free and picks when the first
    // region is announced.
    QVERIFY(!panel.busy());
    QVERIFY(m_tester->calls.isEmpty());

    m_nodes->add(makeNode("a", "us_1"));
    Q_EMIT m_nodes->changes.changed();
    QCOMPARE(m_tester->calls.size(), 1);
}

void TestNodesPages::signupSelectionDroppedAfterFrame_data()
{
    QTest::addColumn<bool>("newUser");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("dropped");

    // Only this row meets all the conditions for dropping: a sign-up selection, a user who is no
    // longer new, and no administrator. Each other row changes one of them.
    QTest::newRow("no longer new") << false << false << "free_signup" << true;
    QTest::newRow("administrator keeps it") << false << true << "free_signup" << false;
    QTest::newRow("still new") << true << false << "free_signup" << false;
    QTest::newRow("other type") << false << false << "free" << false;
}

void TestNodesPages::signupSelectionDroppedAfterFrame()
{
    QFETCH(bool, newUser);
    QFETCH(bool, admin);
    QFETCH(QString, type);
    QFETCH(bool, dropped);

    m_account->newUser = newUser;
    m_account->admin = admin;
    m_nodes->add(makeNode("s", "jp_1", type));
    // The selected node is taken from the catalogue's own enabled list, so the selection refers to
    // a node that is really there.
    m_nodes->chosen = NodeSelection{type, "jp_1", m_nodes->enabled.value(type).nodes("jp_1").first()};

    RegionPanelState panel(panelParts());
    panel.start();
    // start() only schedules the clearing. Right after it the selection must still be in place, in
    // the row that drops it as well.
    QCOMPARE(m_nodes->clears, 0); // not while building
    QVERIFY(panel.hasRegion());
    if (dropped) {
        QTRY_COMPARE(m_nodes->clears, 1);
        QVERIFY(!panel.hasRegion());
    } else {
        // The clearing would come from a zero-delay timer started while building.
        QVERIFY(vx::test::runQueuedCalls());
        QCOMPARE(m_nodes->clears, 0);
    }
}

void TestNodesPages::panelOpensNodesPage_data()
{
    QTest::addColumn<QString>("selectionType");
    QTest::addColumn<bool>("hasUser");
    QTest::addColumn<QVariantMap>("params");

    // The user's plan is "regular" in this row too, so "vip" shows that the selection goes before
    // the plan.
    QTest::newRow("selection's type") << "vip" << true << QVariantMap{{"type", "vip"}};
    QTest::newRow("plan type without a selection") << "" << true << QVariantMap{{"type", "regular"}};
    // With neither a selection nor a plan, the page is opened without a type parameter, not with
    // an empty one.
    QTest::newRow("no record, no selection") << "" << false << QVariantMap{};
}

void TestNodesPages::panelOpensNodesPage()
{
    QFETCH(QString, selectionType);
    QFETCH(bool, hasUser);
    QFETCH(QVariantMap, params);

    m_account->user = hasUser;
    m_account->plan = hasUser ? std::optional<QString>("regular") : std::nullopt;
    if (!selectionType.isEmpty())
        m_nodes->chosen = NodeSelection{selectionType, "us_1", makeNode("a", "us_1", selectionType)};
    RegionPanelState panel(panelParts());
    panel.open();
    QCOMPARE(m_host->actions.size(), 1);
    QCOMPARE(m_host->actions[0].first, QStringLiteral("nodes"));
    QCOMPARE(m_host->actions[0].second, params);
}

void TestNodesPages::panelShowsTypeBadge_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("label");

    QTest::newRow("vip") << "vip" << "vip" << "SVIP";
    QTest::newRow("regular") << "regular" << "regular" << "VIP";
    // The badge and the label both treat a sign-up selection as free, so the panel never says
    // "Sign-up" here.
    QTest::newRow("sign-up shows free") << "free_signup" << "free" << "Free";
    QTest::newRow("free") << "free" << "free" << "Free";
}

void TestNodesPages::panelShowsTypeBadge()
{
    QFETCH(QString, type);
    QFETCH(QString, badge);
    QFETCH(QString, label);
    m_account->newUser = true; // keeps a sign-up selection
    // The region us_1 is shown under its country: the part "us" leads to the name "United States"
    // and also to the flag file us.png.
    m_nodes->names.insert("en", QJsonObject{{"us", "United States"}});
    m_nodes->chosen = NodeSelection{type, "us_1", makeNode("a", "us_1", type)};
    RegionPanelState panel(panelParts());
    QVERIFY(panel.hasRegion());
    QCOMPARE(panel.regionTitle(), QStringLiteral("United States"));
    QCOMPARE(panel.badgeKind(), badge);
    QCOMPARE(panel.typeLabel(), label);
    QCOMPARE(panel.flagUrl(), QStringLiteral("file:///flags/us.png"));
}

VX_TEST_MAIN(TestNodesPages)
#include "tst_nodes_pages.moc"
