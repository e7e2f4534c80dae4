/*
 * Feeds hand-made tours through TourFeed, TourOverlayState, DialogHost and PageTourPresenter, with
 * fakes standing in for the tour source, viewer, pictures and stage. Typically a test fills a
 * TourRig, calls load() and then show(), moves the open state with next() or skip(), and checks
 * the dialogs, the seen tours and the pages gone to. The placement, colour and label tests need no
 * rig: they call the parsers or build a state themselves. Closing an overlay takes effect through
 * the event loop, so its results are polled for.
 */
#include "support/config_map.h"
// The tour overlay without a window: placements, colours, the steps of a merged tour, moving
// through them, and when a page's tour is shown, marked seen and leads on.
#include "support/fake_startup_work.h"
#include "support/fixed_language.h"
#include "support/menu_fakes.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/tour_fakes.h"

#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "core/app_statics.h"
#include "core/storage_keys.h"
#include "ui/dialog_host.h"
#include "ui/tour_overlay.h"

using namespace vx;
using namespace vx::test;

namespace {

// A feed with tours loaded and a presenter over a dialog host of its own.
struct TourRig
{
    // The host is chosen and the items are filed under "en" here, but nothing is fetched yet. A
    // test can still change the fakes before it calls load().
    explicit TourRig(const QList<QJsonObject> &items = {})
    {
        hosts.setChosenHost(QStringLiteral("https://api.example"), true);
        source.feeds["en"] = items;
    }

    // A task that gives no result counts as false too, so a QVERIFY around this fails both for a
    // load that fails and for one that never ends.
    bool load() { return runTaskFor(feed.loadTours()).value_or(false); }
    // Starts a page's tour; true once its overlay is open.
    bool show(const QString &page)
    {
        // Started without waiting for the task, because the test has to act on the overlay while
        // it is open. The wait below runs the event loop for up to 5000 ms. It looks only at the
        // number of dialogs, so it means something only when none was open before.
        startDetached(presenter.showPageTour(page));
        return QTest::qWaitFor([this] { return dialogs.count() > 0; }, 5000);
    }
    // The open overlay's state.
    TourOverlayState *shown() const { return presenter.shownTour(); }

    // The order of these members matters. They are built from top to bottom, and feed and
    // presenter are given the ones above them, so both must come after everything they are handed.
    // Destruction runs the other way, so the presenter goes first.
    FakeTourSource source;
    HostState hosts;
    FixedLanguage language;
    FakeTourViewer viewer;
    FakeTourPictures pictures;
    FakeTourStage stage;
    KeyTexts texts;
    // The rig keeps this pointer because the feed is handed the store itself, not the pointer; the
    // store must live as long as the feed does.
    std::shared_ptr<PreferenceStore> prefs = emptyPreferences();
    test::ConfigMap config;
    TourFeed feed{TourFeed::Collaborators{source, hosts, language, viewer, pictures, *prefs,
                                          [] { return QDateTime::currentDateTimeUtc(); }, config}};
    DialogHost dialogs{nullptr};
    // It works with the same feed, dialogs, stage and pictures that the tests reach through the
    // rig, so setting rig.stage.top, for example, decides what the presenter finds on top.
    PageTourPresenter presenter{feed, dialogs, stage, pictures, texts};
};

// Builds a placement map in one expression, for both the inputs and the expected results. A key
// given twice keeps its last value.
QVariantMap place(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &[key, value] : entries)
        map.insert(key, value);
    return map;
}

// One tour's pictures come as a single string with "|" between the addresses. This tour has two
// steps and the next one three, so merging them gives five.
const QString kTwoPictures = QStringLiteral("https://cdn.example/a1.png|https://cdn.example/a2.png");
const QString kThreePictures =
    QStringLiteral("https://cdn.example/b1.png|https://cdn.example/b2.png|https://cdn.example/b3.png");

} // namespace

