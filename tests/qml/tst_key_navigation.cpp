// The client's root view offscreen, driven by keys and the mouse on its window: the ways back
// from a pushed page, the focus a page opens with, dialogs that hold the keys while open and give
// the focus back, and the keyboard focus ring. Any warning fails.
#include "support/test_main.h"
#include "support/view_root.h"

#include "ui/dialog_host.h"
#include "core/app_statics.h"
#include "core/theme_flavor.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScopeGuard>

using namespace vx;
using namespace vx::test;

namespace {

// Main.qml with the test's root objects, started past the start page: it opens on home.
struct RootScene
{
    RootScene()
    {
        root.router().completeStartup();
        root.prepare(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velmorix/ui/Main.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            error = component.errorString();
            return;
        }
        if (!QTest::qWaitForWindowActive(window.get()))
            error = QStringLiteral("the window did not become active");
        else if (!QTest::qWaitFor([this] { return topName() == QLatin1String("home") && find("connectButton"); }))
            error = QStringLiteral("home did not open");
    }
    ~RootScene()
    {
        root.closeDialogs();
        window.reset();
    }

    QString topName() { return root.router().stack().isEmpty() ? QString() : root.router().stack().last().page.name; }

    // The visible item with that name, pages and dialogs alike.
    QQuickItem *find(const QString &name, QQuickItem *from = nullptr) const
    {
        if (!from)
            from = window->contentItem();
        if (!from->isVisible())
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems())
            if (QQuickItem *found = find(name, child))
                return found;
        return nullptr;
    }

    // Opens the location as a pushed page and waits until its view is on screen.
    bool push(const QString &location, const QString &name, const QString &itemOnPage)
    {
        root.router().push(location);
        return QTest::qWaitFor([&] { return topName() == name && find(itemOnPage); });
    }

    QQuickItem *focused() const { return window->activeFocusItem(); }

    // Types the text key by key (the keyboard helpers take no text for a window).
    void type(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }

    static bool isInside(const QQuickItem *item, const QQuickItem *ancestor)
    {
        for (; item; item = item->parentItem())
            if (item == ancestor)
                return true;
        return false;
    }

    // Whether the active focus is inside the dialog showing the named item.
    bool focusInDialogWith(const QString &itemName) const
    {
        const QQuickItem *inDialog = find(itemName);
        if (!inDialog || !focused())
            return false;
        // The dialog's view sits in the popup's item: the nearest ancestor that takes the focus.
        for (const QQuickItem *popupItem = inDialog; popupItem; popupItem = popupItem->parentItem())
            if (popupItem->inherits("QQuickPopupItem"))
                return isInside(focused(), popupItem);
        return false;
    }

    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), button, {}, centre);
    }

    ViewRoot root;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QString error;
};

enum class Way { Key, MouseBackButton, BackButtonClick, BackButtonByKeyboard };

} // namespace

Q_DECLARE_METATYPE(Way)

class TestKeyNavigation : public QObject
{
    Q_OBJECT

    QString m_outDir;

    static QColor ringColour(const QQuickItem *ring)
    {
        return ring->property("border").value<QObject *>()->property("color").value<QColor>();
    }

    QString screenshot(const QString &what, const QString &flavorWord) const
    {
        return QDir(m_outDir).filePath(QStringLiteral("focus-ring-%1-%2.png").arg(what, flavorWord));
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        m_outDir = QDir(QStringLiteral(VX_BINARY_DIR)).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(m_outDir);
    }

