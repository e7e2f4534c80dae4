/*
 * Runs a real TourFeed against fakes for its backend source, host, language, viewer, pictures and
 * clock, plus a preference store that starts empty. A case fills the fake source by language, runs
 * a load to its end, and then asks the feed for the tours of a page, the merged page tour or the
 * seen marks. Audience and seen marks are applied when a page is asked for, so a case may change
 * the viewer or the stored marks after loading and still see the effect. Item parsing and audience
 * matching are also checked directly, without a load.
 */
#include "support/config_map.h"
// The guided-tour feed: which items a build keeps, who sees a tour, how a page's tours merge,
// the seen marks, and loads that fail or cross a language switch.
#include "support/fake_startup_work.h"
#include "support/fixed_language.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/tour_fakes.h"

#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "content/tour_feed.h"
#include "core/app_statics.h"
#include "core/storage_keys.h"

#include <QJsonArray>
#include <QtTest>

using namespace vx;
using namespace vx::test;

namespace {

// One feed with everything it depends on. The order of the members matters: they are built as
// declared, and the feed's initialiser dereferences prefs and passes the other members, so feed
// has to stay last. The clock lambda captures this, so a copied or moved rig would leave its feed
// reading the old object's time.
struct FeedRig
{
    FeedRig()
    {
        // This body runs once all members exist, so the feed is built first and the host is chosen
        // before any load starts.
        hosts.setChosenHost(QStringLiteral("https://api.example"), true);
    }

    // Whether a load loaded a feed.
    bool load() { return runTaskFor(feed.loadTours()).value_or(false); }