class TestTourOverlay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so one row
    // cannot leave app-wide state behind for the next.
    void init() { resetAppStatics(); }

    void placements_data()
    {
        // The rows pin three rules. Defaults are used only when the value is absent or empty. A
        // result without top or bottom gets 0 on the edge that bottomEdge picks. With withAlign an
        // "align" is added: -1 for start, 0 for centre, 1 for end.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariantMap>("defaults");
        QTest::addColumn<bool>("bottomEdge");
        QTest::addColumn<bool>("withAlign");
        QTest::addColumn<QVariantMap>("expected");
        const QVariantMap topRight = place({{"top", 0}, {"right", 0}});
        QTest::newRow("no value: defaults") << QVariant() << topRight << false << false
                                            << place({{"top", 0.0}, {"right", 0.0}});
        QTest::newRow("empty map: defaults") << QVariant(QVariantMap()) << topRight << false << true
                                             << place({{"top", 0.0}, {"right", 0.0}, {"align", 1}});
        // The defaults replace a missing value as a whole and are not merged into a given one:
        // neither "top" nor "right" from topRight turns up in the result.
        QTest::newRow("numbers as text") << QVariant(place({{"left", "12.5"}, {"bottom", 40}})) << topRight << false
                                         << false << place({{"left", 12.5}, {"bottom", 40.0}});
        QTest::newRow("no vertical edge: top") << QVariant(place({{"left", 10}})) << QVariantMap() << false << false
                                               << place({{"left", 10.0}, {"top", 0.0}});
        QTest::newRow("no vertical edge: bottom") << QVariant(place({{"left", 10}})) << QVariantMap() << true << false
                                                  << place({{"left", 10.0}, {"bottom", 0.0}});
        // "high" is dropped because it is no number. That leaves no vertical edge, so the 0.0
        // expected for "top" is the filled-in edge and not a reading of the text.
        QTest::newRow("not a number") << QVariant(place({{"top", "high"}, {"left", 5}})) << QVariantMap() << false
                                      << false << place({{"left", 5.0}, {"top", 0.0}});
        // With both sides given, the larger distance decides: 300 from the left against 20 from
        // the right puts the control at the right end, so align is 1. The row with left 10 and
        // right 20 goes the other way and gives -1.
        QTest::newRow("left 300 right 20: right") << QVariant(place({{"left", 300}, {"right", 20}})) << QVariantMap()
                                                  << false << true
                                                  << place({{"left", 300.0}, {"right", 20.0}, {"top", 0.0}, {"align", 1}});
        QTest::newRow("left only: start") << QVariant(place({{"left", 30}})) << QVariantMap() << false << true
                                          << place({{"left", 30.0}, {"top", 0.0}, {"align", -1}});
        QTest::newRow("left 10 right 20: start") << QVariant(place({{"left", 10}, {"right", 20}})) << QVariantMap()
                                                 << false << true
                                                 << place({{"left", 10.0}, {"right", 20.0}, {"top", 0.0}, {"align", -1}});
        // An explicit "center" wins over the edges and gives 0, although only "right" is set.
        QTest::newRow("centre") << QVariant(place({{"right", 20}, {"align", "center"}})) << QVariantMap() << false
                                << true << place({{"right", 20.0}, {"top", 0.0}, {"align", 0}});
        // An align word that is not known gives -1 and does not fall back to comparing the edges,
        // even though the only side set here is "right".
        QTest::newRow("unknown align") << QVariant(place({{"right", 20}, {"align", "middle"}})) << QVariantMap()
                                       << false << true << place({{"right", 20.0}, {"top", 0.0}, {"align", -1}});
    }
    void placements()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariantMap, defaults);
        QFETCH(bool, bottomEdge);
        QFETCH(bool, withAlign);
        QFETCH(QVariantMap, expected);
        QCOMPARE(parseTourPosition(value, defaults, bottomEdge, withAlign), expected);
    }

    void colours_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        // 4294901760 is 0xFFFF0000, read as alpha, red, green, blue: opaque red. It is passed as a
        // double, the type JSON numbers have, and a double holds it exactly.
        QTest::newRow("number") << QVariant(4294901760.0) << "#ffff0000";
        // 4278190335 is 0xFF0000FF, opaque blue, so decimal digits in a text are read just like a
        // number.
        QTest::newRow("decimal text") << QVariant("4278190335") << "#ff0000ff";
        QTest::newRow("hexadecimal text") << QVariant("0x8000FF00") << "#8000ff00";
        QTest::newRow("words") << QVariant("green") << "";
        // This value needs 33 bits, one more than four colour channels hold. It has to be refused,
        // not cut down to 0xFFFFFFFF, which would be opaque white.
        QTest::newRow("too large") << QVariant("0x1FFFFFFFF") << "";
        QTest::newRow("negative") << QVariant(-1) << "";
        QTest::newRow("absent") << QVariant() << "";
    }
    void colours()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        const std::optional<QColor> colour = parseTourColor(value);
        // A missing colour is turned into an empty string so that one column covers both outcomes.
        // HexArgb is needed because the plain name leaves out the alpha, and then "#8000ff00"
        // could not be told from opaque green.
        QCOMPARE(colour ? colour->name(QColor::HexArgb) : QString(), expected);
    }

    // Five pictures of two tours: the first two use the first tour's config, the rest the
    // second's; the shadow is the first tour's; unset keys take their defaults.
    void stepsFollowTheirToursConfig()
    {
        // The config is itself JSON text inside a field, hence the escaped quotes. The tours
        // differ in colour and opacity, so a value taken from the wrong tour shows up. The first
        // gives its colour as hexadecimal text and the second as a number.
        TourRig rig({tourItem("1", "home", kTwoPictures, "free",
                              {{"field_extra_config",
                                "{\"backgroundColor\":\"0xFF112233\",\"backgroundOpacity\":0.5,\"fit\":\"contain\"}"}}),
                     tourItem("2", "home", kThreePictures, "free",
                              {{"field_extra_config", "{\"backgroundColor\":4294901760,\"backgroundOpacity\":0.1,"
                                                      "\"skipPosition\":{\"left\":300,\"right\":20}}"}})});
        QVERIFY(rig.load());
        // Both tours are for "home", so they merge into one, with pictures 0 and 1 from the first
        // and 2 to 4 from the second.
        const PageTour merged = rig.feed.buildPageTour("home");
        TourOverlayState state(merged.map, {}, rig.texts);
        QCOMPARE(state.count(), 5);
        QCOMPARE(state.shadowColor(), QColor::fromRgba(0xFF112233));
        // The shadow belongs to the whole overlay, not to a step: 0.5 comes from the first tour,
        // and the second tour's 0.1 is not used.
        QCOMPARE(state.shadowOpacity(), 0.5);
        for (int i = 0; i < 5; ++i) {
            const QVariantMap step = state.stepAt(i);
            const bool first = i < 2;
            QCOMPARE(step.value("color").value<QColor>(), QColor::fromRgba(first ? 0xFF112233 : 0xFFFF0000));
            QCOMPARE(step.value("fit").toString(), first ? QStringLiteral("contain") : QStringLiteral("cover"));
            // Both tours arrive at 1, by different ways. The first has no skipPosition and takes
            // the default corner; the second has left 300 against right 20, which counts as the
            // right end.
            QCOMPARE(step.value("close").toMap().value("align").toInt(), first ? 1 : 1);
            // The default corner has no "left" key at all, so an invalid QVariant is expected for
            // the first tour, not 0.
            QCOMPARE(step.value("close").toMap().value("left"), first ? QVariant() : QVariant(300.0));
            // Neither config places the content, so it is pinned to all four edges and fills the
            // overlay.
            QCOMPARE(step.value("content").toMap(),
                     place({{"top", 0.0}, {"bottom", 0.0}, {"left", 0.0}, {"right", 0.0}}));
            // The controls default to the bottom edge and carry no "align" key, unlike the close
            // control.
            QCOMPARE(step.value("controls").toMap(), place({{"bottom", 0.0}}));
        }
    }

    // The buttons' labels step by step; the last one's depends on where the tour leads.
    void labels_data()
    {
        QTest::addColumn<QString>("nextPage");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("last");
        // A label alone is not enough: without a next page the last button closes the tour, so
        // "Onwards" is ignored.
        QTest::newRow("leads nowhere") << "" << "Onwards" << "tours_close";
        QTest::newRow("leads on, labelled") << "store" << "Onwards" << "Onwards";
        QTest::newRow("leads on, no label") << "store" << "" << "tours_next";
    }
    void labels()
    {
        QFETCH(QString, nextPage);
        QFETCH(QString, label);
        QFETCH(QString, last);
        const QVariantMap map{{"medias", QStringList{"a", "b", "c"}}, {"field_next_step_label", label}};
        // The labels come back as their text keys, so the checks do not depend on any translation.
        const KeyTexts texts;
        TourOverlayState state(map, nextPage, texts);
        QSignalSpy changes(&state, &TourOverlayState::changed);
        QCOMPARE(state.index(), 0);
        QVERIFY(!state.hasPrevious());
        QCOMPARE(state.nextLabel(), QStringLiteral("tours_next"));
        // Going back from the first step must change nothing and send no signal; otherwise views
        // would redraw for no reason.
        state.previous();
        QCOMPARE(state.index(), 0);
        QCOMPARE(changes.size(), 0);
        state.next();
        QVERIFY(state.hasPrevious());
        QCOMPARE(state.previousLabel(), QStringLiteral("tours_prev"));
        QCOMPARE(state.nextLabel(), QStringLiteral("tours_next"));
        state.next();
        QCOMPARE(state.index(), 2);
        QCOMPARE(state.nextLabel(), last);
        state.previous();
        QCOMPARE(state.index(), 1);
        // Two steps forward and one back make three signals. The refused previous() at the start
        // is not among them.
        QCOMPARE(changes.size(), 3);
    }

    // A page's tour over the page on top: finishing it marks its tours seen and, when the tour
    // leads to a page with tours of its own, goes there; skipping marks them seen and stays.
    void finishOrSkip_data()
    {
        QTest::addColumn<QString>("nextPage");
        QTest::addColumn<bool>("finish");
        QTest::addColumn<QStringList>("wentTo");
        QTest::newRow("finish, leads on") << "nodes" << true << QStringList{"nodes"};
        QTest::newRow("skip, leads on") << "nodes" << false << QStringList{};
        // A tour leading to the page it is shown on must not go anywhere.
        QTest::newRow("finish, leads to itself") << "home" << true << QStringList{};
        QTest::newRow("finish, leads to a page without tours") << "store" << true << QStringList{};
        // "logout" does have a tour in this feed, so what holds the move back is that it is an
        // action and not a page. Finishing a tour must not sign the user out.
        QTest::newRow("finish, leads to an action") << "logout" << true << QStringList{};
    }
    void finishOrSkip()
    {
        QFETCH(QString, nextPage);
        QFETCH(bool, finish);
        QFETCH(QStringList, wentTo);
        // The second tour's page field names two pages, "nodes" and "logout", while "store" has
        // none. That lets the rows tell a page without tours from an action that has one.
        TourRig rig({tourItem("1", "home", kTwoPictures, "free", {{"field_next_step_page", nextPage}}),
                     tourItem("2", "nodes|logout", "https://cdn.example/n.png")});
        QVERIFY(rig.load());
        QVERIFY(rig.show("home"));
        QVERIFY(rig.presenter.tourShowing());
        TourOverlayState *state = rig.shown();
        QVERIFY(state);
        const QVariantMap open = rig.dialogs.dialogs().constFirst().toMap();
        QCOMPARE(open.value("view").toString(), QString::fromLatin1(kTourOverlayView));
        // The view finds its state through the dialog's "tour" option, so that must be the very
        // object the presenter hands out, not another one.
        QCOMPARE(open.value("options").toMap().value("tour").value<QObject *>(), state);
        // A tap beside the pictures must not close the tour, since closing it marks it seen.
        QVERIFY(!open.value("barrierDismissible").toBool());
        QCOMPARE(state->nextLabel(), QStringLiteral("tours_next"));

        if (finish) {
            // With two pictures the first call moves to the last step, and the second, made on
            // that last step, finishes the tour.
            state->next();
            state->next();
        } else {
            // Escape and the close control both go back on the dialog.
            QVERIFY(rig.dialogs.back(rig.dialogs.topHandle()));
        }
        // The presenter ends the tour only after the dialog has closed, so the checks below must
        // wait for this.
        QTRY_VERIFY(!rig.presenter.tourShowing());
        QCOMPARE(rig.dialogs.count(), 0);
        // Only tour 1 is recorded. Going on to "nodes" does not mark that page's own tour as seen.
        QCOMPARE(rig.feed.seenToursByPage().value("home"), QStringList{"1"});
        QCOMPARE(rig.stage.wentTo, wentTo);
        QVERIFY(rig.feed.pendingToursForPage("home").isEmpty());
    }

    // The pictures show once kept; one that cannot be fetched stays empty.
    void picturesShowOnceKept()
    {
        TourRig rig({tourItem("1", "home", kTwoPictures)});
        // Set before the tour opens, so that the fetch of the second picture fails from the start.
        rig.pictures.broken.insert(QStringLiteral("https://cdn.example/a2.png"));
        QVERIFY(rig.load());
        QVERIFY(rig.show("home"));
        TourOverlayState *state = rig.shown();
        // The picture is kept some time after the overlay opens, so its source has to be waited
        // for.
        QTRY_COMPARE(state->step().value("source").toString(), QStringLiteral("file:///kept/a1.png"));
        state->next();
        // Lets queued work run first. Without it the empty source below could just mean that the
        // fetch had not been answered yet.
        QVERIFY(runQueuedCalls());
        QCOMPARE(state->step().value("source").toString(), QString());
        // The tour is closed and waited for so that the presenter's task has ended before the rig
        // is destroyed.
        state->skip();
        QTRY_VERIFY(!rig.presenter.tourShowing());
    }

    // Nothing shows while another tour is up, over a page that is not on top, while an
    // interstitial advert is open, or without pictures; such tours stay pending.
    void heldBack_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("top");
        QTest::addColumn<int>("interstitials");
        QTest::newRow("not on top") << "home" << "nodes" << 0;
        QTest::newRow("interstitial open") << "home" << "home" << 1;
        // "store" is on top and no advert is open, so the empty picture list is the only thing
        // left to hold this tour back.
        QTest::newRow("no pictures") << "store" << "store" << 0;
    }
    void heldBack()
    {
        QFETCH(QString, page);
        QFETCH(QString, top);
        QFETCH(int, interstitials);
        TourRig rig({tourItem("1", "home", kTwoPictures), tourItem("2", "store", "")});
        QVERIFY(rig.load());
        rig.stage.top = top;
        rig.stage.interstitials = interstitials;
        // Awaited to its end, unlike in show(): a tour that is held back opens nothing, so the
        // task must finish by itself.
        QVERIFY(runTask(rig.presenter.showPageTour(page)));
        QCOMPARE(rig.dialogs.count(), 0);
        QVERIFY(!rig.presenter.tourShowing());
        // Still pending means it was not marked seen, so the page can offer it again later.
        QCOMPARE(rig.feed.pendingToursForPage(page).size(), 1);
    }

    // A page asking before the first feed waits for it; a second page asking while the first
    // tour is up gets nothing.
    void waitsForTheFeedAndShowsOneAtATime()
    {
        TourRig rig({tourItem("1", "home", kTwoPictures), tourItem("2", "nodes", "https://cdn.example/n.png")});
        // Asked for before load(), so the task has to stay suspended. The queued calls then run to
        // prove that it opens nothing too early.
        startDetached(rig.presenter.showPageTour("home"));
        QVERIFY(runQueuedCalls());
        QCOMPARE(rig.dialogs.count(), 0);
        QVERIFY(rig.load());
        QTRY_COMPARE(rig.dialogs.count(), 1);

        // With "nodes" on top the page itself would be allowed a tour, so only the open one can be
        // the reason for refusing it.
        rig.stage.top = QStringLiteral("nodes");
        QVERIFY(runTask(rig.presenter.showPageTour("nodes")));
        QCOMPARE(rig.dialogs.count(), 1);
        QCOMPARE(rig.feed.pendingToursForPage("nodes").size(), 1);
        rig.shown()->skip();
        QTRY_VERIFY(!rig.presenter.tourShowing());
    }
};

VX_TEST_MAIN(TestTourOverlay)
#include "tst_tour_overlay.moc"
