// The client's route table as the router reads it: every route opens its page, unknown locations
// show the not-found page, and every name form reaches its route.
#include "support/route_tables.h"
#include "support/test_main.h"

#include "ui/app_router.h"
#include "ui/route_pages.h"
#include "ui/sign_in_state.h"

#include <QFile>
#include <QHash>
#include <QUrl>

Q_DECLARE_METATYPE(vx::RouteId)

using namespace vx;

namespace {

QStringList pageNames(const QList<RouteEntry> &stack)
{
    QStringList names;
    for (const RouteEntry &entry : stack)
        names << entry.page.name;
    return names;
}

} // namespace

class TestRouteTable : public QObject
{
    Q_OBJECT

    test::FakeSignIn m_signIn;
    std::unique_ptr<AppRouter> m_router;

    const RouteTable &table() const { return test::appRoutesWithoutPages(); }

private Q_SLOTS:
    void init()
    {
        m_signIn.signedIn = false;
        m_router = std::make_unique<AppRouter>(table(), m_signIn, &systemTime);
        m_router->completeStartup();
    }

    // The table has one line per route id, in the ids' order.
    void everyIdHasOneLine()
    {
        QList<RouteId> lines;
        for (const Route &route : table().routes())
            lines << route.id;
        QCOMPARE(lines, allRouteIds());
        QCOMPARE(table().notFoundView(), QStringLiteral("qrc:/Velmorix/ui/NotFoundPage.qml"));
    }

    // No two routes share a name in any of its forms, and none is the error page's.
    void namesAreUniqueInEveryForm()
    {
        QHash<QString, RouteId> owners;
        for (RouteId route : allRouteIds()) {
            QVERIFY(!routeName(route).isEmpty());
            for (const QString &form : routeNameForms(routeName(route))) {
                QVERIFY2(form != QLatin1String(kNotFoundPage), qPrintable(form));
                if (owners.contains(form))
                    QFAIL(qPrintable(QStringLiteral("%1 and %2 share %3")
                                         .arg(routeName(route), routeName(owners.value(form)), form)));
                owners.insert(form, route);
            }
        }
    }

    // Links in the wild, pushed words and the backend's menus spell these names: a rename breaks
    // them.
    void namesLinksUse_data()
    {
        QTest::addColumn<RouteId>("route");
        QTest::addColumn<QString>("name");
        QTest::newRow("home") << RouteId::Home << "home";
        QTest::newRow("login") << RouteId::Login << "login";
        QTest::newRow("register") << RouteId::Register << "register";
        QTest::newRow("nodes") << RouteId::Nodes << "nodes";
        QTest::newRow("account") << RouteId::Account << "account";
        QTest::newRow("store") << RouteId::Store << "store";
        QTest::newRow("paymentPending") << RouteId::PaymentPending << "paymentPending";
        QTest::newRow("redeem") << RouteId::Redeem << "redeem";
        QTest::newRow("topSites") << RouteId::TopSites << "topSites";
        QTest::newRow("shareHistory") << RouteId::ShareHistory << "shareHistory";
        QTest::newRow("unbind") << RouteId::Unbind << "unbind";
    }
    void namesLinksUse()
    {
        QFETCH(RouteId, route);
        QFETCH(QString, name);
        QCOMPARE(routeName(route), name);
        QCOMPARE(routeNamed(name), std::optional(route));
        QCOMPARE(m_router->resolve(QLatin1Char('/') + name).pages.last().name, name);
    }

    // Every line's location opens its page (over home, but for home itself), and its view is a
    // file of the client.
    void everyTableRouteResolvesToItsView_data()
    {
        QTest::addColumn<RouteId>("route");
        for (const Route &route : table().routes())
            if (route.id != kStartRoute)
                QTest::newRow(qPrintable(routeName(route.id))) << route.id;
    }
    void everyTableRouteResolvesToItsView()
    {
        QFETCH(RouteId, route);
        const RouteResolution r = m_router->resolve(routeLocation(route));
        QCOMPARE(r.location, routeLocation(route));
        QCOMPARE(r.pages.last().name, routeName(route));
        QCOMPARE(r.pages.first().name, routeName(kRootRoute));
        const QString view = table().find(route)->view;
        QVERIFY2(QFile::exists(QLatin1Char(':') + QUrl(view).path()), qPrintable(view));
        QVERIFY(table().find(route)->state);
    }

