/*
 * Runs the advert host against fake services and a timeline moved by hand, so waits of minutes
 * finish at once and their end can be compared to the millisecond. Each test builds its own Rig,
 * loads a feed, then shows an interstitial or makes a banner and lets the timeline run until
 * something changes. Results are read from the view, from the placement's showing state and
 * rotation counter, and from the records of the fake services. Loading has to come before showing.
 */
#include "support/ad_fakes.h"
#include "support/manual_timeline.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/freshness_cache.h"

#include <QtTest>

#include <memory>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;

namespace {

QJsonObject imageAd(const QString &title, const QString &region, const QString &media)
{
    QJsonObject item = adFeedItem(title, region, 1, QStringLiteral("image"));
    item.insert(QStringLiteral("field_remote_media"), media);
    return item;
}

// Gives null when no overlay is open, when several are, or when the one open is no AdViewState, so
// callers check the result before using it.
AdViewState *onlyOverlay(AdvertsHost &host)
{
    const QList<QObject *> open = host.interstitials();
    return open.size() == 1 ? qobject_cast<AdViewState *>(open.first()) : nullptr;
}

} // namespace

class TestAdvertsHost : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // Declared before ads because members are built in this order and ads takes its sleeper
        // from the timeline. Destruction runs the other way, so the timeline outlives ads.
        ManualTimeline timeline;
        std::unique_ptr<AdsRig> ads = std::make_unique<AdsRig>(timeline.sleeper());
        bool load(QList<QJsonObject> items)
        {
            ads->feed.items = std::move(items);
            return runTaskFor(ads->ads.loadAds()).value_or(false);
        }
        // Moves the timeline to the moment, running everything due before it.
        bool advanceTo(std::chrono::milliseconds moment)
        {
            auto reached = std::make_shared<bool>(false);
            // The lambda captures nothing: a coroutine keeps its parameters in its own frame, but
            // captures stay in the lambda object, which is gone after this statement. The flag is
            // shared because the frame may still be sleeping when this call returns.
            startDetached([](ManualTimeline &t, std::chrono::milliseconds d, std::shared_ptr<bool> flag) -> QCoro::Task<> {
                co_await t.sleep(d);
                *flag = true;
            }(timeline, moment - timeline.now(), reached));
            return timeline.runUntil([reached] { return *reached; });
        }
        // Runs the interstitial of the event to its end; false when it never ended.
        bool show(const QString &event)
        {
            bool ended = false;
            auto run = [](AdvertsHost &host, QString e, bool &flag) -> QCoro::Task<> {
                // This ends once the advert is up or given up, not when the overlay is closed, so
                // a test can inspect the open overlay after show() returns.
                co_await host.showInterstitial(std::move(e));
                flag = true;
            };
            startDetached(run(ads->adverts, event, ended));
            return timeline.runUntil([&ended] { return ended; });
        }
    };