    void waysBack_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Escape") << Way::Key << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
        QTest::newRow("Alt+Left") << Way::Key << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::AltModifier);
        QTest::newRow("Backspace") << Way::Key << int(Qt::Key_Backspace) << Qt::KeyboardModifiers();
        QTest::newRow("Back key") << Way::Key << int(Qt::Key_Back) << Qt::KeyboardModifiers();
        QTest::newRow("mouse back button") << Way::MouseBackButton << 0 << Qt::KeyboardModifiers();
        QTest::newRow("back control clicked") << Way::BackButtonClick << 0 << Qt::KeyboardModifiers();
        QTest::newRow("back control by Tab and Space") << Way::BackButtonByKeyboard << 0 << Qt::KeyboardModifiers();
    }
    // A pushed page has a back control in its bar, named for assistive technology, and every way
    // back takes it off; home, the root, has no back control and stays where it is.
    void waysBack()
    {
        QFETCH(Way, way);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        RootScene scene;
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        QVERIFY(!scene.find(QStringLiteral("backButton")));

        auto goBack = [&](QQuickItem *backButton) {
            switch (way) {
            case Way::Key:
                QTest::keyClick(scene.window.get(), Qt::Key(key), modifiers);
                break;
            case Way::MouseBackButton:
                QTest::mouseClick(scene.window.get(), Qt::BackButton, {}, QPoint(210, 400));
                break;
            case Way::BackButtonClick:
                scene.click(backButton);
                break;
            case Way::BackButtonByKeyboard:
                // The page's first control is the back control of its bar.
                QTest::keyClick(scene.window.get(), Qt::Key_Tab);
                QTRY_COMPARE(scene.focused(), backButton);
                QTest::keyClick(scene.window.get(), Qt::Key_Space);
                break;
            }
        };

        if (way == Way::Key || way == Way::MouseBackButton) {
            goBack(nullptr);
            QCOMPARE(scene.root.router().stack().size(), 1);
            QCOMPARE(scene.topName(), QStringLiteral("home"));
        }

        QVERIFY(scene.push(routeLocation(RouteId::Nodes), routeName(RouteId::Nodes), QStringLiteral("backButton")));
        QQuickItem *backButton = scene.find(QStringLiteral("backButton"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(backButton);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Back"));
        QVERIFY(backButton->property("focusPolicy").toInt() & Qt::TabFocus);
        goBack(backButton);
        QTRY_COMPARE(scene.topName(), QStringLiteral("home"));
        QCOMPARE(scene.root.router().stack().size(), 1);
        QVERIFY(!scene.find(QStringLiteral("backButton")));
        // Home has the keys again: the page under the popped one took the focus back.
        QVERIFY(RootScene::isInside(scene.focused(), scene.find(QStringLiteral("pageStack"))));
    }

    // A page opens with the focus on its first field; the field keeps Backspace to itself, and
    // Escape leaves the page from there.
    void pageOpensOnItsFirstField()
    {
        RootScene scene;
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        QVERIFY(scene.push(QStringLiteral("/login"), QStringLiteral("login"), QStringLiteral("accountField")));
        QQuickItem *field = scene.find(QStringLiteral("accountField"));
        QTRY_COMPARE(scene.focused(), field);

        scene.type(QStringLiteral("ab"));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("ab"));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(scene.window.get(), Qt::Key_Backspace);
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(scene.topName(), QStringLiteral("login"));

        QTest::keyClick(scene.window.get(), Qt::Key_Escape);
        QTRY_COMPARE(scene.topName(), QStringLiteral("home"));
    }

    void dialogHoldsTheKeys_data()
    {
        QTest::addColumn<bool>("blocksBack");
        QTest::newRow("dismissible") << false;
        QTest::newRow("blocks going back") << true;
    }
    // An open dialog has the focus: no key and no click reaches the page behind it, Tab goes round
    // its own controls, Escape closes it unless it blocks going back, and once it has closed the
    // page's field has the focus again.
    void dialogHoldsTheKeys()
    {
        QFETCH(bool, blocksBack);
        RootScene scene;
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        QVERIFY(scene.push(QStringLiteral("/login"), QStringLiteral("login"), QStringLiteral("accountField")));
        QQuickItem *field = scene.find(QStringLiteral("accountField"));
        QTRY_COMPARE(scene.focused(), field);

        DialogRequest request = buildErrorPopup(QStringLiteral("Refused"));
        request.blocksBack = blocksBack;
        DialogHost &dialogs = scene.root.dialogs();
        dialogs.open(request);
        // Its default button has the focus.
        QTRY_COMPARE(scene.focused(), scene.find(QStringLiteral("dismissButton")));

        scene.type(QStringLiteral("xy"));
        QTest::keyClick(scene.window.get(), Qt::Key_Backspace);
        QTest::keyClick(scene.window.get(), Qt::Key_Left, Qt::AltModifier);
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(scene.window.get(), Qt::Key_Tab);
            QVERIFY(scene.focusInDialogWith(QStringLiteral("dismissButton")));
        }
        QTest::mouseClick(scene.window.get(), Qt::BackButton, {}, QPoint(210, 400));
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(scene.topName(), QStringLiteral("login"));
        QCOMPARE(dialogs.count(), 1);

        QTest::keyClick(scene.window.get(), Qt::Key_Escape);
        // Escape closes the dialog, never the page behind it.
        QCOMPARE(scene.topName(), QStringLiteral("login"));
        if (blocksBack) {
            QCOMPARE(dialogs.count(), 1);
            dialogs.closeTop();
        }
        QTRY_COMPARE(dialogs.count(), 0);
        QTRY_COMPARE(scene.focused(), field);
    }

    // The focus goes back to the page on top when the dialog opened over a page that has gone.
    void focusGoesToTheNewPageAfterADialog()
    {
        RootScene scene;
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        DialogHost &dialogs = scene.root.dialogs();
        dialogs.open(buildErrorPopup(QStringLiteral("Refused")));
        QTRY_VERIFY(scene.focusInDialogWith(QStringLiteral("dismissButton")));
        QVERIFY(scene.push(QStringLiteral("/login"), QStringLiteral("login"), QStringLiteral("accountField")));
        // The new page does not take the focus from the dialog.
        QVERIFY(scene.focusInDialogWith(QStringLiteral("dismissButton")));
        QTest::keyClick(scene.window.get(), Qt::Key_Escape);
        QTRY_COMPARE(dialogs.count(), 0);
        QTRY_COMPARE(scene.focused(), scene.find(QStringLiteral("accountField")));
    }

    void focusRingFollowsTheKeyboard_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("alt") << QString::fromLatin1(kPirnWord);
        QTest::newRow("default") << QString::fromLatin1(kVelmorixWord);
    }
    // The ring shows around the control the keyboard reached, in the page's text colour on a page
    // and in the dialogs' own colour in a dialog, and again on the same control when a dialog
    // closes; a click hides it.
    void focusRingFollowsTheKeyboard()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        refreshThemeFlavor();
        const auto restoreFlavor = qScopeGuard([] {
            setAppWord(QString::fromLatin1(kPirnWord));
            refreshThemeFlavor();
        });
        RootScene scene;
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        QQuickItem *ring = scene.window->findChild<QQuickItem *>(QStringLiteral("focusRing"));
        QVERIFY(ring);
        QVERIFY(!ring->isVisible());

        QQuickItem *menu = scene.find(QStringLiteral("menuButton"));
        QTest::keyClick(scene.window.get(), Qt::Key_Tab);
        QTRY_COMPARE(scene.focused(), menu);
        QTRY_VERIFY(ring->isVisible());
        const QRectF menuArea = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
        QTRY_VERIFY(ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())).contains(menuArea));
        QCOMPARE(ringColour(ring), scene.root.theme().textColor());
        QVERIFY(scene.window->grabWindow().save(screenshot(QStringLiteral("page"), flavorWord)));

        DialogHost &dialogs = scene.root.dialogs();
        dialogs.open(buildErrorPopup(QStringLiteral("Refused")));
        // The default button has the focus as the popup opens, by the keyboard as the page's had.
        QTRY_COMPARE(scene.focused(), scene.find(QStringLiteral("dismissButton")));
        QTRY_VERIFY(ring->isVisible());
        QTest::keyClick(scene.window.get(), Qt::Key_Tab);
        QTRY_COMPARE(scene.focused(), scene.find(QStringLiteral("dismissButton")));
        QTRY_VERIFY(ring->isVisible());
        QCOMPARE(ringColour(ring), scene.root.theme().dialogFocusRingColor());
        QVERIFY(scene.window->grabWindow().save(screenshot(QStringLiteral("dialog"), flavorWord)));
        // Return presses the focused button.
        QTest::keyClick(scene.window.get(), Qt::Key_Return);
        QTRY_COMPARE(dialogs.count(), 0);
        QTRY_COMPARE(scene.focused(), menu);
        QTRY_VERIFY(ring->isVisible());

        scene.click(scene.find(QStringLiteral("regionPanelButton")));
        QTRY_VERIFY(!ring->isVisible());
    }
};

VX_TEST_MAIN(TestKeyNavigation)
#include "tst_key_navigation.moc"
