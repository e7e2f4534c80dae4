// Tours the real client's pages offscreen, signed in against the backend stand-in: every route of
// the route table (the start page aside), in both brand flavours, with a screenshot each; the
// pages for signed-out users after signing out. A QML warning, a blank page or a page without its
// main control fails; so does a page without the keyboard's focus, a pushed page without its back
// control or one that Escape does not leave, and a dialog the page opens that does not take the
// focus or that Escape does not close.
#include "support/purchase_fakes.h"
#include "support/readability.h"
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "ui/app_router.h"
#include "app/app_services.h"
#include "ui/adverts_host.h"
#include "ui/dialog_host.h"
#include "ui/theme_bridge.h"
#include "ui/tour_overlay.h"
#include "content/tour_feed.h"
#include "core/storage_keys.h"
#include "platform/preference_store.h"
#include "core/app_statics.h"
#include "core/theme_flavor.h"
#include "config/language_switch.h"
#include "core/locale_model.h"

#include <QAccessible>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

using namespace vx;
using vx::test::SignedInClient;

namespace {

struct TourStop
{
    // The object name of the control a user comes to the page for.
    QString mainControl;
    // The object name of a control that opens a dialog on the page as the tour finds it; empty
    // when it has none.
    QString dialogControl;
    // The in-app arguments the page is opened with, as the client's own navigation gives them.
    QVariantMap extra = {};
};

// What the tour looks for on each page of the route table; a page added to the table adds its
// line here. The pages for signed-out users are toured signed out: their buttons, pressed with
// the fields empty, answer with a failure popup.
const QHash<RouteId, TourStop> &tourStops()
{
    static const QHash<RouteId, TourStop> stops{
        {RouteId::Home, {QStringLiteral("connectButton"), {}}},
        {RouteId::Nodes, {QStringLiteral("nodeTabs"), {}}},
        {RouteId::Unbind, {QStringLiteral("deviceList"), {}}},
        {RouteId::Menu, {QStringLiteral("signEntry"), {}}},
        {RouteId::Contact, {QStringLiteral("contactTile_0"), QStringLiteral("contactTile_0")}},
        {RouteId::Login, {QStringLiteral("loginButton"), QStringLiteral("loginButton")}},
        {RouteId::Code, {QStringLiteral("codeRequestButton"), QStringLiteral("codeRequestButton")}},
        {RouteId::Register, {QStringLiteral("registerButton"), QStringLiteral("registerButton")}},
        {RouteId::Setting, {QStringLiteral("routingModeRow"), QStringLiteral("routingModeRow")}},
        {RouteId::Languages, {QStringLiteral("language_en"), {}}},
        {RouteId::Country, {QStringLiteral("autoCountryRow"), {}}},
        {RouteId::Refer, {QStringLiteral("referCard"), {}}},
        {RouteId::About, {QStringLiteral("versionText"), {}}},
        {RouteId::Store, {QStringLiteral("storeTabs"), {}}},
        {RouteId::PaymentPending,
         {QStringLiteral("paymentQrCode"), {},
          QVariantMap{{"payment", QVariantMap{{"oid", "tour-1"}, {"method", "alipay"}, {"expire", "15"},
                                              {"payurl", "https://pay.standin.invalid/pay/tour-1"}}},
                      {"qrcode", true}}}},
        {RouteId::PaymentStatus, {QStringLiteral("accountRedirectButton"), {}}},
        {RouteId::PlanUpgrade, {QStringLiteral("upgradeContent"), {}}},
        {RouteId::Account, {QStringLiteral("planOrders"), QStringLiteral("deleteAccountButton")}},
        {RouteId::AccountManage, {QStringLiteral("accountSections"), {}}},
        {RouteId::Redeem, {QStringLiteral("redeemButton"), QStringLiteral("redeemButton")}},
        {RouteId::Faq, {QStringLiteral("faqQuestion"), {}}},
        {RouteId::TopSites, {QStringLiteral("hideSitesBox"), {}}},
        {RouteId::Share, {QStringLiteral("pointsBox"), QStringLiteral("referralShareButton")}},
        {RouteId::ShareHistory, {QStringLiteral("historyTable"), {}}},
    };
    return stops;
}

bool isInside(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

// Country codes of the long region list; "us" has several regions, which group.
const QStringList kRegionCodes{"us", "jp", "de", "fr", "gb", "sg", "ca", "au", "nl", "se", "ch", "it", "es",
                               "br", "in", "kr", "hk", "tw", "mx", "ar", "pl", "no", "fi", "dk", "ie", "at",
                               "be", "pt", "nz", "za", "tr", "ae", "il", "th", "vn", "my", "id", "ph"};

// A node list long enough to scroll on every tab, with names that wrap; and the names and
// weights of its regions.
QJsonObject longRegionSeed()
{
    QJsonArray nodes;
    QJsonObject english, chinese, extras;
    int port = 20000;
    for (const char *type : {"free", "regular", "vip"}) {
        for (int i = 0; i < kRegionCodes.size(); ++i) {
            const QString code = kRegionCodes[i];
            for (const QString &area : (code == QLatin1String("us") ? QStringList{"west", "east", "central"}
                                                                    : QStringList{"main"})) {
                const QString region = code + QLatin1Char('_') + area;
                nodes.append(QJsonObject{{"type", type}, {"id", QStringLiteral("%1-%2").arg(type, region)},
                                         {"name", region}, {"host", region + ".standin.local"},
                                         {"ip", "127.0.0.1"}, {"port", QString::number(port++)},
                                         {"region", region}, {"provider", "standin"}, {"status", "online"}});
                english.insert(region, i % 5 == 0 ? QStringLiteral("%1 %2, a region with a name long enough to wrap")
                                                           .arg(code.toUpper(), area)
                                                     : QStringLiteral("%1 %2").arg(code.toUpper(), area));
                chinese.insert(region, QStringLiteral("%1 地区 %2").arg(code.toUpper(), area));
                extras.insert(region, QJsonObject{{"weight", QString::number(i)}});
            }
        }
    }
    return {{"nodes", nodes}, {"regions", QJsonObject{{"en", english}, {"zh_hans", chinese}}}, {"region_extras", extras}};
}

// The configured notices of the home page: a scrolling bar and a popup in HTML with a link.
QJsonObject homeNotices()
{
    return {{"home_notice_bar", "Three new countries this week, and faster servers in Asia"},
            {"home_notice_bar_link", "https://velmorix.example/news"},
            {"home_popup", "<p><b>New:</b> servers in three more countries.</p><p>See what changed this week.</p>"},
            {"home_popup_link", "https://velmorix.example/news"}};
}

// The stand-in's feeds (with their tour of the contact page) and a guided tour of two pictures on
// the nodes page, for every user.
QJsonObject feedsWithANodesTour()
{
    QFile seedFile(vx::test::StandinProcess::seedPath());
    if (!seedFile.open(QIODevice::ReadOnly))
        return {};
    QJsonObject feeds = QJsonDocument::fromJson(seedFile.readAll()).object().value(QStringLiteral("web_content")).toObject();
    const QJsonObject tour{{"nid", "tour-nodes"},
                           {"field_app_page", "nodes"},
                           {"field_medias", "/images/tour-1.png|/images/tour-2.png"},
                           {"field_target", "anonymous|guest|new|free|free_purchased|regular|vip"},
                           {"field_extra_config", "{\"backgroundOpacity\":0.85,\"fit\":\"contain\"}"}};
    for (const char *language : {"en", "zh-hans"}) {
        QJsonObject feed = feeds.value(QLatin1String(language)).toObject();
        QJsonArray tours = feed.value(QStringLiteral("tour")).toArray();
        tours.append(tour);
        feed.insert(QStringLiteral("tour"), tours);
        feeds.insert(QLatin1String(language), feed);
    }
    return feeds;
}

// Distinct colours on a grid over the picture: a blank page has one or two.
int colourCount(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

} // namespace

class TestRouteTour : public QObject
{
    Q_OBJECT

private:
    SignedInClient m_client;
    QString m_outDir;

    // The routes of the table the tour opens signed in, or (signedOut) once signed out.
    QList<RouteId> tourRoutes(bool signedOut)
    {
        QList<RouteId> routes;
        for (const Route &route : m_client.services().router().routes().routes())
            if (route.id != kStartRoute && (route.signIn == RouteSignIn::SignedOutOnly) == signedOut)
                routes << route.id;
        return routes;
    }

    void addTourRows(bool signedOut)
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("mainControl");
        QTest::addColumn<QString>("dialogControl");
        for (const char *word : {kPirnWord, kVelmorixWord})
            for (RouteId route : tourRoutes(signedOut)) {
                const TourStop stop = tourStops().value(route);
                QTest::addRow("%s %s", qPrintable(routeName(route)), word)
                    << QString::fromLatin1(word) << routeName(route) << stop.mainControl << stop.dialogControl;
            }
    }

    // Whether the keyboard's focus is on the page on top, not in a dialog or nowhere.
    static bool focusOnPage()
    {
        QQuickWindow *window = SignedInClient::window();
        QQuickItem *pages = SignedInClient::findItem(QStringLiteral("pageStack"));
        return window && pages && isInside(window->activeFocusItem(), pages);
    }

    // Presses the control, waits for the dialog it opens (past any busy one) and closes it with
    // Escape: the dialog has the focus while open, and the page has it again afterwards.
    void escapeClosesTheDialogOf(const QString &control)
    {
        DialogHost &dialogs = m_client.services().dialogs();
        QCOMPARE(dialogs.count(), 0);
        QQuickItem *item = SignedInClient::findItem(control);
        QVERIFY2(item, qPrintable(control));
        QVERIFY(SignedInClient::click(item));
        auto dismissibleOnTop = [&dialogs] {
            const QVariantList open = dialogs.dialogs();
            return !open.isEmpty() && !open.last().toMap().value(QStringLiteral("blocksBack")).toBool();
        };
        QTRY_VERIFY_WITH_TIMEOUT(dismissibleOnTop(), 30000);
        const int open = dialogs.count();
        QTRY_VERIFY(SignedInClient::window()->activeFocusItem() && !focusOnPage());
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(dialogs.count(), open - 1);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.count(), 0, 30000);
        QTRY_VERIFY(focusOnPage());
    }