private Q_SLOTS:
    // An image interstitial waits for its picture in the store, a second between looks.
    void interstitialWaitsForItsPicture_data()
    {
        QTest::addColumn<QString>("attempts");  // "ads_cache_attempts"; "-" for none
        QTest::addColumn<int>("keptAtLook");    // the look that finds it; 0: never
        // The first look is at time 0, so a wait of n looks ends after n - 1 seconds.
        QTest::addColumn<int>("looks");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("shown");
        QTest::newRow("kept at once") << "-" << 1 << 1 << 0 << true;
        QTest::newRow("kept at the third look") << "-" << 3 << 3 << 2 << true;
        // Without a setting there are four looks, at 0, 1, 2 and 3 seconds, and the wait ends at
        // the last of them. Text that is no number falls back to the same four.
        QTest::newRow("never kept, default") << "-" << 0 << 4 << 3 << false;
        QTest::newRow("never kept, not a number") << "many" << 0 << 4 << 3 << false;
        QTest::newRow("never kept, two") << "2" << 0 << 2 << 1 << false;
        QTest::newRow("at least one look") << "0" << 0 << 1 << 0 << false;
        QTest::newRow("kept too late") << "2" << 3 << 2 << 1 << false;
    }
    void interstitialWaitsForItsPicture()
    {
        QFETCH(QString, attempts);
        QFETCH(int, keptAtLook);
        QFETCH(int, looks);
        QFETCH(int, seconds);
        QFETCH(bool, shown);
        Rig rig;
        const QUrl first(QStringLiteral("https://ads.example/first.png"));
        // Both adverts share a placement, and only the first is given a picture address, so the
        // second shows what the rotation does after a failure.
        QVERIFY(rig.load({imageAd(QStringLiteral("First"), QStringLiteral("connect"), first.toString()),
                          adFeedItem(QStringLiteral("Second"), QStringLiteral("connect"))}));
        if (attempts != QLatin1String("-"))
            rig.ads->services.config.insert(QString::fromLatin1(kAdsCacheAttemptsKey), attempts);
        // The picture arrives at the chosen look (looks are a second apart from time 0).
        if (keptAtLook == 1)
            rig.ads->services.kept.insert(first);
        else if (keptAtLook > 1)
            startDetached([](Rig &r, QUrl url, int at) -> QCoro::Task<> {
                // One millisecond early, so the picture is there before the look instead of
                // competing with it: for look 3 it arrives at 1999 ms and the look is at 2000 ms.
                co_await r.timeline.sleep(std::chrono::seconds(at - 1) - 1ms);
                r.ads->services.kept.insert(url);
            }(rig, first, keptAtLook));
        rig.ads->services.looks = 0;
        QVERIFY(rig.show(QStringLiteral("connect")));
        // Showing the picture adds one look to those of the wait, so it is taken off: found at the
        // third look, the fake has counted four.
        QCOMPARE(rig.ads->services.looks - (shown ? 1 : 0), looks);
        QCOMPARE(rig.timeline.now(), std::chrono::milliseconds(std::chrono::seconds(seconds)));
        QCOMPARE(rig.ads->adverts.openInterstitialCount(), shown ? 1 : 0);
        QCOMPARE(rig.ads->ads.isAdShowing(QStringLiteral("connect")), shown);
        // The counter moves even when nothing was shown. That is why the next event takes the
        // second advert and not the first again.
        QCOMPARE(rig.ads->ads.rotationCounter(QStringLiteral("connect")), 1);
        if (shown)
            return;
        // A picture that never arrived does not hold the placement: its next event shows the next advert.
        QVERIFY(rig.show(QStringLiteral("connect")));
        AdViewState *next = onlyOverlay(rig.ads->adverts);
        QVERIFY(next);
        QCOMPARE(next->title(), QStringLiteral("Second"));
    }

    void interstitialOfAnUnknownPlacementShowsNothing()
    {
        Rig rig;
        QVERIFY(rig.load({adFeedItem(QStringLiteral("A"), QStringLiteral("login"))}));
        // The task still has to end for a placement without adverts, and its counter stays at 0.
        QVERIFY(rig.show(QStringLiteral("signup")));
        QCOMPARE(rig.ads->adverts.openInterstitialCount(), 0);
        QCOMPARE(rig.ads->ads.rotationCounter(QStringLiteral("signup")), 0);
    }

    // The close control counts down the display time, then the auto-dismiss time closes it.
    void interstitialCountdowns_data()
    {
        QTest::addColumn<int>("display");
        QTest::addColumn<int>("dismiss");
        QTest::addColumn<QStringList>("texts");  // the close control's text each second from 0
        QTest::addColumn<int>("closesAt");       // seconds; -1: stays until closed
        // With no dismiss time the text counts the display time down and is empty at second 5,
        // when the view may be closed; nothing closes it by itself.
        QTest::newRow("display five") << 5 << 0
                                      << QStringList{"ads_display_time 5", "ads_display_time 4", "ads_display_time 3",
                                                     "ads_display_time 2", "ads_display_time 1", ""}
                                      << -1;
        // With both times set the text counts the dismiss time from the start, even while closing
        // is still refused. Closing is first allowed at second 3, where the texts end.
        QTest::newRow("dismiss ten, display three")
            << 3 << 10
            << QStringList{"ads_dismiss_time 10", "ads_dismiss_time 9", "ads_dismiss_time 8", "ads_dismiss_time 7"} << 10;
        QTest::newRow("closable at once") << 0 << 0 << QStringList{""} << -1;
    }
    void interstitialCountdowns()
    {
        QFETCH(int, display);
        QFETCH(int, dismiss);
        QFETCH(QStringList, texts);
        QFETCH(int, closesAt);
        Rig rig;
        QJsonObject item = adFeedItem(QStringLiteral("Count"), QStringLiteral("wakeup"));
        item.insert(QStringLiteral("field_display_time"), display);
        item.insert(QStringLiteral("field_auto_dismiss_time"), dismiss);
        QVERIFY(rig.load({item}));
        QVERIFY(rig.show(QStringLiteral("wakeup")));
        // A QPointer turns null when the view is destroyed, which lets the last check of this test
        // see that the closed view was really deleted.
        QPointer<AdViewState> view = onlyOverlay(rig.ads->adverts);
        QVERIFY(view);
        for (int second = 0; second < texts.size(); ++second) {
            // Half-way through each second: that second's ticks have run.
            QVERIFY(rig.advanceTo(std::chrono::seconds(second) + 500ms));
            QCOMPARE(view->closeText(), texts.at(second));
            QCOMPARE(view->closeGlyph(), second >= display);
            // Closing is refused while the display time runs.
            if (second < display)
                QVERIFY(!view->close());
        }
        if (closesAt >= 0) {
            QVERIFY(rig.timeline.runUntil([&] { return rig.ads->adverts.openInterstitialCount() == 0; }));
            QCOMPARE(rig.timeline.now(), std::chrono::milliseconds(std::chrono::seconds(closesAt)));
            QCOMPARE(rig.ads->services.events.last().first, QStringLiteral("ad_dismiss"));
            QCOMPARE(rig.ads->services.events.last().second.value(QStringLiteral("duration")).toInt(), 0);
        } else {
            // The same call returned false during the countdown. Those refused calls left no
            // ad_dismiss behind, as the event list shows.
            QVERIFY(view->close());
            QCOMPARE(rig.ads->adverts.openInterstitialCount(), 0);
            QCOMPARE(rig.ads->services.eventNames(), (QStringList{"ad_display", "ad_dismiss"}));
        }
        QVERIFY(!rig.ads->ads.isAdShowing(QStringLiteral("wakeup")));
        QTRY_VERIFY(!view);
    }

    void tapOpensTheLinkAndCounts()
    {
        Rig rig;
        QJsonObject item = adFeedItem(QStringLiteral("Linked"), QStringLiteral("login"));
        item.insert(QStringLiteral("field_link"), QStringLiteral("https://offers.example/x"));
        QVERIFY(rig.load({item, adFeedItem(QStringLiteral("Plain"), QStringLiteral("guest"))}));
        QVERIFY(rig.show(QStringLiteral("login")));
        QVERIFY(rig.show(QStringLiteral("guest")));
        const QList<QObject *> open = rig.ads->adverts.interstitials();
        QCOMPARE(open.size(), 2);
        for (QObject *view : open)
            qobject_cast<AdViewState *>(view)->tap();
        // The advert without a link opens nothing, yet its tap is counted like the other.
        QCOMPARE(rig.ads->services.links, QStringList{"https://offers.example/x"});
        QCOMPARE(rig.ads->services.eventNames(),
                 (QStringList{"ad_display", "ad_display", "ad_click_custom", "ad_click_custom"}));
        // Index 2 is the first click, after the two displays. It belongs to the linked advert,
        // since the overlays are listed in the order they were opened.
        QCOMPARE(rig.ads->services.events.at(2).second,
                 (QVariantMap{{"region", "login"}, {"title", "Linked"}}));
    }

    // A banner stays for its display time in units of the multiplier, then hands over.
    void bannerHandsOver_data()
    {
        // The advert's display time is 3. The default gives 180 seconds, so the multiplier is 60;
        // 0 is raised to 1 and gives 3 seconds; 10 gives 30.
        QTest::addColumn<QString>("multiplier");
        QTest::addColumn<int>("seconds");
        QTest::newRow("default") << "-" << 180;
        QTest::newRow("zero counts as one") << "0" << 3;
        QTest::newRow("ten") << "10" << 30;
    }
    void bannerHandsOver()
    {
        QFETCH(QString, multiplier);
        QFETCH(int, seconds);
        Rig rig;
        if (multiplier != QLatin1String("-"))
            rig.ads->services.config.insert(QString::fromLatin1(kAdsBannerTimeMultiplierKey), multiplier);
        QJsonObject first = adFeedItem(QStringLiteral("First"), QStringLiteral("home_footer"));
        first.insert(QStringLiteral("field_display_time"), 3);
        QVERIFY(rig.load({first, adFeedItem(QStringLiteral("Second"), QStringLiteral("home_footer"))}));
        QObject owner;
        AdViewState *banner = rig.ads->adverts.makeBanner(QStringLiteral("home_footer"), &owner);
        QCOMPARE(banner->title(), QStringLiteral("First"));
        QVERIFY(rig.ads->ads.isAdShowing(QStringLiteral("home_footer")));
        // The same view object takes over the next advert, so the pointer stays usable. Running
        // stops at the change, which makes now() the length of the stay.
        QVERIFY(rig.timeline.runUntil([&] { return banner->title() == QLatin1String("Second"); }));
        QCOMPARE(rig.timeline.now(), std::chrono::milliseconds(std::chrono::seconds(seconds)));
        QCOMPARE(rig.ads->ads.rotationCounter(QStringLiteral("home_footer")), 2);
        delete banner;
        QVERIFY(!rig.ads->ads.isAdShowing(QStringLiteral("home_footer")));
    }

    void bannerEndsWhenItsAudienceGoes()
    {
        Rig rig;
        QJsonObject vipOnly = adFeedItem(QStringLiteral("Vip"), QStringLiteral("home_footer"));
        // The advert targets free users despite the variable's name, so it goes away when the user
        // becomes vip.
        vipOnly.insert(QStringLiteral("field_target"), QStringLiteral("free"));
        QVERIFY(rig.load({vipOnly}));
        QObject owner;
        AdViewState *banner = rig.ads->adverts.makeBanner(QStringLiteral("home_footer"), &owner);
        QVERIFY(banner->hasAdvert());
        rig.ads->audience.type = QStringLiteral("vip");
        rig.ads->ads.notifyAudienceChanged();
        // The view is done and the placement free at once, while the advert itself is dropped only
        // when the timeline runs.
        QVERIFY(banner->isDone());
        QVERIFY(!rig.ads->ads.isAdShowing(QStringLiteral("home_footer")));
        // The host rotates: nothing left for this user.
        QVERIFY(rig.timeline.runUntil([&] { return !banner->hasAdvert(); }));
    }

    // A banner of the old language ends once the new language's adverts arrive.
    void bannerFollowsTheLanguage()
    {
        Rig rig;
        QVERIFY(rig.load({adFeedItem(QStringLiteral("English"), QStringLiteral("home_footer"))}));
        QObject owner;
        AdViewState *banner = rig.ads->adverts.makeBanner(QStringLiteral("home_footer"), &owner);
        QCOMPARE(banner->title(), QStringLiteral("English"));
        // The language has to change before the reload. The banner then switches without the
        // timeline moving, and the switch counts as a second rotation.
        rig.ads->language.value = QStringLiteral("zh_hans");
        QVERIFY(rig.load({adFeedItem(QStringLiteral("Chinese"), QStringLiteral("home_footer"))}));
        QCOMPARE(banner->title(), QStringLiteral("Chinese"));
        QCOMPARE(rig.ads->ads.rotationCounter(QStringLiteral("home_footer")), 2);
        QVERIFY(rig.ads->ads.isAdShowing(QStringLiteral("home_footer")));
    }

    void imageWithoutPictureBecomesText()
    {
        Rig rig;
        // The type says image but the address is empty; the advert is still shown, as text.
        QVERIFY(rig.load({imageAd(QStringLiteral("Bare"), QStringLiteral("checkin"), QString())}));
        QVERIFY(rig.show(QStringLiteral("checkin")));
        AdViewState *view = onlyOverlay(rig.ads->adverts);
        QVERIFY(view);
        QCOMPARE(view->kind(), QStringLiteral("text"));
        QVERIFY(!view->showsImage());
        // The advert itself changed, for every later view.
        QCOMPARE(rig.ads->ads.adsForPlacement(QStringLiteral("checkin")).first()->value(QStringLiteral("field_type")),
                 QVariant(QStringLiteral("text")));
    }
};

VX_TEST_MAIN(TestAdvertsHost)
#include "tst_adverts_host.moc"
