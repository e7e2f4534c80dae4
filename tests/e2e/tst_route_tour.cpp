// Tours the real client's pages offscreen, signed in against the backend stand-in: every route of
// the route table (the start page aside), in both brand flavours, with a screenshot each; the
// pages for signed-out users after signing out. A QML warning, a blank page or a page without its
// main control fails; so does a page without the keyboard's focus, a pushed page without its back
// control or one that Escape does not leave, and a dialog the page opens that does not take the
// focus or that Escape does not close. The keyboard tour drives every page by keys in both looks:
// Return and Space on every control Tab reaches, all five ways back, the focus back on the control
// that opened a page, no focus on a control not on screen, and a name and role for a screen reader
// on every control, in the page's language.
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
#include <QDesktopServices>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>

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

// ---- The keyboard tour: every page by keys, as a person who uses no mouse meets it ----

// The five ways back of a pushed page.
enum class WayBack { Escape, AltLeft, Backspace, MouseBack, BackControl };
const QList<WayBack> kWaysBack{WayBack::Escape, WayBack::AltLeft, WayBack::Backspace, WayBack::MouseBack,
                               WayBack::BackControl};

QString wayName(WayBack way)
{
    switch (way) {
    case WayBack::Escape: return QStringLiteral("Escape");
    case WayBack::AltLeft: return QStringLiteral("Alt+Left");
    case WayBack::Backspace: return QStringLiteral("Backspace");
    case WayBack::MouseBack: return QStringLiteral("the mouse's back button");
    case WayBack::BackControl: return QStringLiteral("the back control");
    }
    return {};
}

// The menu's entry that signs the user out while signed in.
constexpr auto kSignOutEntry = "signEntry";
// Enough for the longest page; a page whose Tab order does not come round within it fails.
constexpr int kMaxTabStops = 150;
// Controls of one delegate (a list's tiles) pressed per page; the rest are checked unpressed.
constexpr int kPressedPerDelegate = 2;

bool isTextField(const QQuickItem *item)
{
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
           && !item->property("readOnly").toBool();
}

// The controls a person presses: they act on Return and Space.
bool isPressedRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
        return true;
    default:
        return false;
    }
}

// A role that tells a screen reader what the control is.
bool isTellingRole(QAccessible::Role role)
{
    return role != QAccessible::NoRole && role != QAccessible::Client && role != QAccessible::Pane
           && role != QAccessible::Grouping;
}

// Whether any part of the item is on screen: it and its parents shown, and inside the window and
// every clipping view it sits in.
bool isShown(QQuickItem *item, QQuickWindow *window)
{
    if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    shown &= QRectF(0, 0, window->width(), window->height());
    for (QQuickItem *it = item; it && !shown.isEmpty(); it = it->parentItem()) {
        if (it->opacity() <= 0)
            return false;
        if (it->clip())
            shown &= it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
    }
    return !shown.isEmpty();
}

QString describe(QQuickItem *item)
{
    if (!item)
        return QStringLiteral("(gone)");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    const QQmlContext *context = QQmlEngine::contextForObject(item);
    return QStringLiteral("%1 \"%2\" (%3, %4)")
        .arg(item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName(),
             name, accessible ? QString::number(accessible->role(), 16) : QStringLiteral("no interface"),
             context ? context->baseUrl().fileName() : QString());
}

// The texts of a translation table.
QSet<QString> tableTexts(const QString &language)
{
    QFile file(QDir(QStringLiteral(VX_SOURCE_DIR)).filePath(QStringLiteral("lib/l10n/%1.json").arg(language)));
    QSet<QString> texts;
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = table.begin(); it != table.end(); ++it)
        if (it.value().isString())
            texts.insert(it.value().toString());
    return texts;
}

// Presses and lets go of the key on the window, as the keyboard does; whether a control took it.
bool keyTaken(QQuickWindow *window, Qt::Key key)
{
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QStringLiteral(" ");
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window, &release);
    return press.isAccepted();
}