    // The start page shows until the start-up has finished, from its own file.
    void startRouteShowsUntilStarted()
    {
        AppRouter starting(table(), m_signIn, &systemTime);
        starting.go(routeLocation(RouteId::Nodes));
        QCOMPARE(pageNames(starting.stack()), QStringList{routeName(kStartRoute)});
        QVERIFY(QFile::exists(QLatin1Char(':') + QUrl(table().find(kStartRoute)->view).path()));
    }

    // Every route the client knows by name has its page.
    void everyRouteHasAPage()
    {
        QStringList missing;
        for (RouteId route : allRouteIds()) {
            if (!table().find(route))
                missing << routeName(route);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    // A location naming no route shows the not-found page: alone when gone to, over the page
    // below when pushed, so that there is a way back.
    void unknownLocationsShowNotFound()
    {
        const QString location = QStringLiteral("/nowhere");
        m_router->go(location + QStringLiteral("?type=vip"));
        QCOMPARE(pageNames(m_router->stack()), QStringList{kNotFoundPage});
        QCOMPARE(m_router->currentLocation(), location + QStringLiteral("?type=vip"));
        QVERIFY(m_router->stack().last().page.arguments.isEmpty());

        m_router->go(routeLocation(RouteId::Nodes));
        m_router->push(location);
        QCOMPARE(pageNames(m_router->stack()), (QStringList{"home", "nodes", kNotFoundPage}));
        QVERIFY(m_router->canPop());
        QVERIFY(m_router->pop());
        QCOMPARE(m_router->stack().last().page.name, routeName(RouteId::Nodes));
    }

    // A signed-in user opening a sign-in page is sent to the account page.
    void signedInUsersReachTheirAccount_data()
    {
        QTest::addColumn<RouteId>("route");
        for (const Route &route : table().routes())
            if (route.signIn == RouteSignIn::SignedOutOnly)
                QTest::newRow(qPrintable(routeName(route.id))) << route.id;
    }
    void signedInUsersReachTheirAccount()
    {
        QFETCH(RouteId, route);
        m_signIn.signedIn = true;
        m_router->go(routeLocation(RouteId::Home));
        m_router->push(route);
        QCOMPARE(m_router->currentLocation(), routeLocation(kSignedInRoute));
        QCOMPARE(pageNames(m_router->stack()), (QStringList{"home", routeName(kSignedInRoute)}));
        QVERIFY(m_router->pop());
        m_signIn.signedIn = false;
        m_router->push(route);
        QCOMPARE(m_router->stack().last().page.name, routeName(route));
    }

    // Every name is reached from each of its forms, with or without a page.
    void nameForms_data()
    {
        QTest::addColumn<RouteId>("route");
        for (RouteId route : allRouteIds())
            QTest::newRow(qPrintable(routeName(route))) << route;
    }
    void nameForms()
    {
        QFETCH(RouteId, route);
        const QStringList forms = routeNameForms(routeName(route));
        QCOMPARE(forms.first(), routeName(route));
        for (const QString &form : forms) {
            QCOMPARE(routeOfWord(form), std::optional(route));
            QCOMPARE(routeNamed(form).has_value(), form == routeName(route));
        }
        QCOMPARE(routeNameForms(QStringLiteral("topSites")), (QStringList{"topSites", "topsites", "top-sites"}));
        QCOMPARE(routeOfWord(QStringLiteral("top_sites")), std::nullopt);
        QCOMPARE(routeOfWord(QStringLiteral("TOPSITES")), std::nullopt);
    }

    // A word in any form goes where its route is, a page or the not-found page.
    void namedNavigation_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        QTest::newRow("built, kebab") << "nodes" << "/nodes" << "nodes";
        QTest::newRow("built, camel") << "topSites" << "/topSites" << "topSites";
        QTest::newRow("built, lower") << "topsites" << "/topSites" << "topSites";
        QTest::newRow("built, kebab form") << "top-sites" << "/topSites" << "topSites";
        QTest::newRow("two words, camel") << "shareHistory" << "/shareHistory" << "shareHistory";
        QTest::newRow("two words, lower") << "sharehistory" << "/shareHistory" << "shareHistory";
        QTest::newRow("two words, kebab") << "share-history" << "/shareHistory" << "shareHistory";
        QTest::newRow("unknown") << "garden" << "/garden" << kNotFoundPage;
    }
    void namedNavigation()
    {
        QFETCH(QString, word);
        m_router->go(routeLocation(RouteId::Home));
        m_router->pushNamed(word);
        QTEST(m_router->currentLocation(), "location");
        QTEST(m_router->stack().last().page.name, "page");
    }
};

VX_TEST_MAIN(TestRouteTable)
#include "tst_route_table.moc"
