// The router's views in the client's root view: every route of the table shows its own view with
// the state its route makes for it, and a location naming no route shows the not-found page, from
// which the user gets back.
#include "support/route_tables.h"
#include "support/signed_in_client.h"
#include "support/test_main.h"
#include "support/view_root.h"

#include "ui/app_router.h"
#include "ui/route_table.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

// Lets a RouteId travel in a QVariant, which the test's data column needs. The macro must stand
// outside any namespace.
Q_DECLARE_METATYPE(vx::RouteId)

using namespace vx;

namespace {

// The visible item of the tree made from the view at url.
QQuickItem *visibleView(QQuickItem *item, const QUrl &url)
{
    // Visibility is inherited from the parent item, so nothing below a hidden item can be visible
    // and the whole branch can be skipped.
    if (!item->isVisible())
        return nullptr;
    // Items written in one file share its base address, so the address alone would also fit items
    // inside the view. Asking that the parent's context has another address picks the outermost
    // one. An item with no parent, or whose parent has no context, is passed over and its children
    // are searched.
    if (QQmlContext *context = qmlContext(item); context && context->baseUrl() == url && item->parentItem()
        && qmlContext(item->parentItem()) && qmlContext(item->parentItem())->baseUrl() != url)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = visibleView(child, url))
            return found;
    return nullptr;
}

} // namespace

class TestRouteViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::ViewRoot> m_root;
    // The engine and the views work with what m_root prepared, so m_root is made first and
    // released last.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_view;
    // Filled by the engine's warnings signal during a test and judged at the end of cleanup().
    QStringList m_warnings;

    AppRouter &router() { return m_root->router(); }

private Q_SLOTS:
    // Software rendering needs no graphics device. The choice has to be made before the first
    // window is created.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    // Runs before each data row too, so every route starts with a new router, engine and window
    // and no history from the row before.
    void init()
    {
        m_warnings.clear();
        m_root = std::make_unique<test::ViewRoot>();
        m_engine = std::make_unique<QQmlEngine>();
        m_root->prepare(*m_engine);
        QObject::connect(m_engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                m_warnings << e.toString();
        });
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(420, 720);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Velmorix\nRouterView { width: 420; height: 720 }\n",
                          QUrl(QStringLiteral("qrc:/Velmorix/app/RouteScene.qml")));
        m_view.reset(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(m_view, qPrintable(component.errorString()));
        // This sets the visual parent only; m_view still owns the item, which is why cleanup()
        // releases it before the window.
        m_view->setParentItem(m_window->contentItem());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The view goes first, while its window, engine and states still exist, then the dialogs,
        // the window, the engine and the root. The warnings are checked after all that, so one
        // raised by the teardown fails the test as well.
        m_view.reset();
        m_root->closeDialogs();
        m_window.reset();
        m_engine.reset();
        m_root.reset();
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    void everyRouteShowsItsView_data()
    {
        // Data functions run before init(), when m_root is still null, so the rows come from a
        // separate route table and not from the view root's.
        QTest::addColumn<RouteId>("route");
        for (const Route &route : test::appRoutesWithoutPages().routes())
            QTest::newRow(qPrintable(routeName(route.id))) << route.id;
    }
    void everyRouteShowsItsView()
    {
        QFETCH(RouteId, route);
        // The start page shows until the start-up has finished; every other page after it.
        if (route != kStartRoute)
            router().completeStartup();
        router().go(routeLocation(route));
        // The router's stack is checked at once, while the view is waited for below, as it may
        // appear later than the change of location.
        QCOMPARE(router().stack().last().page.name, routeName(route));
        const Route *line = m_root->routes().find(route);
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = visibleView(m_view.get(), QUrl(line->view))));
        // A missing property and a null state look alike once converted to a pointer, so the
        // property's existence is checked first.
        QVERIFY(view->property("pageState").isValid());
        QObject *state = view->property("pageState").value<QObject *>();
        // Every page state is the view's own, but the account pages', which the view root leaves out.
        if (state)
            QCOMPARE(state->parent(), view);
        else
        {
            // A null state passes only for a route open to signed-out users alone or for one of
            // these four pages. For any other route it means that the state was not made.
            const QList<RouteId> accountPages{RouteId::Unbind, RouteId::Account, RouteId::AccountManage, RouteId::Redeem};
            QVERIFY(line->signIn == RouteSignIn::SignedOutOnly || accountPages.contains(route));
        }
    }

    void unknownLocationShowsNotFoundWithAWayBack()
    {
        router().completeStartup();
        router().go(routeLocation(RouteId::Nodes));
        // Pushed rather than gone to, so the Nodes page stays underneath and the back button has a
        // page to return to.
        router().push(QStringLiteral("/nowhere"));
        QQuickItem *notFound = nullptr;
        QTRY_VERIFY((notFound = visibleView(m_view.get(), QUrl(m_root->routes().notFoundView()))));
        QQuickItem *back = test::findVisibleItem(notFound, QStringLiteral("backButton"));
        QVERIFY(back);
        QVERIFY(test::findVisibleItem(notFound, QStringLiteral("returnHomeButton")));
        // Emits the button's signal directly, so the outcome doesn't depend on where the button
        // lies or on mouse delivery.
        QVERIFY(QMetaObject::invokeMethod(back, "clicked"));
        QCOMPARE(router().stack().last().page.name, routeName(RouteId::Nodes));
        QTRY_VERIFY(visibleView(m_view.get(), QUrl(m_root->routes().find(RouteId::Nodes)->view)));

        // Gone to on its own, only the way home is there.
        router().go(QStringLiteral("/nowhere"));
        // The wait above has already seen the Nodes view in place, and the pointer is assigned
        // anew here, so the buttons are looked up in the new not-found view and not in the one
        // left behind.
        QTRY_VERIFY((notFound = visibleView(m_view.get(), QUrl(m_root->routes().notFoundView()))));
        QVERIFY(!test::findVisibleItem(notFound, QStringLiteral("backButton")));
        QQuickItem *home = test::findVisibleItem(notFound, QStringLiteral("returnHomeButton"));
        QVERIFY(home);
        QVERIFY(QMetaObject::invokeMethod(home, "clicked"));
        QCOMPARE(router().currentLocation(), routeLocation(RouteId::Home));
    }
};

VX_TEST_MAIN(TestRouteViews)
#include "tst_route_views.moc"