    // One more frame, with the page laid out: the window is not blank, is kept as <name>.png, and
    // its text and icons read on what they are drawn on.
    void checkShownWindow(const QString &name)
    {
        QVERIFY(SignedInClient::nextFrame());
        QQuickWindow *window = SignedInClient::window();
        const QImage image = window->grabWindow();
        QVERIFY2(colourCount(image) > 20, "the page looks blank");
        QVERIFY(image.save(QDir(m_outDir).filePath(name + QStringLiteral(".png"))));
        const QStringList unreadable = vx::test::unreadableTexts(window);
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));
    }

    // The page has the keyboard's focus, and Escape takes it off the stack.
    void checkFocusAndWayBack(const QString &route)
    {
        QVERIFY(QTest::qWaitForWindowActive(SignedInClient::window()));
        QTRY_VERIFY2(focusOnPage(), "the page has the keyboard's focus");
        escapeGoesBackFrom(route);
    }

    // A pushed page has its back control, named, and Escape takes it off; home is the root and
    // stays.
    void escapeGoesBackFrom(const QString &route)
    {
        AppRouter &router = m_client.services().router();
        QQuickItem *back = SignedInClient::findItem(QStringLiteral("backButton"));
        const qsizetype depth = router.stack().size();
        if (route == routeName(kRootRoute)) {
            QCOMPARE(depth, 1);
            QVERIFY(!back);
        } else {
            QVERIFY2(router.canPop(), "only home is a root");
            QVERIFY2(back, "a pushed page has a back control");
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(back);
            QVERIFY(accessible && !accessible->text(QAccessible::Name).isEmpty());
        }
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        if (depth == 1) {
            QCOMPARE(router.stack().size(), 1);
            QCOMPARE(router.stack().last().page.name, route);
        } else {
            QTRY_COMPARE(router.stack().size(), depth - 1);
            QVERIFY(router.stack().last().page.name != route);
        }
        QTRY_VERIFY(focusOnPage());
    }

    // One row per brand flavour.
    static void addFlavorRows()
    {
        QTest::addColumn<QString>("flavorWord");
        for (const char *word : {kPirnWord, kVelmorixWord})
            QTest::newRow(word) << QString::fromLatin1(word);
    }

    // Takes the flavour's look and opens the page over home alone.
    void openOverHome(const QString &flavorWord, RouteId route, const QVariant &extra = {})
    {
        setAppWord(flavorWord);
        m_client.services().theme().refresh();
        AppRouter &router = m_client.services().router();
        router.go(RouteId::Home);
        QTRY_COMPARE(router.stack().size(), 1);
        router.push(route, extra);
    }

    // Forgets the tours seen on the page, and only those: the other pages' tours stay away from
    // the pages toured later.
    void forgetSeenTours(const QString &page)
    {
        QMap<QString, QStringList> seen = m_client.services().tourFeed().seenToursByPage();
        seen.remove(page);
        QJsonObject marks;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            marks.insert(it.key(), QJsonArray::fromStringList(it.value()));
        QVERIFY(vx::test::runTask(m_client.services().preferences().set(
            pref::tours, QString::fromUtf8(QJsonDocument(marks).toJson(QJsonDocument::Compact)))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        m_outDir = QDir(QStringLiteral(VX_BINARY_DIR)).filePath(QStringLiteral("screenshots/tour"));
        QDir().mkpath(m_outDir);
        // The account page offers the deletion, so the tour meets its dialog.
        QJsonObject configuration = homeNotices();
        configuration.insert(QStringLiteral("acc_deletion_status"), QStringLiteral("{\"status\":true,\"macos\":\"all\"}"));
        // A purchase service that is there, so the store page can offer its in-app purchase view.
        m_client.purchases = std::make_shared<vx::test::ScriptedPurchaseService>();
        QJsonObject seed = longRegionSeed();
        seed.insert(QStringLiteral("web_content"), feedsWithANodesTour());
        const QString error = m_client.start(configuration, seed);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // QtTest forgets the warnings to fail on after each test function.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void cleanupTestCase()
    {
        setAppWord(QString::fromLatin1(kPirnWord));
        refreshThemeFlavor();
    }

    // Every page of the table is toured, with the control it is there for.
    void everyRouteHasItsMainControl()
    {
        const QList<RouteId> toured = tourRoutes(false) + tourRoutes(true);
        QCOMPARE(toured.size(), m_client.services().router().routes().routes().size() - 1);
        for (RouteId route : toured)
            QVERIFY2(!tourStops().value(route).mainControl.isEmpty(), qPrintable(routeName(route)));
    }

    // The home page as a returning user meets it: the popup over the page, the notice bar and the
    // usage card. The popup takes the focus; once "not show again" is ticked, Escape closes it for
    // good and the page has the focus again.
    void homeShowsItsNoticePopupAndCard()
    {
        setAppWord(QString::fromLatin1(kVelmorixWord));
        m_client.services().theme().refresh();
        AppRouter &router = m_client.services().router();
        router.go(RouteId::Home);
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Home));
        DialogHost &dialogs = m_client.services().dialogs();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.count(), 1, 30000);
        QQuickItem *line = nullptr;
        QTRY_VERIFY((line = SignedInClient::findItem(QStringLiteral("popupLine"))));
        QVERIFY(line->property("text").toString().contains(QLatin1String("three more countries")));
        QTRY_VERIFY(SignedInClient::findItem(QStringLiteral("homeNoticeBar")));
        QQuickItem *card = SignedInClient::findItem(QStringLiteral("planUsageCard"));
        QVERIFY(card);
        QVERIFY(SignedInClient::findItem(QStringLiteral("homeShareButton")));
        QQuickWindow *window = SignedInClient::window();
        QVERIFY(SignedInClient::nextFrame());
        const QImage image = window->grabWindow();
        QVERIFY2(colourCount(image) > 20, "the page looks blank");
        QVERIFY(image.save(QDir(m_outDir).filePath(QStringLiteral("home-popup-%1.png").arg(QString::fromLatin1(kVelmorixWord)))));
        // The popup itself; the page behind it is dimmed on purpose and read undimmed elsewhere.
        QQuickItem *popup = line;
        while (popup->parentItem() && popup->parentItem() != window->contentItem()
               && !popup->parentItem()->inherits("QQuickOverlay"))
            popup = popup->parentItem();
        const QStringList unreadable = vx::test::unreadableTexts(window, popup);
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));

        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(window->activeFocusItem() && !focusOnPage());
        QQuickItem *box = SignedInClient::findItem(QStringLiteral("popupCheckbox"));
        QVERIFY(box);
        QVERIFY(SignedInClient::click(box));
        QTRY_VERIFY(box->property("checked").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(dialogs.count(), 0);
        QTRY_VERIFY(focusOnPage());
        QTRY_VERIFY(!SignedInClient::findItem(QStringLiteral("popupLine")));
        const QImage page = window->grabWindow();
        QVERIFY(page.save(QDir(m_outDir).filePath(QStringLiteral("home-notice-%1.png").arg(QString::fromLatin1(kVelmorixWord)))));
    }

    // The home page with the feed's footer banner, and an interstitial over it: the interstitial
    // takes the focus, Escape closes it, and the page has the focus again.
    void homeShowsItsAdverts_data() { addFlavorRows(); }
    void homeShowsItsAdverts()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        m_client.services().theme().refresh();
        AppRouter &router = m_client.services().router();
        router.go(RouteId::Home);
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Home));
        DialogHost &dialogs = m_client.services().dialogs();
        while (dialogs.count() > 0)
            dialogs.closeTop();
        QQuickItem *banner = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((banner = SignedInClient::findItem(QStringLiteral("footerAd"))) && banner->height() > 0,
                                 30000);
        QQuickWindow *window = SignedInClient::window();
        QVERIFY(SignedInClient::nextFrame());
        QImage image = window->grabWindow();
        QVERIFY2(colourCount(image) > 20, "the page looks blank");
        QVERIFY(image.save(QDir(m_outDir).filePath(QStringLiteral("home-advert-%1.png").arg(flavorWord))));
        QStringList unreadable = vx::test::unreadableTexts(window);
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));

        AdvertsHost &adverts = m_client.services().adverts();
        adverts.showInterstitialAd(QStringLiteral("checkin"));
        QTRY_VERIFY(SignedInClient::findItem(QStringLiteral("adCloseButton")));
        QCOMPARE(adverts.openInterstitialCount(), 1);
        QVERIFY(SignedInClient::nextFrame());
        image = window->grabWindow();
        QVERIFY(image.save(QDir(m_outDir).filePath(QStringLiteral("interstitial-%1.png").arg(flavorWord))));
        // The interstitial itself; the page behind it is dimmed on purpose.
        unreadable = vx::test::unreadableTexts(window, SignedInClient::findItem(QStringLiteral("adView")));
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(window->activeFocusItem() && !focusOnPage());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(adverts.openInterstitialCount(), 0);
        QTRY_VERIFY(!SignedInClient::findItem(QStringLiteral("adCloseButton")));
        QTRY_VERIFY(focusOnPage());
    }

    // A page's guided tour over the page, in each flavour: the nodes page's from the test's feed,
    // the contact page's from the stand-in's own. It has the keyboard's focus and reads on its
    // shadow; the arrows move between its controls, Enter presses them, Escape skips the tour,
    // which then stays away, and the page has the focus again.
    void pageShowsItsTour_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("nid");
        for (const RouteId route : {RouteId::Nodes, RouteId::Contact})
            for (const char *word : {kPirnWord, kVelmorixWord})
                QTest::addRow("%s %s", qPrintable(routeName(route)), word)
                    << QString::fromLatin1(word) << routeName(route)
                    << QStringLiteral("tour-") + routeName(route);
    }
    void pageShowsItsTour()
    {
        QFETCH(QString, flavorWord);
        QFETCH(QString, route);
        QFETCH(QString, nid);
        forgetSeenTours(route);
        openOverHome(flavorWord, *routeNamed(route));
        AppRouter &router = m_client.services().router();
        QQuickItem *overlay = SignedInClient::waitForItem(QStringLiteral("tourOverlay"));
        QVERIFY2(overlay, "the tour shows over the page");
        QCOMPARE(router.stack().last().page.name, route);
        QQuickWindow *window = SignedInClient::window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(isInside(window->activeFocusItem(), overlay));
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("tourCloseButton"));
        // The picture comes from the backend's web-content proxy, kept by the image store.
        QQuickItem *picture = SignedInClient::waitForItem(QStringLiteral("tourPicture"), overlay);
        QVERIFY2(picture, "the tour's picture shows");
        QVERIFY(picture->property("source").toUrl().isLocalFile());
        QVERIFY(SignedInClient::nextFrame());
        QVERIFY(window->grabWindow().save(
            QDir(m_outDir).filePath(QStringLiteral("%1-tour-%2.png").arg(route, flavorWord))));
        // The page lies in the tour's shadow; what the tour shows reads on it.
        const QStringList unreadable = vx::test::unreadableTexts(window, overlay);
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));

        TourOverlayState *tour = m_client.services().tours().shownTour();
        QVERIFY(tour);
        QCOMPARE(tour->count(), 2);

        QTest::keyClick(window, Qt::Key_Down);
        QTRY_COMPARE(window->activeFocusItem()->objectName(), QStringLiteral("tourNextButton"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(tour->index(), 1);
        QTest::keyClick(window, Qt::Key_Left);
        QTRY_COMPARE(window->activeFocusItem()->objectName(), QStringLiteral("tourPreviousButton"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(tour->index(), 0);
        QTRY_COMPARE(window->activeFocusItem()->objectName(), QStringLiteral("tourNextButton"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!m_client.services().tours().tourShowing());
        QTRY_VERIFY(!SignedInClient::findItem(QStringLiteral("tourOverlay")));
        QCOMPARE(m_client.services().tourFeed().seenToursByPage().value(route), QStringList{nid});
        QTRY_VERIFY(focusOnPage());
        QCOMPARE(router.stack().last().page.name, route);
    }

    // The top-sites page with the feed's banner below its sites, in each flavour: readable, and
    // the page keeps the keyboard's focus and its way back.
    void topSitesShowsItsHeaderAdvert_data() { addFlavorRows(); }
    void topSitesShowsItsHeaderAdvert()
    {
        QFETCH(QString, flavorWord);
        openOverHome(flavorWord, RouteId::TopSites);
        AppRouter &router = m_client.services().router();
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::TopSites));
        QQuickItem *banner = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((banner = SignedInClient::findItem(QStringLiteral("topSitesHeaderAd")))
                                     && banner->isVisible() && banner->height() > 0,
                                 30000);
        QQuickWindow *window = SignedInClient::window();
        // Below the sites, inside the window.
        QQuickItem *sites = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sites = SignedInClient::findItem(QStringLiteral("siteArea"))) && sites->isVisible(),
                                 30000);
        QVERIFY(banner->mapToScene(QPointF(0, 0)).y() >= sites->mapToScene(QPointF(0, sites->height())).y());
        QVERIFY(banner->mapToScene(QPointF(0, banner->height())).y() <= window->height());
        checkShownWindow(QStringLiteral("topSites-advert-%1").arg(flavorWord));
        if (!QTest::currentTestFailed())
            checkFocusAndWayBack(routeName(RouteId::TopSites));
    }

    void opensEveryPage_data() { addTourRows(false); }
    void opensEveryPage()
    {
        QFETCH(QString, flavorWord);
        QFETCH(QString, route);
        QFETCH(QString, mainControl);
        QFETCH(QString, dialogControl);
        setAppWord(flavorWord);
        m_client.services().theme().refresh();
        AppRouter &router = m_client.services().router();
        const QVariantMap extra = tourStops().value(*routeNamed(route)).extra;
        router.go(*routeNamed(route), extra.isEmpty() ? QVariant() : QVariant(extra));
        QTRY_COMPARE(router.stack().last().page.name, route);
        QTRY_VERIFY2(SignedInClient::findItem(mainControl), qPrintable(mainControl));
        QQuickWindow *window = SignedInClient::window();
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(420, 720));
        checkShownWindow(QStringLiteral("%1-%2").arg(route, flavorWord));
        if (QTest::currentTestFailed())
            return;
        // The fields of a form are of one height and hold their buttons.
        const QString fieldFault = vx::test::fieldLayoutFault(window->contentItem());
        QVERIFY2(fieldFault.isEmpty(), qPrintable(fieldFault));
        // A logo at the head of the page sits in its middle, by what it draws.
        if (QQuickItem *logo = SignedInClient::findItem(QStringLiteral("pageLogo"))) {
            QRect drawn;
            QTRY_VERIFY(!(drawn = vx::test::drawnRect(window, logo)).isEmpty());
            const double offCentre = drawn.left() + drawn.width() / 2.0 - window->width() / 2.0;
            QVERIFY2(qAbs(offCentre) <= 2, qPrintable(QStringLiteral("the logo is %1 px off centre").arg(offCentre)));
        }
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY2(focusOnPage(), "the page has the keyboard's focus");
        if (!dialogControl.isEmpty())
            escapeClosesTheDialogOf(dialogControl);
        escapeGoesBackFrom(route);
    }

    // The store page's in-app purchase view, offered with the purchase service there: the plans
    // in one list, readable, with the keyboard's focus, and Escape goes back.
    void storeShowsTheInAppPurchaseView_data() { addFlavorRows(); }
    void storeShowsTheInAppPurchaseView()
    {
        QFETCH(QString, flavorWord);
        openOverHome(flavorWord, RouteId::Store, QVariant(QVariantMap{{QStringLiteral("showIAP"), true}}));
        AppRouter &router = m_client.services().router();
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Store));
        QQuickItem *plans = nullptr;
        QTRY_VERIFY((plans = SignedInClient::findItem(QStringLiteral("iapPlans"))));
        QTRY_VERIFY(plans->property("count").toInt() > 0);
        QVERIFY(!SignedInClient::findItem(QStringLiteral("storeTabs")));
        checkShownWindow(QStringLiteral("store-iap-%1").arg(flavorWord));
        if (!QTest::currentTestFailed())
            checkFocusAndWayBack(routeName(RouteId::Store));
    }

    // Every tab of the nodes page lists the long region list: it scrolls to its last tile, and
    // no tile reaches past the window's edge.
    void regionListsScroll_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<int>("tab");
        for (const QString &word : {QString::fromLatin1(kPirnWord), QString::fromLatin1(kVelmorixWord)})
            for (int tab = 0; tab < 3; ++tab)
                QTest::addRow("tab %d %s", tab, qPrintable(word)) << word << tab;
    }
    void regionListsScroll()
    {
        QFETCH(QString, flavorWord);
        QFETCH(int, tab);
        setAppWord(flavorWord);
        m_client.services().theme().refresh();
        AppRouter &router = m_client.services().router();
        router.go(RouteId::Nodes);
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Nodes));
        QQuickItem *tabs = nullptr;
        QTRY_VERIFY((tabs = SignedInClient::findItem(QStringLiteral("nodeTabs"))));
        QTRY_VERIFY(tabs->property("count").toInt() >= 3);
        tabs->setProperty("currentIndex", tab);
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = SignedInClient::findItem(QStringLiteral("regionList")))
                    && list->property("count").toInt() > 20);
        QQuickWindow *window = SignedInClient::window();
        const qreal windowWidth = window->width();
        QVERIFY(list->property("contentHeight").toReal() > list->height());
        QVERIFY(list->mapToScene(QPointF(list->width(), list->height())).y() <= window->height());

        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(list->property("atYEnd").toBool());
        // The tiles at the end, laid out in a frame.
        QVERIFY(SignedInClient::nextFrame());
        QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
        int tiles = 0;
        for (QQuickItem *child : content->childItems()) {
            if (!child->isVisible() || child->objectName() != QLatin1String("regionTile"))
                continue;
            ++tiles;
            const QPointF right = child->mapToScene(QPointF(child->width(), 0));
            QVERIFY2(right.x() <= windowWidth + 0.5, qPrintable(child->property("title").toString()));
        }
        QVERIFY(tiles > 0);
        const QImage image = window->grabWindow();
        QVERIFY2(colourCount(image) > 20, "the page looks blank");
        QVERIFY(image.save(QDir(m_outDir).filePath(QStringLiteral("nodes-tab%1-end-%2.png").arg(tab).arg(flavorWord))));
    }

    // The settings page in each language, in both flavours: finished, readable, and in the
    // language chosen.
    void settingsPageInEachLanguage_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<QString>("language");
        for (const char *word : {kPirnWord, kVelmorixWord})
            for (const char *lang : {kLangEnglish, kLangSimplifiedChinese})
                QTest::addRow("%s %s", word, lang) << QString::fromLatin1(word) << QString::fromLatin1(lang);
    }
    void settingsPageInEachLanguage()
    {
        QFETCH(QString, flavorWord);
        QFETCH(QString, language);
        setAppWord(flavorWord);
        m_client.services().theme().refresh();
        LocaleModel &locale = m_client.services().locale();
        m_client.services().language().changeLanguage(language);
        QCOMPARE(locale.language(), language);
        AppRouter &router = m_client.services().router();
        router.go(RouteId::Setting);
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Setting));
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = SignedInClient::findItem(QStringLiteral("routingModeRow"))));
        QCOMPARE(row->property("title").toString(), locale.translate(QStringLiteral("setting_routing_mode")));
        checkShownWindow(QStringLiteral("setting-%1-%2").arg(flavorWord, language));
        m_client.services().language().changeLanguage(QString::fromLatin1(kLangEnglish));
        QCOMPARE(locale.language(), QString::fromLatin1(kLangEnglish));
    }

    void opensEverySignedOutPage_data() { addTourRows(true); }
    // The same tour, with this row's data, once the demo account has signed out.
    void opensEverySignedOutPage()
    {
        UserModel &user = m_client.services().user();
        if (user.isAccountValid())
            QVERIFY(vx::test::runTaskFor(user.logout()).value_or(false));
        QVERIFY(!user.isAccountValid());
        opensEveryPage();
    }
};

VX_TEST_MAIN(TestRouteTour)
#include "tst_route_tour.moc"