    FakeTourSource source;
    HostState hosts;
    FixedLanguage language;
    FakeTourViewer viewer;
    FakeTourPictures pictures;
    std::shared_ptr<PreferenceStore> prefs = emptyPreferences();
    // The feed reads this field anew through the lambda below, so a case moves the feed's time by
    // assigning to it.
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    test::ConfigMap config;
    TourFeed feed{TourFeed::Collaborators{source, hosts, language, viewer, pictures, *prefs, [this] { return now; },
                                          config}};
};

// Keeps the order of the tours, so comparisons with a list of nids check the order as well as the
// contents.
QStringList nidsOf(const QList<QVariantMap> &tours)
{
    QStringList nids;
    for (const QVariantMap &tour : tours)
        nids << tour.value(QStringLiteral("nid")).toString();
    return nids;
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row. Each case
// makes its own FeedRig, so fakes and preferences are not carried over.
class TestTourFeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and again before every data row, so
    // process-wide state left by one row does not reach the next.
    void init()
    {
        resetAppStatics();
    }

    // Each row lays its extra fields over an item that is kept as it stands, which the plain row
    // proves. A row that expects false therefore fails on the one field it sets.
    void keepsItemsForThisBuild_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<bool>("kept");
        const QString word = appWord();
        QTest::newRow("plain") << QJsonObject{} << true;
        QTest::newRow("empty apps") << QJsonObject{{"field_apps", ""}} << true;
        // Splitting this leaves no names at all, which means no restriction, not a list that
        // matches no app.
        QTest::newRow("only separators") << QJsonObject{{"field_apps", "||"}} << true;
        QTest::newRow("another app") << QJsonObject{{"field_apps", "otherapp"}} << false;
        // One matching name among several is enough, and case is ignored.
        QTest::newRow("this app in capitals") << QJsonObject{{"field_apps", "otherapp|" + word.toUpper()}} << true;
        // The exclusion list works the other way round: one match drops the item, again whatever
        // its case.
        QTest::newRow("excluded channel") << QJsonObject{{"field_exclude_channels", "x|" + channel().toUpper()}} << false;
        QTest::newRow("other channel excluded") << QJsonObject{{"field_exclude_channels", "elsewhere"}} << true;
        // The running build is above this maximum; the next row puts the minimum far above it.
        // Both limits compare against the build's own version.
        QTest::newRow("too new an app") << QJsonObject{{"field_max_version", "0.0.1"}} << false;
        QTest::newRow("too old an app") << QJsonObject{{"field_min_version", "999.0.0"}} << false;
        QTest::newRow("no nid") << QJsonObject{{"nid", ""}} << false;
    }
    void keepsItemsForThisBuild()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(bool, kept);
        // A dropped item comes back as an empty optional. The bases are left blank because the
        // decision to keep an item does not depend on them.
        const std::optional<QVariantMap> tour = readTourItem(tourItem("7", "home", "https://cdn.example/a.png", "free", extra), {});
        QCOMPARE(tour.has_value(), kept);
    }

    // Lists lose their empty entries; the label is text, the extra configuration a map (or {}).
    void readsFieldsIntoTheirTypes()
    {
        // An official site is given on purpose: the pictures below still resolve to the API host's
        // proxy, so tour media do not follow the site.
        const WebContentBases bases{QStringLiteral("https://api.example"), QStringLiteral("https://www.example"),
                                    QStringLiteral("en")};
        // Each list is one string with "|" between entries. "home||nodes|" splits into home, an
        // empty entry, nodes and another empty entry, of which two remain.
        const std::optional<QVariantMap> tour = readTourItem(
            tourItem("7", "home||nodes|", "https://cdn.example/a.png||/images/b.png|internal:c.png", "free||vip",
                     {{"field_extra_config", "<p>{&quot;fit&quot;:&quot;contain&quot;}</p>"},
                      {"field_next_step_label", "<b>Go on</b> &amp; see"},
                      {"custom", 3}}),
            bases);
        QVERIFY(tour);
        QCOMPARE(tour->value("field_app_page").toStringList(), (QStringList{"home", "nodes"}));
        // Pictures of the backend's own are fetched through its web-content proxy.
        QCOMPARE(tour->value("field_medias").toStringList(),
                 (QStringList{"https://cdn.example/a.png", "https://api.example/proxy/web-content/images/b.png",
                              "https://api.example/proxy/web-content/en/c.png"}));
        QCOMPARE(tour->value("field_target").toStringList(), (QStringList{"free", "vip"}));
        // The configuration arrives as escaped JSON inside a paragraph. It has to be reduced to
        // text first, giving {"fit":"contain"}, since the raw value would not parse.
        QCOMPARE(tour->value("field_extra_config").toMap(), (QVariantMap{{"fit", "contain"}}));
        QCOMPARE(tour->value("field_next_step_label").toString(), QStringLiteral("Go on & see"));
        // A field the reader has no rule for passes through with its own type.
        QCOMPARE(tour->value("custom").toInt(), 3);

        const std::optional<QVariantMap> broken =
            readTourItem(tourItem("8", "home", "", "free", {{"field_extra_config", "{not json"}}), bases);
        QVERIFY(broken);
        // Unreadable extra configuration costs the item only its configuration; the tour itself is
        // still kept.
        QCOMPARE(broken->value("field_extra_config").toMap(), QVariantMap());
    }

    // The rows combine two tests. The viewer's type must be listed, and an admin word in the list
    // adds a condition on the admin flag: "admin" demands it, "admin_exclude" forbids it.
    void audience_data()
    {
        QTest::addColumn<QString>("targets");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("match");
        QTest::newRow("free|guest, guest") << "free|guest" << false << "guest" << true;
        QTest::newRow("free|guest, free") << "free|guest" << false << "free" << true;
        QTest::newRow("free|guest, regular") << "free|guest" << false << "regular" << false;
        QTest::newRow("free|guest, vip") << "free|guest" << false << "vip" << false;
        // Both conditions hold here. The next two rows take away one each, first the admin flag
        // and then the listed type, and each loses the match.
        QTest::newRow("admin|vip, admin vip") << "admin|vip" << true << "vip" << true;
        QTest::newRow("admin|vip, vip") << "admin|vip" << false << "vip" << false;
        QTest::newRow("admin|vip, admin free") << "admin|vip" << true << "free" << false;
        // The type is listed, yet the admin flag rules the viewer out; the next row is the same
        // viewer without the flag.
        QTest::newRow("admin_exclude|free, admin") << "admin_exclude|free" << true << "free" << false;
        QTest::newRow("admin_exclude|free, free") << "admin_exclude|free" << false << "free" << true;
        QTest::newRow("no targets") << "" << true << "free" << false;
    }
    void audience()
    {
        QFETCH(QString, targets);
        QFETCH(bool, admin);
        QFETCH(QString, type);
        QFETCH(bool, match);
        const std::optional<QVariantMap> tour = readTourItem(tourItem("1", "home", "https://cdn.example/a.png", targets), {});
        QVERIFY(tour);
        QCOMPARE(TourFeed::isTourAudienceMatch(*tour, admin, type), match);

        // The page picks by the viewer; without a page on screen the viewer counts as a free user.
        FeedRig rig;
        // The same targets go through a full load, so the feed's own selection is held to the
        // answer of the static function.
        rig.source.feeds["en"] = {tourItem("1", "home", "https://cdn.example/a.png", targets)};
        QVERIFY(rig.load());
        // Set after the load, which shows that loading keeps tours for every audience and the
        // choice is made per query.
        rig.viewer.type = type;
        rig.viewer.admin = admin;
        QCOMPARE(rig.feed.pendingToursForPage("home").size(), match ? 1 : 0);
        // Type and admin flag are both ignored from here on. For "free|guest" a vip gets 0 tours
        // on screen but 1 off screen; for "admin|vip" an admin vip goes from 1 to 0.
        rig.viewer.onScreen = false;
        QCOMPARE(rig.feed.pendingToursForPage("home").size(),
                 TourFeed::isTourAudienceMatch(*tour, false, QStringLiteral("free")) ? 1 : 0);
    }

    // Two tours of 2 and 3 pictures: one sequence of five, each picture naming its tour's config;
    // the later tour's next step wins; the pictures are fetched ahead.
    void mergesAPagesTours()
    {
        FeedRig rig;
        // The third tour is on the same page but aimed at vip, so its picture and nid must be
        // missing from the merged result.
        rig.source.feeds["en"] = {
            tourItem("1", "home", "https://cdn.example/1a.png|https://cdn.example/1b.png", "free",
                     {{"field_extra_config", "{\"backgroundColor\":1}"}, {"field_next_step_page", "store"}}),
            tourItem("2", "home|nodes", "https://cdn.example/2a.png|https://cdn.example/2b.png|https://cdn.example/2c.png",
                     "free", {{"field_extra_config", "{\"backgroundColor\":2}"}, {"field_next_step_page", "nodes"},
                              {"field_next_step_label", "To the nodes"}}),
            tourItem("3", "home", "https://cdn.example/3a.png", "vip"),
        };
        QVERIFY(rig.load());
        QVERIFY(rig.feed.toursReady());
        // Emptied after the load so that the comparison further down counts only the pictures that
        // buildPageTour asks for.
        rig.pictures.precached.clear();

        const PageTour tour = rig.feed.buildPageTour("home");
        QCOMPARE(tour.page, QStringLiteral("home"));
        QCOMPARE(tour.map.value("nids").toStringList(), (QStringList{"1", "2"}));
        QCOMPARE(tour.map.value("medias").toStringList().size(), 5);
        // Entry i gives the position in configs for picture i. The two pictures of tour 1 point at
        // 0 and the three of tour 2 at 1, so picture 3, 2b.png, is shown with backgroundColor 2.
        QCOMPARE(tour.map.value("configIndexList").toList(), (QVariantList{0, 0, 1, 1, 1}));
        QCOMPARE(tour.map.value("configs").toList(),
                 (QVariantList{QVariantMap{{"backgroundColor", 1}}, QVariantMap{{"backgroundColor", 2}}}));
        // Both tours name a next page, store and then nodes, and the last one in feed order is
        // used. Only tour 2 has a label, so page and label come from the same tour here.
        QCOMPARE(tour.map.value("field_next_step_page").toString(), QStringLiteral("nodes"));
        QCOMPARE(tour.map.value("field_next_step_label").toString(), QStringLiteral("To the nodes"));
        // The merged map carries the pictures under "medias" only; the per-item key must not leak
        // in with one tour's partial list.
        QVERIFY(!tour.map.contains("field_medias"));
        QCOMPARE(rig.pictures.precached, tour.map.value("medias").toStringList());

        QCOMPARE(nidsOf(rig.feed.toursOf("en", "nodes")), QStringList{"2"});
        // "store" is only where tour 1 leads, not a page it is shown on. A page without tours
        // still gives a usable result with no pictures.
        QCOMPARE(rig.feed.buildPageTour("store").map.value("medias").toStringList(), QStringList());
    }

    // The stored text is one JSON object that maps a page to its list of seen nids.
    void seenMarksRead_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("pages") << "{\"home\":[\"1\",\"2\"],\"nodes\":[\"3\"]}" << "home" << QStringList{"1", "2"};
        // Numbers are turned into text, because nids are compared as strings.
        QTest::newRow("numbers") << "{\"home\":[1,2]}" << "home" << QStringList{"1", "2"};
        QTest::newRow("other page") << "{\"nodes\":[\"3\"]}" << "home" << QStringList{};
        QTest::newRow("not json") << "{home" << "home" << QStringList{};
        // The bad value belongs to home, yet the marks of nodes are lost too: one page of the
        // wrong type voids the whole record.
        QTest::newRow("not a list") << "{\"home\":\"1\",\"nodes\":[\"3\"]}" << "nodes" << QStringList{};
        QTest::newRow("a list") << "[\"1\"]" << "home" << QStringList{};
    }
    void seenMarksRead()
    {
        QFETCH(QString, stored);
        QFETCH(QString, page);
        QFETCH(QStringList, seen);
        FeedRig rig;
        QVERIFY(runTask(rig.prefs->set(pref::tours, stored)));
        // A page without marks and a record that cannot be read look the same here, as both give
        // an empty list.
        QCOMPARE(rig.feed.seenToursByPage().value(page), seen);
    }

    // Seen tours are no longer pending on their page (only there); forgetting the marks brings
    // them back. Marks add up, each nid once.
    void seenToursStayHiddenUntilReset()
    {
        FeedRig rig;
        rig.source.feeds["en"] = {tourItem("1", "home|nodes", "https://cdn.example/a.png"),
                                  tourItem("2", "home", "https://cdn.example/b.png")};
        QVERIFY(rig.load());
        // Written straight to the store after the load; the next query must already respect it, so
        // the marks are not fixed at load time.
        QVERIFY(runTask(rig.prefs->set(pref::tours, QStringLiteral("{\"store\":[\"9\"],\"home\":[\"1\"]}"))));
        QCOMPARE(nidsOf(rig.feed.pendingToursForPage("home")), QStringList{"2"});

        // The built tour carries both its page and its nids, and these are what gets marked. Home
        // ends with 1 and 2, while the 9 under store must survive the rewrite of the record.
        QVERIFY(runTask(rig.feed.markTourSeen(rig.feed.buildPageTour("home"))));
        QCOMPARE(nidsOf(rig.feed.pendingToursForPage("home")), QStringList());
        QCOMPARE(nidsOf(rig.feed.pendingToursForPage("nodes")), QStringList{"1"});
        QCOMPARE(rig.feed.seenToursByPage().value("home"), (QStringList{"1", "2"}));
        QCOMPARE(rig.feed.seenToursByPage().value("store"), QStringList{"9"});

        // A tour with no nids marks nothing.
        QVERIFY(runTask(rig.feed.markTourSeen(PageTour{QStringLiteral("nodes"), {}})));
        // The page must not appear at all, not even with an empty list.
        QVERIFY(!rig.feed.seenToursByPage().contains("nodes"));

        // Only the marks go. The loaded tours are still held by the feed, so they return without
        // another load.
        QVERIFY(runTask(rig.prefs->remove(pref::tours)));
        QCOMPARE(nidsOf(rig.feed.pendingToursForPage("home")), (QStringList{"1", "2"}));
    }

    // A feed that cannot be fetched or read leaves the language's tours as they were, and is
    // asked for again at the next load; a good one replaces them.
    void failedFeedKeepsTheTours_data()
    {
        QTest::addColumn<QList<QJsonObject>>("broken");
        QTest::addColumn<bool>("fetchFails");
        QTest::newRow("fetch fails") << QList<QJsonObject>{} << true;
        // The first item is good and the second has its pages as an array instead of text. One
        // such item rejects the whole feed, so tour 5 must not show up either.
        QTest::newRow("pages of a wrong type")
            << QList<QJsonObject>{tourItem("5", "home", "https://cdn.example/c.png"),
                                  QJsonObject{{"nid", "6"}, {"field_app_page", QJsonArray{"home"}}}}
            << false;
        QTest::newRow("pictures of a wrong type")
            << QList<QJsonObject>{QJsonObject{{"nid", "6"}, {"field_app_page", "home"}, {"field_medias", QJsonObject{}}}}
            << false;
    }
    void failedFeedKeepsTheTours()
    {
        QFETCH(QList<QJsonObject>, broken);
        QFETCH(bool, fetchFails);
        FeedRig rig;
        rig.source.feeds["en"] = {tourItem("1", "home", "https://cdn.example/a.png")};
        QVERIFY(rig.load());
        // Not due again within the day.
        QVERIFY(!rig.load());
        // The count shows that the second load returned false without asking the source, not that
        // it asked and failed.
        QCOMPARE(rig.source.fetched.size(), 1);

        // Moves past the one-day interval, so the next load really asks the source.
        rig.now = rig.now.addDays(2);
        if (fetchFails)
            rig.source.feeds.remove("en");
        else
            rig.source.feeds["en"] = broken;
        QVERIFY(!rig.load());
        QCOMPARE(nidsOf(rig.feed.toursOf("en", "home")), QStringList{"1"});
        QCOMPARE(nidsOf(rig.feed.pendingToursForPage("home")), QStringList{"1"});
        // A failed load must also release its in-flight mark, or every later load would be turned
        // away as a duplicate.
        QVERIFY(!rig.hosts.freshness().isInFlight(QStringLiteral("tour")));

        // The clock is not moved again. This load runs only because the failed one did not count
        // as fresh.
        rig.source.feeds["en"] = {tourItem("2", "nodes", "https://cdn.example/b.png")};
        QVERIFY(rig.load());
        // The new feed replaces the old one outright instead of merging with it, so home is left
        // without tours.
        QCOMPARE(nidsOf(rig.feed.toursOf("en", "home")), QStringList());
        QCOMPARE(nidsOf(rig.feed.toursOf("en", "nodes")), QStringList{"2"});
    }

    // The language changes while its feed is on the way: the load ends with the new language's.
    void languageSwitchDuringALoad()
    {
        FeedRig rig;
        rig.source.feeds["en"] = {tourItem("1", "home", "https://cdn.example/en.png")};
        rig.source.feeds["zh_hans"] = {tourItem("2", "home", "https://cdn.example/zh.png")};
        // Called while a request is waiting for its answer. It reacts to "en" only, so the
        // language changes once and the follow-up request for zh_hans can finish the load.
        rig.source.beforeAnswer = [&rig](const QString &language) {
            if (language == QLatin1String("en"))
                rig.language.value = QStringLiteral("zh_hans");
        };
        QVERIFY(!rig.feed.toursReady());
        QVERIFY(rig.load());
        QCOMPARE(rig.source.fetched, (QStringList{"en", "zh_hans"}));
        QCOMPARE(nidsOf(rig.feed.pendingToursForPage("home")), QStringList{"2"});
        // The answer that arrived too late for the display is still stored under its own language.
        QCOMPARE(nidsOf(rig.feed.toursOf("en", "home")), QStringList{"1"});
        QVERIFY(rig.feed.toursReady());
    }

    // Two loads at once: the second finds the first in flight and does not fetch.
    void oneLoadAtATime()
    {
        FeedRig rig;
        rig.source.feeds["en"] = {tourItem("1", "home", "https://cdn.example/a.png")};
        // Starts as true so that the check below fails if the hook never runs; value_or(true) does
        // the same for a nested load that gives no result.
        bool second = true;
        // Starts the second load from inside the first one's request, the moment when the first is
        // certain to be in flight.
        rig.source.beforeAnswer = [&rig, &second](const QString &) { second = runTaskFor(rig.feed.loadTours()).value_or(true); };
        QVERIFY(rig.load());
        QVERIFY(!second);
        QCOMPARE(rig.source.fetched.size(), 1);
    }
};

// The moc file has to be included after the class, because a Q_OBJECT class declared in a source
// file needs its generated code compiled in that same file.
VX_TEST_MAIN(TestTourFeed)
#include "tst_tour_feed.moc"
