// Tours the real client's pages offscreen, signed in against the backend stand-in: every route of
// the route table (the start page aside), in both brand flavours, with a screenshot each; the
// pages for signed-out users after signing out. A QML warning, a blank page or a page without its
// main control fails.
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "app/app_router.h"
#include "app/app_services.h"
#include "app/theme_bridge.h"
#include "core/app_statics.h"
#include "core/theme_flavor.h"

#include <QDir>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QHash>
#include <QSet>

using namespace vx;
using vx::test::SignedInClient;

namespace {

// The object name of the control a user comes to each page for; a page added to the route
// table adds its line here.
const QHash<RouteId, QString> &mainControls()
{
    static const QHash<RouteId, QString> controls{
        {RouteId::Home, QStringLiteral("connectButton")},
        {RouteId::Nodes, QStringLiteral("nodeTabs")},
        {RouteId::Unbind, QStringLiteral("deviceList")},
        {RouteId::Login, QStringLiteral("loginButton")},
        {RouteId::Code, QStringLiteral("codeRequestButton")},
        {RouteId::Register, QStringLiteral("registerButton")},
    };
    return controls;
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
        for (const char *word : {kPirnWord, kVelmorixWord})
            for (RouteId route : tourRoutes(signedOut))
                QTest::addRow("%s %s", qPrintable(routeName(route)), word)
                    << QString::fromLatin1(word) << routeName(route) << mainControls().value(route);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        m_outDir = QDir(QStringLiteral(VX_BINARY_DIR)).filePath(QStringLiteral("screenshots/tour"));
        QDir().mkpath(m_outDir);
        const QString error = m_client.start({}, longRegionSeed());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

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
            QVERIFY2(!mainControls().value(route).isEmpty(), qPrintable(routeName(route)));
    }

    void opensEveryPage_data() { addTourRows(false); }
    void opensEveryPage()
    {
        QFETCH(QString, flavorWord);
        QFETCH(QString, route);
        QFETCH(QString, mainControl);
        setAppWord(flavorWord);
        m_client.services().theme().refresh();
        AppRouter &router = m_client.services().router();
        router.go(*routeNamed(route));
        QTRY_COMPARE(router.stack().last().page.name, route);
        QTRY_VERIFY2(SignedInClient::findItem(mainControl), qPrintable(mainControl));
        QQuickWindow *window = SignedInClient::window();
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(420, 720));
        // One more frame, with the page laid out.
        QTest::qWait(100);
        const QImage image = window->grabWindow();
        QVERIFY2(colourCount(image) > 20, "the page looks blank");
        QVERIFY(image.save(QDir(m_outDir).filePath(QStringLiteral("%1-%2.png").arg(route, flavorWord))));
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
        QTest::qWait(50);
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
