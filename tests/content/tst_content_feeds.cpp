/*
 * Tests how the FAQ and top site feeds become categories ready to show, and when they are fetched.
 * The first half calls the plain functions that filter items by app and channel, strip markup from
 * titles, rewrite links and group the items by category. The second half runs ContentFeeds on a
 * fake source that can hold or fail a fetch, to check that it keeps old content, fetches when due
 * or forced and runs one load at a time. init() resets the shared fakes, and each of those tests
 * makes its own feeds so that no content is carried over.
 */
#include "support/test_main.h"
#include "support/task_runner.h"
#include "support/web_fakes.h"

#include "api/freshness_cache.h"

#include <QJsonDocument>

using namespace vx;
using vx::test::FakeFeedSource;
using vx::test::FakeSession;

namespace {

// The API host, the official site (none here) and the language. With no official site, relative
// links go through the proxy on the API host.
const WebContentBases bases{QStringLiteral("https://api.example.net"), QString(), QStringLiteral("en")};
// What a rewritten address starts with. "/a" becomes this plus "a", while "internal:b" also gets
// the language and becomes this plus "en/b".
const QString proxy = QStringLiteral("https://api.example.net/proxy/web-content/");

QJsonObject item(const QVariantMap &fields)
{
    return QJsonObject::fromVariantMap(fields);
}

QStringList namesOf(const ContentCategories &categories)
{
    QStringList names;
    for (const ContentCategory &category : categories)
        names << category.name;
    return names;
}

// Entries are maps wrapped in QVariant; one without a title gives an empty string.
QStringList titlesOf(const ContentCategory &category)
{
    QStringList titles;
    for (const QVariant &entry : category.items)
        titles << entry.toMap().value(QStringLiteral("title")).toString();
    return titles;
}

} // namespace

class TestContentFeeds : public QObject
{
    Q_OBJECT

    HostState m_hosts;
    FakeFeedSource m_source;
    FakeSession m_session;
    // Filled by the callback in makeFeeds(), which notes the address in place of fetching the
    // picture.
    QList<QUrl> m_precached;
    QVariantMap m_config;

    // The environment refers to the members of this object, and the callbacks look values up when
    // called. A test can therefore change m_config or m_source after the feeds exist and the next
    // load will see it.
    std::unique_ptr<ContentFeeds> makeFeeds()
    {
        return std::make_unique<ContentFeeds>(ContentFeeds::Environment{
            m_source, m_hosts, m_session, [] { return QDateTime::currentDateTime(); },
            [] { return QStringLiteral("Velmorix"); }, [] { return QStringLiteral("beta"); },
            [this](const QString &key) { return m_config.value(key).toString(); },
            [this](const QUrl &url) { m_precached << url; }});
    }

private Q_SLOTS:
    void init()
    {
        m_hosts.reset();
        m_hosts.freshness().clear();
        m_hosts.setChosenHost(bases.apiHost, true);
        // A new fake puts the feeds, the fetch lists and the hold and fail flags back to their
        // defaults in one step.
        m_source = FakeFeedSource();
        m_session.handed.clear();
        m_precached.clear();
        m_config.clear();
    }

    void appFilter_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("kept");