// Records the links the client hands to the desktop, which opens none during the tour.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> links;
public Q_SLOTS:
    void open(const QUrl &url) { links << url; }
};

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

    // ---- The keyboard tour ----

    LinkRecorder m_links;
    QSet<QString> m_englishTexts;
    QSet<QString> m_chineseTexts;
    // The next way back the tour takes, in turn, after a control opened a page.
    int m_nextWay = 0;

    // Rows: each route in both looks, the first in English and the second in Chinese.
    void addKeyboardRows(bool signedOut)
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("route");
        for (const char *word : {kPirnWord, kVelmorixWord})
            for (RouteId route : tourRoutes(signedOut))
                QTest::addRow("%s %s", qPrintable(routeName(route)), word)
                    << QString::fromLatin1(word)
                    << QString::fromLatin1(word == kPirnWord ? kLangEnglish : kLangSimplifiedChinese)
                    << routeName(route);
    }

    // Opens the page for the keyboard tour, with no dialog over it; the page has the focus. False
    // when it does not show.
    bool openForKeys(const QString &flavorWord, RouteId route)
    {
        DialogHost &dialogs = m_client.services().dialogs();
        AdvertsHost &adverts = m_client.services().adverts();
        // What the last page left over the window: its dialogs, and an interstitial that opened
        // once one of them closed (closed by Escape, as a person closes it).
        const auto closeDialogs = [&dialogs, &adverts] {
            while (dialogs.count() > 0)
                dialogs.closeTop();
            if (adverts.openInterstitialCount() > 0)
                QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
            return adverts.openInterstitialCount() == 0;
        };
        closeDialogs();
        const QVariantMap extra = tourStops().value(route).extra;
        setAppWord(flavorWord);
        m_client.services().theme().refresh();
        AppRouter &router = m_client.services().router();
        // As the tour opens every page: over the pages the client puts below it.
        router.go(route, extra.isEmpty() ? QVariant() : QVariant(extra));
        const QString name = routeName(route);
        return QTest::qWaitFor([&] { return router.stack().last().page.name == name; })
               && SignedInClient::waitForItem(tourStops().value(route).mainControl)
               && QTest::qWaitFor([&] {
                      // The page's notices and tour are toured elsewhere.
                      return closeDialogs() && focusOnPage();
                  });
    }

    // Closes what a control opened over the page: dialogs, interstitials, and the pages pushed
    // over it, by the way back given in turn (the focus is back on the control, the opener, after
    // a page). True when the page is on top again; false when the control left it (it is to be
    // opened again).
    bool backOnPage(int pageKey, const QPointer<QQuickItem> &control, QStringList &faults)
    {
        AppRouter &router = m_client.services().router();
        DialogHost &dialogs = m_client.services().dialogs();
        AdvertsHost &adverts = m_client.services().adverts();
        const auto onStack = [&] {
            return std::any_of(router.stack().cbegin(), router.stack().cend(),
                               [pageKey](const RouteEntry &entry) { return entry.key == pageKey; });
        };
        const bool covered = onStack() && router.stack().last().key != pageKey;
        while (onStack() && router.stack().last().key != pageKey) {
            while (dialogs.count() > 0)
                dialogs.closeTop();
            const WayBack way = kWaysBack[m_nextWay++ % kWaysBack.size()];
            const qsizetype depth = router.stack().size();
            if (!goBack(way))
                faults << QStringLiteral("%1 shows no way back to the page").arg(router.stack().last().page.name);
            if (!QTest::qWaitFor([&] { return router.stack().size() < depth; })) {
                faults << QStringLiteral("%1 does not go back from %2")
                              .arg(wayName(way), router.stack().last().page.name);
                router.pop();
            }
        }
        while (dialogs.count() > 0)
            dialogs.closeTop();
        // An interstitial closes by Escape, as a person closes it.
        for (int i = 0; i < 3 && adverts.openInterstitialCount() > 0; ++i) {
            QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
            if (QTest::qWaitFor([&] { return adverts.openInterstitialCount() == 0; }, 2000))
                break;
        }
        if (adverts.openInterstitialCount() > 0)
            faults << QStringLiteral("an interstitial does not close by Escape");
        if (!onStack())
            return false;
        // A dialog the control's work opens late closes too.
        const auto focusBack = [&] {
            while (dialogs.count() > 0)
                dialogs.closeTop();
            return SignedInClient::window()->activeFocusItem() == control;
        };
        if (covered && control && !QTest::qWaitFor(focusBack, 1000))
            faults << QStringLiteral("the focus went to %1, not back to %2, which opened what was over the page")
                          .arg(describe(SignedInClient::window()->activeFocusItem()), describe(control));
        return true;
    }

    // Takes the way back from the page on top; false when the page offers no such way.
    static bool goBack(WayBack way)
    {
        QQuickWindow *window = SignedInClient::window();
        switch (way) {
        case WayBack::Escape:
            QTest::keyClick(window, Qt::Key_Escape);
            return true;
        case WayBack::AltLeft:
            QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
            return true;
        case WayBack::Backspace:
            // Outside a text field: on the back control, which leaves Backspace to the page.
            if (isTextField(window->activeFocusItem())) {
                QQuickItem *back = SignedInClient::findItem(QStringLiteral("backButton"));
                if (!back)
                    return false;
                back->forceActiveFocus(Qt::TabFocusReason);
            }
            QTest::keyClick(window, Qt::Key_Backspace);
            return true;
        case WayBack::MouseBack:
            QTest::mouseClick(window, Qt::BackButton, {}, QPoint(window->width() / 2, window->height() / 2));
            return true;
        case WayBack::BackControl:
            if (QQuickItem *back = SignedInClient::findItem(QStringLiteral("backButton")))
                return SignedInClient::click(back);
            return false;
        }
        return false;
    }

    // The controls Tab reaches on the page, in order, from its first control round to it again;
    // each is on screen and tells a screen reader its name, in the page's language, and its role.
    QList<QPointer<QQuickItem>> tabStops(const QString &language, QStringList &faults)
    {
        QQuickWindow *window = SignedInClient::window();
        // A screen reader comes: the controls made without one tell their names and roles now.
        QAccessible::setActive(true);
        QList<QPointer<QQuickItem>> stops;
        for (int i = 0; i < kMaxTabStops; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *item = window->activeFocusItem();
            if (!item) {
                faults << QStringLiteral("Tab leaves no control with the focus");
                break;
            }
            if (stops.contains(item))
                return stops;
            stops << item;
            if (!isShown(item, window))
                faults << QStringLiteral("Tab reaches %1, which is not on screen").arg(describe(item));
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
            QString name = accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
            // Qt tells no name of a password field; a screen reader reads its hint.
            if (accessible && name.isEmpty() && accessible->state().passwordEdit)
                name = accessible->text(QAccessible::Description).trimmed();
            if (!accessible || name.isEmpty() || !isTellingRole(accessible->role()))
                faults << QStringLiteral("%1 has no accessible name and role").arg(describe(item));
            else if (language != QLatin1String(kLangEnglish) && m_englishTexts.contains(name)
                     && !m_chineseTexts.contains(name))
                faults << QStringLiteral("%1 is named in English").arg(describe(item));
        }
        faults << QStringLiteral("Tab does not come round within %1 controls").arg(kMaxTabStops);
        return stops;
    }

    // Return, then Space, on every control Tab reaches that a person presses: each takes the key
    // and does what a click does; what it opens over the page closes, and the focus comes back.
    void pressEveryControl(const QString &flavorWord, const QString &language, RouteId route, QStringList &faults)
    {
        AppRouter &router = m_client.services().router();
        QQuickWindow *window = SignedInClient::window();
        int pageKey = router.stack().last().key;
        const bool signedIn = m_client.services().user().isAccountValid();
        QList<QPointer<QQuickItem>> stops = tabStops(language, faults);
        QHash<QString, int> pressedOfDelegate;
        for (int i = 0; i < stops.size(); ++i) {
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
                QPointer<QQuickItem> item = stops[i];
                if (!item || router.stack().last().key != pageKey) {
                    // The control left the page; open it again and find the control by Tab.
                    if (!openForKeys(flavorWord, route)) {
                        faults << QStringLiteral("the page does not open again");
                        return;
                    }
                    pageKey = router.stack().last().key;
                    QStringList ignored;
                    stops = tabStops(language, ignored);
                    if (i >= stops.size() || !(item = stops[i]))
                        return;
                }
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
                if (!accessible || !isPressedRole(accessible->role()) || isTextField(item))
                    break;
                if (key == Qt::Key_Return && !item->objectName().isEmpty()
                    && ++pressedOfDelegate[item->objectName()] > kPressedPerDelegate)
                    break;
                // The signed-in tour keeps its session: the menu's sign-out entry is the one
                // control it leaves unpressed (its siblings are the same entry component).
                if (signedIn && item->objectName() == QLatin1String(kSignOutEntry))
                    break;
                item->forceActiveFocus(Qt::TabFocusReason);
                if (!QTest::qWaitFor([&] { return !item || window->activeFocusItem() == item; }, 1000)) {
                    faults << QStringLiteral("%1 does not take the focus: %2 has it")
                                  .arg(describe(item), describe(window->activeFocusItem()));
                    break;
                }
                if (!item)
                    continue;
                const QString what = describe(item);
                const QString keyName = key == Qt::Key_Return ? QStringLiteral("Return") : QStringLiteral("Space");
                if (!keyTaken(window, key))
                    faults << QStringLiteral("%1 does nothing on %2").arg(what, keyName);
                if (backOnPage(pageKey, item, faults)
                    && !QTest::qWaitFor([&] { return isShown(window->activeFocusItem(), window); }, 1000))
                    faults << QStringLiteral("after %1 on %2 the focus is on %3, which is not on screen")
                                  .arg(keyName, what, describe(window->activeFocusItem()));
                if (signedIn && !m_client.services().user().isAccountValid()) {
                    faults << QStringLiteral("%1 signed the user out").arg(what);
                    return;
                }
            }
        }
    }

    // Every way back leaves the pushed page, and Backspace in a text field stays in the field;
    // home, the root, stays.
    void everyWayBackLeaves(const QString &flavorWord, RouteId route, QStringList &faults)
    {
        AppRouter &router = m_client.services().router();
        QQuickWindow *window = SignedInClient::window();
        for (WayBack way : kWaysBack) {
            if (!openForKeys(flavorWord, route)) {
                faults << QStringLiteral("the page does not open again");
                return;
            }
            const qsizetype depth = router.stack().size();
            if (way == WayBack::Backspace && isTextField(window->activeFocusItem())) {
                QTest::keyClick(window, Qt::Key_Backspace);
                if (router.stack().size() != depth)
                    faults << QStringLiteral("Backspace in a text field leaves the page");
            }
            const bool offered = goBack(way);
            if (route == kRootRoute) {
                if (router.stack().size() != 1 || router.stack().last().page.name != routeName(kRootRoute))
                    faults << QStringLiteral("%1 leaves home").arg(wayName(way));
                continue;
            }
            if (!offered || !QTest::qWaitFor([&] { return router.stack().size() == depth - 1; }, 2000))
                faults << QStringLiteral("%1 does not go back (the focus is on %2)")
                              .arg(wayName(way), describe(window->activeFocusItem()));
            else if (!QTest::qWaitFor([&] { return isShown(window->activeFocusItem(), window); }, 2000))
                faults << QStringLiteral("after %1 the focus is on %2, not on a control on screen")
                              .arg(wayName(way), describe(window->activeFocusItem()));
        }
    }

    void keyboardTour()
    {
        QFETCH(QString, flavorWord);
        QFETCH(QString, language);
        QFETCH(QString, route);
        const RouteId id = *routeNamed(route);
        m_client.services().language().changeLanguage(language);
        const bool signedIn = m_client.services().user().isAccountValid();
        QStringList faults;
        if (!openForKeys(flavorWord, id))
            faults << QStringLiteral("the page does not open");
        else {
            pressEveryControl(flavorWord, language, id, faults);
            everyWayBackLeaves(flavorWord, id, faults);
        }
        m_client.services().dialogs().closeTop();
        m_client.services().language().changeLanguage(QString::fromLatin1(kLangEnglish));
        if (signedIn && !m_client.services().user().isAccountValid())
            faults << QStringLiteral("the page is left signed out");
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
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
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_links, "open");
        m_englishTexts = tableTexts(QString::fromLatin1(kLangEnglish));
        m_chineseTexts = tableTexts(QString::fromLatin1(kLangSimplifiedChinese));
        QVERIFY(!m_englishTexts.isEmpty() && !m_chineseTexts.isEmpty());
    }

    // QtTest forgets the warnings to fail on after each test function.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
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

    // Every page by keys, signed in: see pressEveryControl and everyWayBackLeaves.
    void everyPageByKeyboard_data() { addKeyboardRows(false); }
    void everyPageByKeyboard() { keyboardTour(); }

    // A popup over a page: its default button has the focus as it opens and acts on Return, and
    // a screen reader hears the popup's title; the page has the focus again afterwards.
    void popupOpensOnItsDefaultButton_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<QString>("defaultButton");
        const QString title = QStringLiteral("Check-in unavailable");
        QTest::newRow("one button") << QString::fromLatin1(kAppPopupView)
                                    << QVariantMap{{"title", title}, {"lines", QStringList{"Try again tomorrow."}}}
                                    << QStringLiteral("dismissButton");
        QTest::newRow("with a second button")
            << QString::fromLatin1(kAppPopupView)
            << QVariantMap{{"title", title}, {"footer", QVariantMap{{"kind", "share"}, {"label", "Share"}}}}
            << QStringLiteral("dismissButton");
        QTest::newRow("confirm") << QStringLiteral("ConfirmDialog")
                                 << QVariantMap{{"title", title}, {"bodyText", QStringList{"Go on?"}}}
                                 << QStringLiteral("confirmButton");
    }
    void popupOpensOnItsDefaultButton()
    {
        QFETCH(QString, view);
        QFETCH(QVariantMap, options);
        QFETCH(QString, defaultButton);
        QVERIFY(openForKeys(QString::fromLatin1(kPirnWord), RouteId::About));
        QAccessible::setActive(true);
        DialogHost &dialogs = m_client.services().dialogs();
        DialogRequest request;
        request.view = view;
        request.options = options;
        const int handle = dialogs.open(std::move(request));
        QQuickWindow *window = SignedInClient::window();
        QTRY_VERIFY(window->activeFocusItem() && window->activeFocusItem()->objectName() == defaultButton);
        QString announced;
        for (QQuickItem *item = window->activeFocusItem(); item && announced.isEmpty(); item = item->parentItem()) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
            if (accessible && accessible->role() == QAccessible::Dialog)
                announced = accessible->text(QAccessible::Name);
        }
        QCOMPARE(announced, options.value(QStringLiteral("title")).toString());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!dialogs.isOpen(handle));
        QTRY_VERIFY(focusOnPage());
    }

    // The error page of an unknown location, pushed over a page as a link opens it, has the back
    // control of every pushed page, and every way back leaves it.
    void notFoundPageGoesBack()
    {
        AppRouter &router = m_client.services().router();
        QQuickWindow *window = SignedInClient::window();
        for (WayBack way : kWaysBack) {
            QVERIFY(openForKeys(QString::fromLatin1(kPirnWord), RouteId::Home));
            router.push(QStringLiteral("/nowhere"));
            QTRY_VERIFY(router.stack().last().page.notFound());
            QVERIFY(SignedInClient::waitForItem(QStringLiteral("returnHomeButton")));
            QVERIFY2(SignedInClient::findItem(QStringLiteral("backButton")), "the error page has its back control");
            QTRY_VERIFY(focusOnPage());
            QVERIFY2(goBack(way), qPrintable(wayName(way)));
            QTRY_VERIFY2(!router.stack().last().page.notFound(), qPrintable(wayName(way)));
            QTRY_VERIFY(isShown(window->activeFocusItem(), window));
        }
    }

    // A guided tour belongs to its page: when a link opens another page over that page, the
    // tour leaves with it, and the page below gets no keys of the tour's.
    void tourLeavesWithItsPage()
    {
        forgetSeenTours(routeName(RouteId::Nodes));
        openOverHome(QString::fromLatin1(kPirnWord), RouteId::Nodes);
        QVERIFY2(SignedInClient::waitForItem(QStringLiteral("tourOverlay")), "the tour shows over the page");
        QVERIFY(m_client.services().tours().tourShowing());
        // As an incoming link opens a page.
        m_client.services().router().pushNamed(routeName(RouteId::About));
        QTRY_COMPARE(m_client.services().router().stack().last().page.name, routeName(RouteId::About));
        QTRY_VERIFY(!m_client.services().tours().tourShowing());
        QTRY_VERIFY(!SignedInClient::findItem(QStringLiteral("tourOverlay")));
        QTRY_VERIFY2(focusOnPage(), qPrintable(describe(SignedInClient::window()->activeFocusItem())));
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

    // Every page for signed-out users by keys, once signed out.
    void everySignedOutPageByKeyboard_data() { addKeyboardRows(true); }
    void everySignedOutPageByKeyboard()
    {
        QVERIFY(!m_client.services().user().isAccountValid());
        keyboardTour();
    }
};

VX_TEST_MAIN(TestRouteTour)
#include "tst_route_tour.moc"
