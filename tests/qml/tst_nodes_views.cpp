// The nodes page and the region panel offscreen in a 420 x 720 window, in both brand flavours,
// over a long region list: no QML warning, not blank, the list scrolls inside the window.
#include "support/test_main.h"

#include "core/app_statics.h"
#include "core/theme_flavor.h"
#include "screens/nodes/nodes_page_state.h"
#include "screens/shared/region_panel_state.h"
#include "support/node_page_fakes.h"
#include "support/view_root.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace vx;
using namespace vx::test;

namespace {

// A test's stage: one QML item, built from source text, placed in a plain window over the test's
// root objects. The constructor can't fail a test itself, so it leaves a message in error. Check
// that first, because find and findAll use page without a null check.
struct Scene
{
    // Makes the item's view in the engine's context, with its state.
    using Create = std::function<QObject *(ViewRoot &root, QQmlComponent &component, QQmlContext *context)>;

    Scene(const QByteArray &item, const Create &create, int regions = 40)
    {
        root.nodes().fillLongList(regions, root.texts());
        root.prepare(engine);
        // Connected before the item is created, so warnings from its first bindings are caught
        // too. They are only gathered here; each test compares the list with empty at its end.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                warnings << e.toString();
        });
        window.setColor(QColor(0x40, 0x40, 0x40));
        window.resize(420, 720);
        QQmlComponent component(&engine);
        // The source comes from the given text, not from the URL, which serves as the base for
        // relative names and shows up in error messages.
        component.setData("import QtQuick\nimport Velmorix\n" + item + "\n",
                          QUrl(QStringLiteral("qrc:/Velmorix/screens/nodes/NodesScene.qml")));
        page.reset(qobject_cast<QQuickItem *>(create(root, component, engine.rootContext())));
        if (!page) {
            error = component.errorString();
            return;
        }
        // A parent item makes the page part of the window's picture but does not own it; the page
        // pointer still does.
        page->setParentItem(window.contentItem());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            error = QStringLiteral("window not exposed");
    }
    ~Scene()
    {
        // The page goes first, while the warning list it may still add to exists. Members die in
        // reverse order, so without this line the list, declared after page, would be gone before
        // it.
        page.reset();
        root.closeDialogs();
    }

    // Gives null when nothing has the name, and finds hidden items too, so callers test visibility
    // themselves.
    QQuickItem *find(const char *name) const { return page->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    // Through the item tree: items a repeater makes are not the page's object children.
    QList<QQuickItem *> findAll(const char *name) const
    {
        // Breadth first from the page itself: items are taken from the front and their children
        // added at the back. Hidden items are included.
        QList<QQuickItem *> found;
        QList<QQuickItem *> pending{page.get()};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeFirst();
            if (item->objectName() == QLatin1String(name))
                found.append(item);
            pending += item->childItems();
        }
        return found;
    }

    // Declared before the engine and the window, so that it outlives both.
    ViewRoot root;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> page;
    QStringList warnings;
    QString error;
};

// The region panel's view, with the panel state the home page's state would give it.
QObject *createRegionPanel(ViewRoot &root, QQmlComponent &component, QQmlContext *context)
{
    return ViewRoot::createPart(component, context, QStringLiteral("panel"),
                                [&root](QObject *owner) { return root.nodes().makeRegionPanel(owner); });
}

// Counts distinct colours on every fourth pixel both ways, so a 420 x 720 image gives 105 x 180
// samples. An evenly filled image counts 1.
int colourCount(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

// Compares the item's own box with the window, allowing half a pixel for fractional layout: in a
// window 720 high a bottom edge at 720.4 passes and one at 720.6 does not. Children that overflow
// the item are not looked at.
bool insideWindow(QQuickItem *item, const QQuickWindow &window)
{
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return box.left() >= -0.5 && box.top() >= -0.5 && box.right() <= window.width() + 0.5 &&
           box.bottom() <= window.height() + 0.5;
}

} // namespace

class TestNodesViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The graphics API has to be chosen before the first window is made, hence here and not in
        // Scene.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_outDir = QDir(QStringLiteral(VX_BINARY_DIR)).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(m_outDir);
    }

    // Runs after every data row, failed ones included, so a row's flavour never carries over into
    // the next test. The row's Scene, a local, is already gone by then.
    void cleanup()
    {
        setAppWord(QString::fromLatin1(kPirnWord));
        refreshThemeFlavor();
    }

    void nodesPageScrollsLongList_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("alt") << QString::fromLatin1(kPirnWord);
        QTest::newRow("default") << QString::fromLatin1(kVelmorixWord);
    }

    void nodesPageScrollsLongList()
    {
        QFETCH(QString, flavorWord);
        // The flavour is set before the Scene exists, so the view is created in it from the start.
        setAppWord(flavorWord);
        refreshThemeFlavor();

        Scene scene("NodesPage { width: 420; height: 720 }", [](ViewRoot &root, QQmlComponent &component, QQmlContext *context) {
            return root.createPage(component, context, RouteId::Nodes, {{QStringLiteral("type"), QStringLiteral("regular")}});
        });
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        auto *state = qvariant_cast<NodesPageState *>(scene.page->property("nodes"));
        QVERIFY(state);
        QTRY_VERIFY(state->isStarted());

        QQuickItem *tabs = scene.find("nodeTabs");
        QVERIFY(tabs);
        QCOMPARE(tabs->property("count").toInt(), 3);
        QCOMPARE(tabs->property("currentIndex").toInt(), 1); // "regular" opens the second tab
        QVERIFY(scene.find("noticeBar")->isVisible());
        QVERIFY(scene.find("countryButton")->isVisible());

        // The three lists exist side by side, and find could return a hidden one. The loop picks
        // the list that is on screen.
        const QList<QQuickItem *> lists = scene.findAll("regionList");
        QCOMPARE(lists.size(), 3);
        QQuickItem *shown = nullptr;
        for (QQuickItem *list : lists) {
            if (list->isVisible())
                shown = list;
        }
        QVERIFY(shown);
        QVERIFY(insideWindow(shown, scene.window));
        // Content taller than the list proves there is something to scroll; a list stretched to
        // its full content would fail here or at the window check above.
        QTRY_VERIFY(shown->property("contentHeight").toReal() > shown->height());

        const QImage image = scene.window.grabWindow();
        QVERIFY(colourCount(image) > 20);
        image.save(QDir(m_outDir).filePath(QStringLiteral("NodesPage-%1.png").arg(flavorWord)));

        // Scrolled to its end, the last tile is still inside the window.
        QMetaObject::invokeMethod(shown, "positionViewAtEnd");
        QTRY_VERIFY(shown->property("atYEnd").toBool());
        QVERIFY(insideWindow(shown, scene.window));
        // Checked last, so that warnings caused by scrolling count as well.
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warnings.join('\n')));
    }

    void regionPanelShowsSelectionAndOpensNodes_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("alt") << QString::fromLatin1(kPirnWord);
        QTest::newRow("default") << QString::fromLatin1(kVelmorixWord);
    }

    void regionPanelShowsSelectionAndOpensNodes()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        refreshThemeFlavor();

        Scene scene("RegionPanel { width: 380; y: 300 }", &createRegionPanel);
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        QQuickItem *title = scene.find("regionTitle");
        QVERIFY(title);
        QTRY_VERIFY(title->isVisible());
        QVERIFY(!title->property("text").toString().isEmpty());
        // The placeholder must exist even while the title shows: it is hidden, not absent.
        QVERIFY(!scene.find("regionPlaceholder")->isVisible());
        QQuickItem *button = scene.find("regionPanelButton");
        QVERIFY(insideWindow(button, scene.window));
        QVERIFY(button->height() >= 56);

        const QImage image = scene.window.grabWindow();
        image.save(QDir(m_outDir).filePath(QStringLiteral("RegionPanel-%1.png").arg(flavorWord)));

        // The click goes to the window at the button's centre, so it also proves that nothing
        // lying on top takes it.
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(scene.root.nodes().host.actions.size(), 1);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(scene.root.nodes().host.actions[0].second, (QVariantMap{{"type", "free"}}));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warnings.join('\n')));
    }

    // The panel's flag is a circle: its corners show the button behind it, its middle the flag.
    void regionFlagIsRound_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("alt") << QString::fromLatin1(kPirnWord);
        QTest::newRow("default") << QString::fromLatin1(kVelmorixWord);
    }
    void regionFlagIsRound()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        refreshThemeFlavor();

        Scene scene("RegionPanel { width: 380; y: 300 }", &createRegionPanel);
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        QQuickItem *flag = nullptr;
        // The search is repeated on each poll, as the flag may not exist at first; the pointer is
        // set once the wait succeeds.
        QTRY_VERIFY((flag = scene.find("regionFlag")) && flag->isVisible());
        QTRY_COMPARE(flag->property("status").toInt(), 1 /* Image.Ready */);
        // Rounds outwards to whole pixels: a flag 40 wide starting at 10.5 would give 41, and the
        // size check below would fail.
        const QRect rect = flag->mapRectToScene(QRectF(0, 0, flag->width(), flag->height())).toAlignedRect();
        QImage with, without;
        // Takes two pictures that differ only in the flag's opacity, so a pixel that differs
        // between them was painted by the flag. The flag is left opaque, and the result tells
        // whether its centre shows.
        const auto grabBoth = [&] {
            flag->setOpacity(0);
            without = scene.window.grabWindow();
            flag->setOpacity(1);
            with = scene.window.grabWindow();
            return with.pixel(rect.center()) != without.pixel(rect.center());
        };
        // The flag is painted once its picture has loaded.
        QTRY_VERIFY(grabBoth());
        with.save(QDir(m_outDir).filePath(QStringLiteral("RegionFlag-%1.png").arg(flavorWord)));
        QCOMPARE(rect.size(), QSize(40, 40));
        // Just inside each corner lies outside the circle; the middle and the circle's edges on
        // its axes are inside.
        for (const QPoint corner : {rect.topLeft() + QPoint(2, 2), rect.topRight() + QPoint(-2, 2),
                                    rect.bottomLeft() + QPoint(2, -2), rect.bottomRight() + QPoint(-2, -2)})
            QCOMPARE(QColor(with.pixel(corner)), QColor(without.pixel(corner)));
        // The radius is 20. The edge points lie about 15.5 from the centre, inside the circle,
        // while the corner points lie about 24.7 away. Two of three are enough, since a flag's
        // colour may match the button at one point.
        int inside = 0;
        for (const QPoint at : {rect.center(), QPoint(rect.center().x(), rect.top() + 4),
                                QPoint(rect.left() + 4, rect.center().y())})
            inside += with.pixel(at) != without.pixel(at) ? 1 : 0;
        QVERIFY2(inside >= 2, "the flag is not drawn inside its circle");
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warnings.join('\n')));
    }

private:
    // Set once in initTestCase, before any test saves a picture.
    QString m_outDir;
};

VX_TEST_MAIN(TestNodesViews)
#include "tst_nodes_views.moc"