        QTest::newRow("no apps") << QVariantMap{} << QString() << true;
        // App names are compared without regard to case, and one match in the list is enough.
        QTest::newRow("ours in another case") << QVariantMap{{"field_apps", "other|VELMORIX"}} << QString() << true;
        QTest::newRow("another app only") << QVariantMap{{"field_apps", "other"}} << QString() << false;
        // Empty parts between bars are skipped. If nothing is left, the item is treated as having
        // no app list and is kept.
        QTest::newRow("only separators") << QVariantMap{{"field_apps", "||"}} << QString() << true;
        QTest::newRow("empty part and ours") << QVariantMap{{"field_apps", "|velmorix|"}} << QString() << true;
        // Channels ignore case as well, so "Beta" excludes "beta".
        QTest::newRow("channel excluded") << QVariantMap{{"field_exclude_channels", "Beta|store"}} << "beta" << false;
        QTest::newRow("channel not excluded") << QVariantMap{{"field_exclude_channels", "store"}} << "beta" << true;
        // With no channel known there is nothing to exclude, so the item stays.
        QTest::newRow("channel ignored without one") << QVariantMap{{"field_exclude_channels", "beta"}} << QString()
                                                      << true;
    }
    void appFilter()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(QString, channel);
        QFETCH(bool, kept);
        QCOMPARE(feedItemForApp(item(fields), QStringLiteral("Velmorix"), channel), kept);
    }

    void faqItems_data()
    {
        QTest::addColumn<QVariant>("links");
        QTest::addColumn<QVariant>("expected");

        // The text is a run of objects with commas between them and no brackets, which is not a
        // JSON document by itself. It still has to come out as a list, with tags dropped from the
        // titles and "&amp;" turned into "&".
        QTest::newRow("series of objects")
            << QVariant("{\"uri\":\"/a\",\"title\":\"<b>A</b> &amp; B\"},{\"uri\":\"internal:b\",\"title\":\"B\"}")
            << QVariant(QVariantList{QVariantMap{{"uri", proxy + "a"}, {"title", "A & B"}},
                                     QVariantMap{{"uri", proxy + "en/b"}, {"title", "B"}}});
        // A single object gives a list of one, so readers need not treat it apart. A full https
        // address is left as it is.
        QTest::newRow("one object") << QVariant("{\"uri\":\"https://x.test\",\"title\":\"X\"}")
                                    << QVariant(QVariantList{QVariantMap{{"uri", "https://x.test"}, {"title", "X"}}});
        // Text that cannot be read is passed on unchanged instead of being lost, whereas an empty,
        // missing or non-text value gives a null variant.
        QTest::newRow("not JSON: the text stays") << QVariant("{uri: broken") << QVariant("{uri: broken");
        QTest::newRow("empty: none") << QVariant("") << QVariant();
        QTest::newRow("missing: none") << QVariant() << QVariant();
        QTest::newRow("not text: none") << QVariant(5) << QVariant();
    }
    void faqItems()
    {
        QFETCH(QVariant, links);
        QFETCH(QVariant, expected);
        QVariantMap fields{{"title", "<p>How &amp; why</p>"},
                           {"field_category", "<b>Basics</b>"},
                           {"body", "<a href=\"/x\">x</a>"},
                           {"field_app_content", "<img src=\"internal:i.png\">"}};
        // An invalid variant means that the field is left out of the item.
        if (links.isValid())
            fields.insert(QStringLiteral("field_links"), links);
        const QVariantMap faq = faqItemFrom(item(fields), bases);
        QCOMPARE(faq.value("title"), QVariant("How & why"));
        QCOMPARE(faq.value("field_category"), QVariant("Basics"));
        // Titles and categories become plain text, but the body keeps its markup and just has the
        // addresses inside it rewritten.
        QCOMPARE(faq.value("body"), QVariant("<a href=\"" + proxy + "x\">x</a>"));
        QCOMPARE(faq.value("field_app_content"), QVariant("<img src=\"" + proxy + "en/i.png\">"));
        QCOMPARE(faq.value("field_links"), expected);
    }

    void faqCategoriesInFeedOrder()
    {
        const ContentCategories categories = faqCategoriesFrom(
            {item({{"title", "1"}, {"field_category", "B"}}), item({{"title", "2"}, {"field_category", "A"}}),
             item({{"title", "3"}, {"field_category", "B"}}), item({{"title", "4"}}),
             item({{"title", "5"}, {"field_apps", "other"}})},
            QStringLiteral("velmorix"), bases);
        // Categories come in the order in which they first appear, not sorted, so B is before A.
        // An item without a category goes under an empty name, and the fifth item is filtered out
        // because it belongs to another app.
        QCOMPARE(namesOf(categories), (QStringList{"B", "A", ""}));
        // The third item joins the category opened by the first, behind it, although another
        // category came in between.
        QCOMPARE(titlesOf(categories.at(0)), (QStringList{"1", "3"}));
        QCOMPARE(titlesOf(categories.at(2)), (QStringList{"4"}));
    }

    void promotedSites_data()
    {
        QTest::addColumn<QVariant>("promote");
        QTest::addColumn<bool>("featured");
        QTest::newRow("true any case") << QVariant("TRUE") << true;
        QTest::newRow("one") << QVariant("1") << true;
        QTest::newRow("on") << QVariant("on") << true;
        QTest::newRow("JSON true") << QVariant(true) << true;
        // Not one of the accepted words: a site is promoted by "true" in any case, "1", "on" or a
        // JSON true.
        QTest::newRow("yes") << QVariant("yes") << false;
        QTest::newRow("zero") << QVariant("0") << false;
        QTest::newRow("missing") << QVariant() << false;
    }
    void promotedSites()
    {
        QFETCH(QVariant, promote);
        QFETCH(bool, featured);
        QVariantMap fields{{"title", "S"}, {"field_category", "News"}};
        if (promote.isValid())
            fields.insert(QStringLiteral("promote"), promote);
        const ContentCategories categories =
            topSiteCategoriesFrom({item(fields)}, QStringLiteral("velmorix"), QString(), bases);
        // A promoted site is listed twice, first under "featured" and then under its own category.
        QCOMPARE(namesOf(categories), (featured ? QStringList{"featured", "News"} : QStringList{"News"}));
    }

    // Uses an official site, unlike the shared bases, to show which addresses go there and which
    // stay on the proxy.
    void siteNormalised()
    {
        const ContentCategories categories = topSiteCategoriesFrom(
            {item({{"title", "<b>Site</b>"},
                   {"promote", "true"},
                   {"field_logo", "/logo.png"},
                   {"field_links", "/go|https://second.test"},
                   {"body", "<img src=\"/b.png\">"}}),
             item({{"title", "Excluded"}, {"field_exclude_channels", "beta"}})},
            QStringLiteral("velmorix"), QStringLiteral("beta"),
            WebContentBases{bases.apiHost, QStringLiteral("https://www.example.org"), QStringLiteral("en")});
        // Promoted without a category: featured and the empty category.
        QCOMPARE(namesOf(categories), (QStringList{"featured", ""}));
        // The copy under "featured". The second site is not in it, as its channel list excludes
        // "beta".
        const QVariantMap site = categories.at(0).items.value(0).toMap();
        QCOMPARE(site.value("title"), QVariant("Site"));
        // Logos never go to the official site; links do, and only the first one counts.
        QCOMPARE(site.value("field_logo"), QVariant(proxy + "logo.png"));
        QCOMPARE(site.value("field_links"), QVariant("https://www.example.org/go"));
        // Addresses in the body stay on the proxy, as the logo does.
        QCOMPARE(site.value("body"), QVariant("<img src=\"" + proxy + "b.png\">"));
        // Links that are not text give a null value.
        QVERIFY(topSiteFrom(item({{"field_links", 3}}), bases).value("field_links").isNull());
    }

    // A failed load keeps what the language had, and the next load fetches again.
    void failedLoadKeepsContent()
    {
        auto feeds = makeFeeds();
        m_source.faq = {item({{"title", "Kept"}})};
        QVERIFY(test::runTask(feeds->loadFaq(QStringLiteral("en"))));
        QCOMPARE(titlesOf(feeds->faq(QStringLiteral("en")).value(0)), QStringList{"Kept"});

        m_source.fail = true;
        // Forced, because the content was fetched a moment ago and would not be due. The load ends
        // normally although the source fails.
        QVERIFY(test::runTask(feeds->loadFaq(QStringLiteral("en"), true)));
        // Shows that the second fetch really took place, so the kept title is not just the result
        // of a skipped load.
        QCOMPARE(m_source.faqFetches.size(), 2);
        QCOMPARE(titlesOf(feeds->faq(QStringLiteral("en")).value(0)), QStringList{"Kept"});
        QCOMPARE(m_session.handed.size(), 1);
        QVERIFY(!feeds->faqLoading());

        // Never fetched successfully in another language: it stays due after a failure.
        QVERIFY(test::runTask(feeds->loadTopSites(QStringLiteral("zh_hans"))));
        m_source.fail = false;
        m_source.sites = {item({{"title", "S"}})};
        // Not forced: it fetches because the failure before it was not recorded as a fetch for
        // this language.
        QVERIFY(test::runTask(feeds->loadTopSites(QStringLiteral("zh_hans"))));
        QCOMPARE(m_source.siteFetches, (QStringList{"zh_hans", "zh_hans"}));
        QCOMPARE(feeds->topSites(QStringLiteral("zh_hans")).size(), 1);
    }

    void dueOnlyWhenNeeded()
    {
        auto feeds = makeFeeds();
        QVERIFY(test::runTask(feeds->loadFaq(QStringLiteral("en"))));
        // Fetched, and the server announced nothing newer.
        QVERIFY(test::runTask(feeds->loadFaq(QStringLiteral("en"))));
        QCOMPARE(m_source.faqFetches.size(), 1);
        // The force flag goes past the check that just skipped a load.
        QVERIFY(test::runTask(feeds->loadFaq(QStringLiteral("en"), true)));
        QCOMPARE(m_source.faqFetches.size(), 2);
    }

    // Both loads are forced, so the second can be turned away for no other reason than that the
    // first is still running.
    void oneLoadAtATime()
    {
        auto feeds = makeFeeds();
        m_source.hold = true;
        auto held = feeds->loadTopSites(QStringLiteral("en"), true);
        bool done = false;
        // Waits for the held load and then sets the flag. The task is moved into a parameter, so
        // the coroutine owns it for as long as it runs.
        auto runner = [](QCoro::Task<> task, bool *flag) -> QCoro::Task<> {
            co_await std::move(task);
            *flag = true;
        }(std::move(held), &done);
        QTRY_VERIFY(feeds->topSitesLoading());
        // Returns at once without fetching, and does not wait for the first load. If it did, this
        // would hang, because the source is released further down.
        QVERIFY(test::runTask(feeds->loadTopSites(QStringLiteral("en"), true)));
        QCOMPARE(m_source.siteFetches.size(), 1);
        // Cleared before the wake-up, so that a fetch checking the flag again finds it off.
        m_source.hold = false;
        m_source.release.notifyAll();
        QVERIFY(test::runTask(std::move(runner)));
        QVERIFY(done);
        QVERIFY(!feeds->topSitesLoading());
    }

    // The config value is the number of logos to fetch ahead in each category, counted from its
    // start.
    void logosFetchedAhead()
    {
        auto feeds = makeFeeds();
        m_config.insert(QString::fromLatin1(kConfigTopSitesPrecacheImages), QStringLiteral("1"));
        m_source.sites = {item({{"title", "a"}, {"field_category", "X"}, {"field_logo", "https://i.test/a.png"}}),
                          item({{"title", "b"}, {"field_category", "X"}, {"field_logo", "https://i.test/b.png"}}),
                          item({{"title", "c"}, {"field_category", "Y"}, {"field_logo", ""}}),
                          item({{"title", "d"}, {"field_category", "Z"}, {"field_logo", "https://i.test/d.png"}})};
        QVERIFY(test::runTask(feeds->loadTopSites(QStringLiteral("en"))));
        // With a value of 1, X gives its first logo and not b, Y has an empty address and gives
        // none, and Z gives its own.
        QCOMPARE(m_precached, (QList<QUrl>{QUrl("https://i.test/a.png"), QUrl("https://i.test/d.png")}));

        m_precached.clear();
        // A value that is not a number turns fetching ahead off.
        m_config.insert(QString::fromLatin1(kConfigTopSitesPrecacheImages), QStringLiteral("many"));
        // Forced, since a load that was skipped as not due would leave the list empty as well and
        // prove nothing.
        QVERIFY(test::runTask(feeds->loadTopSites(QStringLiteral("en"), true)));
        QVERIFY(m_precached.isEmpty());
    }
};

VX_TEST_MAIN(TestContentFeeds)
#include "tst_content_feeds.moc"
