/*
 * Follows adverts from the raw feed to the choice of what to show. Loading normalises the items,
 * drops those meant for others and files the rest by placement; each placement then has a counter
 * that picks an item by weight and moves when an advert is shown. The weight, frequency and
 * audience rules are tested as plain functions, the rest through AdsRig, which joins the model to
 * a fake feed, a clock the tests can move and an image store. A caller goes from rotateAd() to
 * markAdShowing() to markAdHidden(), and the last test uses a local HTTP server to see which
 * pictures are fetched ahead.
 */
#include "support/ad_fakes.h"
#include "support/png_reply.h"
#include "support/recording_http_server.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/freshness_cache.h"
#include "core/app_statics.h"

#include <QtTest>

using namespace vx;
using namespace vx::test;

namespace {

// Keeps the order in which the items were filed. An item without a title gives an empty string.
QStringList titlesOf(const QList<AdItem> &items)
{
    QStringList titles;
    for (const AdItem &item : items)
        titles << item->value(QStringLiteral("title")).toString();
    return titles;
}

} // namespace

class TestAdsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pickFollowsWeights_data()
    {
        QTest::addColumn<QList<int>>("weights");
        QTest::addColumn<QList<int>>("picks");  // for counters 0, 1, 2, ...
        // True on the last of an item's turns in a row, when the following counter value moves on
        // to the next item.
        QTest::addColumn<QList<bool>>("lastTurns");
        // The total is 3. Counter 4 leaves 1, which is below the first weight of 2, so item 0 is
        // picked on its second and last turn. Counter 5 leaves 2, past the first weight, so item 1
        // gets its single turn.
        QTest::newRow("two and one") << QList<int>{2, 1} << QList<int>{0, 0, 1, 0, 0, 1, 0, 0}
                                     << QList<bool>{false, true, true, false, true, true, false, true};
        // One item still counts its turns: with weight 3 the last one falls on counter 2, and
        // counter 3 starts again.
        QTest::newRow("single item") << QList<int>{3} << QList<int>{0, 0, 0, 0} << QList<bool>{false, false, true, false};
        QTest::newRow("equal") << QList<int>{1, 1, 1} << QList<int>{0, 1, 2, 0} << QList<bool>{true, true, true, true};
    }
    void pickFollowsWeights()
    {
        QFETCH(QList<int>, weights);
        QFETCH(QList<int>, picks);
        QFETCH(QList<bool>, lastTurns);
        for (int counter = 0; counter < picks.size(); ++counter) {
            const AdPick pick = pickByWeight(weights, counter);
            QCOMPARE(pick.index, picks.at(counter));
            QCOMPARE(pick.lastTurn, lastTurns.at(counter));
        }
        // The counter grows without bound; it wraps at the total weight.
        const AdPick far = pickByWeight(weights, 1000003LL * 6);
        // The counter is a multiple of 6 and the weights add up to 3 in each row, so the remainder
        // is 0 and the cycle is at its first item.
        QCOMPARE(far.index, 0);
    }

    void frequencyDefaultsToOne_data()
    {
        QTest::addColumn<QJsonValue>("frequency");
        QTest::addColumn<int>("weight");
        // Undefined stands for a feed item without the field.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 1;
        QTest::newRow("zero") << QJsonValue(0) << 1;
        QTest::newRow("negative") << QJsonValue(-4) << 1;
        QTest::newRow("word") << QJsonValue(QStringLiteral("often")) << 1;
        // A fraction is not rounded or cut to 2; it counts as unusable, as a word does. Number
        // text in the next row is accepted.
        QTest::newRow("fraction") << QJsonValue(2.5) << 1;
        QTest::newRow("number text") << QJsonValue(QStringLiteral("3")) << 3;
        QTest::newRow("number") << QJsonValue(5) << 5;
    }
    void frequencyDefaultsToOne()
    {
        QFETCH(QJsonValue, frequency);
        QFETCH(int, weight);
        QJsonObject raw = adFeedItem(QStringLiteral("A"), QStringLiteral("home_footer"));
        // Removed first so that the "missing" row is left without a value.
        raw.remove(QStringLiteral("field_frequency"));
        if (!frequency.isUndefined())
            raw.insert(QStringLiteral("field_frequency"), frequency);
        const auto item = normaliseAdItem(raw, PlainAdRewriter());
        QVERIFY(item);
        QCOMPARE(item->value(QStringLiteral("field_frequency")).toInt(), weight);
    }

    // Seven items, each with one trait that decides where it is filed or why it is dropped. The
    // home footer keeps two of the six that name it.
    void loadFiltersAndFiles()
    {
        AdsRig rig;
        // Placements are separated by bars, and this item is filed under both.
        QJsonObject both = adFeedItem(QStringLiteral("Both"), QStringLiteral("home_footer|connect"));
        QJsonObject admob = adFeedItem(QStringLiteral("Network"), QStringLiteral("home_footer"), 1, QStringLiteral("admob"));
        QJsonObject video = adFeedItem(QStringLiteral("Video"), QStringLiteral("home_footer"), 1, QStringLiteral("video"));
        QJsonObject otherApp = adFeedItem(QStringLiteral("Other app"), QStringLiteral("home_footer"));
        otherApp.insert(QStringLiteral("field_apps"), QStringLiteral("someotherapp"));
        QJsonObject barsOnly = adFeedItem(QStringLiteral("Bars"), QStringLiteral("home_footer"));
        // Bars with no name between them count as no restriction, so the advert is kept.
        barsOnly.insert(QStringLiteral("field_apps"), QStringLiteral("||"));
        QJsonObject nobody = adFeedItem(QStringLiteral("Nobody"), QStringLiteral("home_footer"));
        // Without a target list an advert matches nobody, unlike the app list, where an empty one
        // lets everybody in.
        nobody.remove(QStringLiteral("field_target"));
        QJsonObject untitled = adFeedItem(QString(), QStringLiteral("login"));
        untitled.remove(QStringLiteral("title"));
        untitled.insert(QStringLiteral("field_extra_config"), QStringLiteral("not json"));
        rig.feed.items = {both, admob, video, otherApp, barsOnly, nobody, untitled};

        // True means that new adverts were taken over; a load that is not due or that fails gives
        // false.
        QCOMPARE(runTaskFor(rig.ads.loadAds()), std::optional<bool>(true));
        QCOMPARE(titlesOf(rig.ads.adsForPlacement(QStringLiteral("home_footer"))), (QStringList{"Both", "Bars"}));
        QCOMPARE(titlesOf(rig.ads.adsForPlacement(QStringLiteral("connect"))), QStringList{"Both"});
        const QList<AdItem> login = rig.ads.adsForPlacement(QStringLiteral("login"));
        QCOMPARE(login.size(), 1);
        QCOMPARE(login.first()->value(QStringLiteral("title")).toString(), QString());
        // Text that is not JSON becomes an empty map and the advert itself is kept. The missing
        // title above is handled the same way, as an empty string.
        QCOMPARE(login.first()->value(QStringLiteral("field_extra_config")).toMap(), QVariantMap());

        // The counters of the two placements of one item move on their own.
        rig.ads.markAdShowing(QStringLiteral("connect"));
        QCOMPARE(rig.ads.rotationCounter(QStringLiteral("connect")), 1);
        QCOMPARE(rig.ads.rotationCounter(QStringLiteral("home_footer")), 0);
        QVERIFY(!rig.ads.isAdShowing(QStringLiteral("home_footer")));
    }

    void audienceDecides_data()
    {
        QTest::addColumn<QString>("targets");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("match");
        QTest::newRow("listed type") << "free|vip" << "free" << false << true;
        QTest::newRow("unlisted type") << "vip" << "free" << false << false;
        // The word "admin" narrows the audience: a listed type is not enough without admin rights.
        QTest::newRow("admins only, not one") << "admin|free" << "free" << false << false;
        QTest::newRow("admins only, one") << "admin|free" << "free" << true << true;
        // The reverse: "admin_exclude" turns an admin away although the type is listed.
        QTest::newRow("admins excluded") << "admin_exclude|free" << "free" << true << false;
        QTest::newRow("case counts") << "Free" << "free" << false << false;
    }
    void audienceDecides()
    {
        QFETCH(QString, targets);
        QFETCH(QString, type);
        QFETCH(bool, admin);
        QFETCH(bool, match);
        // The function expects the targets as a list, so the bars are split here as loading would
        // have done.
        const QVariantMap item{{QStringLiteral("field_target"), targets.split(QLatin1Char('|'))}};
        QCOMPARE(isAdAudienceMatch(item, admin, type), match);
    }

    // With weights 2 and 1 a cycle has three shows, so six rounds give A, A, B twice.
    void rotationMovesWhenShown()
    {
        AdsRig rig;
        rig.feed.items = {adFeedItem(QStringLiteral("A"), QStringLiteral("home_footer"), 2),
                          adFeedItem(QStringLiteral("B"), QStringLiteral("home_footer"), 1)};
        QVERIFY(runTaskFor(rig.ads.loadAds()).value_or(false));
        const QString footer = QStringLiteral("home_footer");
        QStringList shown;
        for (int i = 0; i < 6; ++i) {
            // Choosing does not move the counter; markAdShowing() does. Asking again without
            // showing would give the same item.
            const auto entry = rig.ads.rotateAd(footer);
            QVERIFY(entry);
            shown << entry->item->value(QStringLiteral("title")).toString();
            rig.ads.markAdShowing(footer);
            // On screen: the placement gives nothing unless forced.
            QVERIFY(!rig.ads.rotateAd(footer));
            // The forced choice still gives an advert while one is on screen, and it does not use
            // up a turn.
            QVERIFY(rig.ads.rotateAd(footer, true));
            rig.ads.markAdHidden(footer);
        }
        QCOMPARE(shown, (QStringList{"A", "A", "B", "A", "A", "B"}));
        // A hide without a show changes nothing.
        rig.ads.markAdHidden(footer);
        rig.ads.markAdHidden(footer);
        QVERIFY(!rig.ads.isAdShowing(footer));
        // One step for each of the six shows. Neither the forced choices nor the extra hides were
        // counted.
        QCOMPARE(rig.ads.rotationCounter(footer), 6);
    }

    void failedFeedKeepsAdverts()
    {
        AdsRig rig;
        rig.hosts.setChosenHost(QStringLiteral("http://127.0.0.1:9"), true);
        rig.feed.items = {adFeedItem(QStringLiteral("Kept"), QStringLiteral("home_footer"))};
        QVERIFY(runTaskFor(rig.ads.loadAds()).value_or(false));
        // Not due again within six hours.
        rig.now = rig.now.addSecs(3600);
        QCOMPARE(runTaskFor(rig.ads.loadAds()), std::optional<bool>(false));
        // The feed was not asked a second time, so the false above means not due, not failed.
        QCOMPARE(rig.feed.asked.size(), 1);

        // Now seven hours after the first load, so the feed is due and the failing fetch really
        // takes place.
        rig.now = rig.now.addSecs(6 * 3600);
        rig.feed.fails = true;
        QCOMPARE(runTaskFor(rig.ads.loadAds()), std::optional<bool>(false));
        QCOMPARE(titlesOf(rig.ads.adsForPlacement(QStringLiteral("home_footer"))), QStringList{"Kept"});
        // The loading flag has to be cleared on failure too, or the next load would be taken for a
        // second one.
        QVERIFY(!rig.ads.isLoading());

        // The failure was not recorded as a fetch: the next load asks again at once.
        rig.feed.fails = false;
        rig.feed.items = {adFeedItem(QStringLiteral("New"), QStringLiteral("home_footer"))};
        // The clock has not moved since the failure, so this load can be due for no other reason
        // than that the failed one left no record.
        QCOMPARE(runTaskFor(rig.ads.loadAds()), std::optional<bool>(true));
        QCOMPARE(titlesOf(rig.ads.adsForPlacement(QStringLiteral("home_footer"))), QStringList{"New"});
    }

    // Here the load is started and left to the event loop, with nobody waiting for its result,
    // while the feed answers later.
    void loadsWhenStartedAndLeft()
    {
        AdsRig rig;
        rig.feed.later = true;
        rig.feed.items = {adFeedItem(QStringLiteral("A"), QStringLiteral("home_footer"))};
        bool notified = false;
        // The model and the flag are passed as parameters and not captured: the lambda object is
        // gone at the end of this statement while its coroutine is still running, and captures
        // would go with it.
        startDetached([](AdsModel &ads, bool &flag) -> QCoro::Task<> {
            if (co_await ads.loadAds())
                flag = true;
        }(rig.ads, notified));
        QTRY_VERIFY(notified);
        QCOMPARE(rig.ads.adsForPlacement(QStringLiteral("home_footer")).size(), 1);
    }

    // Asking for a language other than the current one loads that one first and then the current
    // "en", in this order.
    void otherLanguageLoadsCurrentToo()
    {
        AdsRig rig;
        rig.feed.items = {adFeedItem(QStringLiteral("A"), QStringLiteral("home_footer"))};
        QCOMPARE(runTaskFor(rig.ads.loadAds(QStringLiteral("zh_hans"))), std::optional<bool>(true));
        QCOMPARE(rig.feed.asked, (QStringList{"zh_hans", "en"}));
    }

    void rotationPrecachesChosenAndNext_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<QStringList>("fetched");
        QTest::newRow("two") << 2 << QStringList{"/a.png", "/b.png"};
        // With a single advert the chosen and the next one are the same, and its picture is
        // fetched once.
        QTest::newRow("one") << 1 << QStringList{"/a.png"};
    }
    // Loading alone sets the fetches off; the test makes no call to rotateAd().
    void rotationPrecachesChosenAndNext()
    {
        QFETCH(int, items);
        QFETCH(QStringList, fetched);
        // Declared before the rig so that it is destroyed after it and is still there for any
        // fetch the rig has running.
        RecordingHttpServer server;
        QVERIFY(server.start());
        server.setHandler([](const RecordedRequest &) {
            HttpReply reply = pngReply();
            // Kept all the same: the store does not follow the server's caching words.
            reply.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
            return reply;
        });
        AdsRig rig;
        QList<QJsonObject> feed;
        for (const char *name : {"a", "b"}) {
            QJsonObject item = adFeedItem(QString::fromLatin1(name), QStringLiteral("launch"), 1, QStringLiteral("image"));
            // The address is built at run time because it depends on where the server came up.
            item.insert(QStringLiteral("field_remote_media"),
                        server.baseUrl() + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png"));
            feed << item;
        }
        rig.feed.items = feed.mid(0, items);
        QVERIFY(runTaskFor(rig.ads.loadAds()).value_or(false));
        // The fetches are not part of the awaited load, so their number is waited for.
        QTRY_COMPARE(server.requestCount(), fetched.size());
        QStringList paths;
        for (const RecordedRequest &request : server.requests())
            paths << QString::fromLatin1(request.path());
        // The two requests may arrive in either order.
        paths.sort();
        QCOMPARE(paths, fetched);
        // The server counts a request before the picture has been received and stored, so this
        // needs a wait of its own.
        QTRY_VERIFY(rig.images.contains(QUrl(feed.first().value(QStringLiteral("field_remote_media")).toString())));
    }
};

VX_TEST_MAIN(TestAdsModel)
#include "tst_ads_model.moc"
