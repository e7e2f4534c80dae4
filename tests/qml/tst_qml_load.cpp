/*
 * Creates each QML file found under :/Velmorix, one data row per file, and fails the row if
 * anything was reported while it was made, run or torn down. create() picks the state object a
 * file needs by its address and falls back to a plain create. Messages arrive by two ways, the Qt
 * message handler and the engine's warnings signal, and meet in the shared capturedWarnings()
 * list. That list is cleared at the start of a row and judged after the view, the engine and the
 * root are gone.
 */
#include "support/test_main.h"
#include "support/warning_capture.h"

#include "support/view_root.h"

#include "screens/about/diagnostics_panel_state.h"
#include "screens/home/home_screen_state.h"
#include "screens/shared/region_panel_state.h"
#include "screens/nodes/region_select_page_state.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

// A route's view with the state its route makes for it, a part of a page with the state its page
// makes for it, any other view as it is.
QObject *create(vx::test::ViewRoot &root, QQmlComponent &component, QQmlContext *context, const QString &url)
{
    // Routes are tried first and by the full address, so a file that is a route's view gets its
    // route's page even if its name also fits a suffix below.
    for (const vx::Route &route : root.routes().routes())
        if (route.view == url)
            return root.createPage(component, context, route.id);
    // The leading slash makes the suffix match a whole file name: a file named MyRegionPanel.qml
    // would not be taken for RegionPanel.qml. The state's maker goes along as a function that is
    // handed the owner.
    if (url.endsWith(QLatin1String("/RegionPanel.qml")))
        return vx::test::ViewRoot::createPart(component, context, QStringLiteral("panel"), [&root](QObject *owner) {
            return root.nodes().makeRegionPanel(owner);
        });
    if (url.endsWith(QLatin1String("/DiagnosticsPanel.qml")))
        return vx::test::ViewRoot::createPart(component, context, QStringLiteral("panel"), [&root](QObject *owner) {
            return root.settings().diagnosticsPanel(owner);
        });
    // The home page's parts, with the states a home page makes for them.
    if (url.endsWith(QLatin1String("/PlanUsageCard.qml")))
        return vx::test::ViewRoot::createPart(component, context, QStringLiteral("card"), [&root](QObject *owner) {
            // A whole home page state is made for the owner, and just its usage card goes to the
            // view.
            return root.home().makeHomePage(owner)->usageCard();
        });
    if (url.endsWith(QLatin1String("/HomeSearchBar.qml")))
        return vx::test::ViewRoot::createPart(component, context, QStringLiteral("bar"), [&root](QObject *owner) {
            return root.home().makeHomePage(owner)->searchBar();
        });
    // The store page's in-app purchase view, with the state a store page makes for it.
    if (url.endsWith(QLatin1String("/IapStoreView.qml")))
        return vx::test::ViewRoot::createPart(component, context, QStringLiteral("iap"), [&root](QObject *owner) {
            return root.store().iapView(owner);
        });
    if (url.endsWith(QLatin1String("/RegionSelectPage.qml")))
        return vx::test::ViewRoot::createPart(component, context, QStringLiteral("regions"), [&root](QObject *owner) {
            return root.nodes().makeRegionList(owner);
        });
    return component.create();
}

} // namespace

// Loads every QML file of the client offscreen; any warning or error fails.
class TestQmlLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsWithoutWarnings_data();
    void loadsWithoutWarnings();
};


void TestQmlLoad::loadsWithoutWarnings_data()
{
    QTest::addColumn<QString>("url");
    QDirIterator it(QStringLiteral(":/Velmorix"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // The iterator yields ":/Velmorix/..."; with "qrc" in front it becomes
        // "qrc:/Velmorix/...", the form that create() compares with the routes' views.
        QTest::newRow(qPrintable(path)) << (QStringLiteral("qrc") + path);
        ++count;
    }
    // Without this check an empty or renamed resource folder would leave no file to load and no
    // clear reason why.
    QVERIFY2(count > 0, "no QML files found in the resources");
}

void TestQmlLoad::loadsWithoutWarnings()
{
    QFETCH(QString, url);
    vx::test::capturedWarnings().clear();
    // Installed before the root and the engine exist, so messages from their set-up count as well.
    const auto previous = qInstallMessageHandler(vx::test::captureWarnings);
    {
        // The inner scope destroys the object, the component, the engine and the root, in that
        // order, while the handler is still in place. A binding that complains during teardown is
        // thus caught too.
        vx::test::ViewRoot root;
        QQmlEngine engine;
        root.prepare(engine);
        QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                vx::test::capturedWarnings() << e.toString();
        });
        QQmlComponent component(&engine, QUrl(url));
        std::unique_ptr<QObject> object(create(root, component, engine.rootContext(), url));
        if (!object)
            vx::test::capturedWarnings() << component.errorString();
        // Runs what the view queued while it was created, so that warnings from deferred work land
        // in the list before the view goes.
        QCoreApplication::processEvents();
    }
    // Put back before the check, because a failing QVERIFY2 returns at once and would leave the
    // capturing handler installed for the next row.
    qInstallMessageHandler(previous);
    QVERIFY2(vx::test::capturedWarnings().isEmpty(), qPrintable(vx::test::capturedWarnings().join(QLatin1Char('\n'))));
}

VX_TEST_MAIN(TestQmlLoad)
#include "tst_qml_load.moc"
