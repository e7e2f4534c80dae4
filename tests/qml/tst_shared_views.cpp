/*
 * Each test writes a small QML scene, has load() show it in a new window, changes properties or
 * C++ state, and compares what the view then reports or draws. One engine and one view root serve
 * the whole run, so hosts, theme and dialogs outlive a single test. cleanup() drops the scene and
 * the window, closes dialogs and clears the chosen host; a test that changes other shared state
 * sets it again itself. Results that settle later are polled with the QTRY macros, the others are
 * read at once.
 */
#include "support/test_main.h"
#include "support/view_root.h"

#include "api/host_state.h"
#include "core/alias_assets.h"
#include "ui/dialog_host.h"
#include "core/theme_flavor.h"
#include "core/app_statics.h"
#include "core/async.h"

#include <QScopeGuard>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace vx;

// Behaviour of the shared views, driven through their QML properties.
class TestSharedViews : public QObject
{
    Q_OBJECT

    test::ViewRoot m_views;
    // Members are destroyed in reverse order: the scene, its window, the engine, and last the view
    // root that the engine was prepared with.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_root;

    // Returns null when the QML fails to compile or its root is not an item, so callers that use
    // the result check it first. m_root keeps ownership: the pointer is good until the next load()
    // or cleanup().
    QQuickItem *load(const QByteArray &qml)
    {
        // The old scene sits visually in the old window, so it is released before that window is
        // replaced.
        m_root.reset();
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(420, 720);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Velmorix\n" + qml, QUrl(QStringLiteral("qrc:/Velmorix/app/Probe.qml")));
        m_root.reset(component.create());
        if (!m_root)
            qWarning("%s", qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(m_root.get());
        if (item) {
            item->setParentItem(m_window->contentItem());
            m_window->show();
            if (!QTest::qWaitForWindowExposed(m_window.get()))
                qWarning("window not exposed");
        }
        return item;
    }

    // Dialogs live in the window's overlay, outside the loaded item.
    QQuickItem *findInWindow(const QString &name, QQuickItem *from = nullptr)
    {
        // Starts one level above the content item when it has a parent, so that the content item's
        // siblings are searched too.
        if (!from)
            from = m_window->contentItem()->parentItem() ? m_window->contentItem()->parentItem() : m_window->contentItem();
        // A depth-first search. A hidden item that bears the name is not returned, which lets a
        // test wait for a dialog to vanish by waiting for null.
        if (from->objectName() == name && from->isVisible())
            return from;
        for (QQuickItem *c : from->childItems())
            if (QQuickItem *found = findInWindow(name, c))
                return found;
        return nullptr;
    }

    template<typename T = QQuickItem>
    T *child(const char *name)
    {
        // Searches the object tree and ignores visibility, so a test can fetch a hidden item and
        // check that it is hidden. findInWindow() can't serve for that.
        return m_root ? m_root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the first window, which load() creates.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_engine = std::make_unique<QQmlEngine>();
        m_views.prepare(*m_engine);
    }

    void cleanup()
    {
        // The scene is released before its window, and both before the dialogs are closed and the
        // host is cleared, so no view is left to react to those changes.
        m_root.reset();
        m_window.reset();
        m_views.closeDialogs();
        m_views.hosts().setChosenHost(QString(), false);
    }

    // A box of remote HTML (an ".alert") sits around its text in a padded view: its text keeps
    // the cell's padding inside the box on every side (the FAQ's answers and the interstitial
    // adverts pad their HTML).
    void htmlBoxesSurroundTheirTextInAPaddedView()
    {
        QQuickItem *root = load("Rectangle { width: 420; height: 240; color: \"white\"\n"
                                "  HtmlContentView { width: 400; topPadding: 25; bottomPadding: 25; leftPadding: 20;"
                                " rightPadding: 12; html: '<div class=\"alert alert-info\">The first connection can"
                                " take a few seconds, or a little longer.</div>' } }");
        QVERIFY(root);
        // The scan below treats one pixel of the grabbed image as one unit of the scene.
        const QImage image = m_window->grabWindow();
        QRect box;    // the alert's background
        QRect frame;  // its border
        QRect ink;    // its text, dark on that background
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 420; ++x) {
                // Colours are compared exactly, so blended edge pixels fall outside box and frame.
                // Each match widens its rectangle to the smallest one that holds both: pixels at
                // (20,30) and (50,40) give one 31 wide and 11 high. A rectangle that is still
                // empty at the end means that its colour was never seen.
                const QColor c = image.pixelColor(x, y);
                if (c == QColor(0xcf, 0xf4, 0xfc))
                    box |= QRect(x, y, 1, 1);
                else if (c == QColor(0xb6, 0xef, 0xfb))
                    frame |= QRect(x, y, 1, 1);
                else if (c.lightness() < 128)
                    ink |= QRect(x, y, 1, 1);
            }
        QVERIFY2(!box.isEmpty() && !ink.isEmpty(), "neither the box nor its text drawn");
        // The text must keep 8 pixels from each side of the background. With a background from x
        // 20 to 119, the text may span 28 to 111.
        QVERIFY2(box.adjusted(8, 8, -8, -8).contains(ink),
                 qPrintable(QStringLiteral("box %1,%2 %3x%4; text %5,%6 %7x%8")
                                .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                                .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
        // The box's margin below it is space, not more of its background.
        QVERIFY2(!frame.isEmpty() && box.bottom() < frame.bottom(),
                 qPrintable(QStringLiteral("background to %1, border to %2").arg(box.bottom()).arg(frame.bottom())));
    }

    // The width runs from 400 down to 50 as progress goes from 0 to 0.15, then stays there. At
    // 0.075 half of the 350 is gone, which leaves 225; at 0.13 it is 400 - 350 * 0.8667, or
    // 96.6667; 0.8 is held at 50. The label is still shown at 0.13 and gone once the pill is at
    // its smallest.
    void pillButtonShrinksWithTheBusyAnimation_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("label");
        QTest::newRow("idle") << 0.0 << 400.0 << true;
        QTest::newRow("half way") << 0.075 << 225.0 << true;
        QTest::newRow("late") << 0.13 << 96.6667 << true;
        QTest::newRow("done") << 0.15 << 50.0 << false;
        QTest::newRow("beyond") << 0.8 << 50.0 << false;
    }
    void pillButtonShrinksWithTheBusyAnimation()
    {
        QFETCH(double, progress);
        QFETCH(double, width);
        QFETCH(bool, label);
        QQuickItem *button = load("PillButton { label: 'Go'; busyProgress: " + QByteArray::number(progress) + " }");
        QVERIFY(button);
        // The tolerance covers the rounded width in the table, such as 96.6667.
        QVERIFY(qAbs(button->width() - width) < 0.01);
        QCOMPARE(button->property("showsLabel").toBool(), label);
    }

    // A page narrower than the pill caps it; the cap holds through busy cycles, and the pill
    // comes back to the width it had.
    void pillButtonKeepsItsWidthThroughBusyCycles()
    {
        QQuickItem *column = load("import QtQuick.Layouts\nColumnLayout { width: 420\n"
                                  "  PillButton { objectName: 'pill'; label: 'Sign in'; Layout.alignment: Qt.AlignHCenter;"
                                  "    Layout.maximumWidth: 372 } }");
        QVERIFY(column);
        auto *pill = child("pill");
        QVERIFY(pill);
        // Waits for the layout to apply the cap of 372 to the pill's own 400 before the first
        // cycle starts.
        QTRY_COMPARE(pill->width(), 372.0);
        for (int cycle = 0; cycle < 2; ++cycle) {
            // Shrinks, stays small past the end, grows and returns to idle. The second round
            // starts from the width that the first one left, so a cap lost or a width wrongly kept
            // in between would show.
            for (double progress : {0.05, 0.15, 1.0, 0.1, 0.0}) {
                pill->setProperty("busyProgress", progress);
                // The cap is applied after the shrinking: 0 gives min(372, 400) = 372, 0.05 gives
                // 283.33, 0.1 gives 166.67, and 0.15 and 1.0 both give 50.
                const double expected = std::min(372.0, 400 - 350 * std::min(1.0, progress / 0.15));
                // Layouts place on whole pixels.
                QTRY_VERIFY2(qAbs(pill->width() - expected) < 1,
                             qPrintable(QStringLiteral("%1 wide at %2, not %3").arg(pill->width()).arg(progress).arg(expected)));
                // Centred in 420, a pill of 372 leaves 24 on either side and so spans 24 to 396. A
                // narrower pill must stay within the same bounds.
                QVERIFY(pill->x() >= 24 - 0.01);
                QVERIFY(pill->x() + pill->width() <= 396 + 0.01);
            }
        }
        QCOMPARE(pill->width(), 372.0);
        QVERIFY(pill->property("showsLabel").toBool());
    }

    void popupMessagesAndDividers_data()
    {
        QTest::addColumn<QByteArray>("props");
        QTest::addColumn<QStringList>("messages");
        // An empty leading message is dropped and does not become a blank first entry. A given one
        // goes before the lines, and with neither the list is empty.
        QTest::newRow("empty leading") << QByteArray("leadingMessage: ''; lines: ['a', 'b']") << QStringList{"a", "b"};
        QTest::newRow("leading first") << QByteArray("leadingMessage: 'm'; lines: ['a']") << QStringList{"m", "a"};
        QTest::newRow("nothing") << QByteArray("") << QStringList{};
    }
    void popupMessagesAndDividers()
    {
        QFETCH(QByteArray, props);
        QFETCH(QStringList, messages);
        QQuickItem *popup = load("AppPopup { " + props + " }");
        QVERIFY(popup);
        QCOMPARE(popup->property("messages").toStringList(), messages);
    }

    void popupCustomContentShowsNothingElse()
    {
        QQuickItem *popup = load("AppPopup { title: 'T'; lines: ['a']; dismissLabel: 'OK';"
                                 " customContent: Component { Text { text: 'only me' } } }");
        QVERIFY(popup);
        auto *dismiss = child("dismissButton");
        QVERIFY(dismiss);
        // The button still exists and has a label, but the custom content hides it, so its
        // visibility is checked and not its absence.
        QVERIFY(!dismiss->isVisible());
    }

    void popupCheckboxNeedsAllThreeOptions_data()
    {
        QTest::addColumn<QByteArray>("props");
        QTest::addColumn<bool>("shown");
        // The value here is false and the box still shows: what counts is that a value was given,
        // not that it is true. The "no value" row leaves it out altogether.
        QTest::newRow("all") << QByteArray("checkboxValue: false; checkboxLabel: 'x'; hasCheckboxHandler: true") << true;
        QTest::newRow("no value") << QByteArray("checkboxLabel: 'x'; hasCheckboxHandler: true") << false;
        QTest::newRow("no label") << QByteArray("checkboxValue: true; hasCheckboxHandler: true") << false;
        QTest::newRow("no handler") << QByteArray("checkboxValue: true; checkboxLabel: 'x'") << false;
    }
    void popupCheckboxNeedsAllThreeOptions()
    {
        QFETCH(QByteArray, props);
        QFETCH(bool, shown);
        QQuickItem *popup = load("AppPopup { " + props + " }");
        QVERIFY(popup);
        QCOMPARE(popup->property("showCheckbox").toBool(), shown);
    }

    void busyPopupHasNoCardAndNoButton()
    {
        QQuickItem *popup = load("AppPopup { hideDismiss: true; header: ({kind: 'spinner'}) }");
        QVERIFY(popup);
        // The card is gone by a fully transparent colour, and the messages turn white along with
        // it.
        QCOMPARE(popup->property("color").value<QColor>().alpha(), 0);
        QCOMPARE(popup->property("messageColor").value<QColor>(), QColor(Qt::white));
        QVERIFY(!child("dismissButton")->isVisible());
    }

    void scrollHints_data()
    {
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<bool>("downAtStart");
        // The view is 300 high, so content of 200 or exactly 300 has nowhere to scroll, while 301
        // leaves one pixel and is enough for the hint.
        QTest::newRow("fits") << 200 << false;
        QTest::newRow("exactly") << 300 << false;
        QTest::newRow("one pixel taller") << 301 << true;
    }
    void scrollHints()
    {
        QFETCH(int, contentHeight);
        QFETCH(bool, downAtStart);
        QQuickItem *view = load("ScrollHintView { width: 200; height: 300; Rectangle { width: 10; height: "
                                + QByteArray::number(contentHeight) + " } }");
        QVERIFY(view);
        auto *up = child("scrollHintUp");
        auto *down = child("scrollHintDown");
        QVERIFY(!up->isVisible());
        QCOMPARE(down->isVisible(), downAtStart);
        auto *flick = qvariant_cast<QQuickItem *>(view->property("flickable"));
        QVERIFY(flick);
        // Goes to the very end: 301 gives 1, while 200 would give -100 and is held at 0. At the
        // end the upper hint shows just where there was something to scroll, and the lower one is
        // hidden in each case.
        flick->setProperty("contentY", qMax(0, contentHeight - 300));
        QCOMPARE(up->isVisible(), downAtStart);
        QVERIFY(!down->isVisible());
    }

    void scaffoldHostWarnings()
    {
        // Set explicitly, because the unlisted warning depends on this flag and cleanup() does not
        // set it.
        m_views.hosts().setChosenHostListed(true);
        load("AppPageScaffold { width: 420; height: 720; titleText: 'T' }");
        auto *hostWarning = child("hostWarningAction");
        auto *unlisted = child("unlistedHostAction");
        QVERIFY(hostWarning && unlisted);
        QVERIFY(!hostWarning->isVisible());  // no host chosen yet and none set
        QVERIFY(!unlisted->isVisible());
        // The red warning needs both an address and a false flag: with no address it was hidden
        // above, with this address and false it shows, and with true it goes. Clearing the flag
        // alone further down brings it back.
        m_views.hosts().setChosenHost(QStringLiteral("https://h.example"), false);
        QVERIFY(hostWarning->isVisible());
        m_views.hosts().setChosenHost(QStringLiteral("https://h.example"), true);
        QVERIFY(!hostWarning->isVisible());
        m_views.hosts().setHostChosen(false);
        QVERIFY(hostWarning->isVisible());
        m_views.hosts().setChosenHostListed(false);
        QVERIFY(unlisted->isVisible());

        // The red warning searches again; the unlisted one also returns to the default brand.
        m_views.rechecks().started.clear();
        // Both buttons are visible by now. They are clicked in this order because the recorded
        // list is compared in order.
        QVERIFY(QMetaObject::invokeMethod(hostWarning, "clicked"));
        QVERIFY(QMetaObject::invokeMethod(unlisted, "clicked"));
        // The two clicks differ in the second value alone, which is false for the one that returns
        // to the default brand.
        const QList<QPair<bool, bool>> expected{{false, true}, {false, false}};
        QCOMPARE(m_views.rechecks().started, expected);
        // Puts the hosts back for the tests that follow, the listed flag set false above included.
        m_views.hosts().reset();
    }

    void scaffoldHairlineFollowsScrolling()
    {
        QQuickItem *page = load("AppPageScaffold { width: 420; height: 720; titleText: 'T';"
                                " ListView { objectName: 'list'; anchors.fill: parent; orientation: ListView.Horizontal;"
                                "   model: 50; delegate: Rectangle { width: 60; height: 60 } } }");
        QVERIFY(page);
        auto *list = child("list");
        QVERIFY(list);
        QVERIFY(!page->property("scrolled").toBool());
        // The list holds 50 items of 60, so 3000 in a page 420 wide, and 100 is a real scroll
        // position. The sideways list shows that the page does not watch vertical scrolling alone.
        list->setProperty("contentX", 100);
        QVERIFY(page->property("scrolled").toBool());
        list->setProperty("contentX", 0);
        QVERIFY(!page->property("scrolled").toBool());
    }

    // The generic icon shows until the brand icon has been resolved (see the alias tests); the
    // view then follows the resolution.
    void scaffoldBrandIconFollowsResolution()
    {
        // A root of its own, which has resolved nothing yet.
        test::ViewRoot views;
        // load() uses m_engine, so the new engine is swapped in and the shared one waits in this
        // variable.
        auto engine = std::make_unique<QQmlEngine>();
        views.prepare(*engine);
        m_engine.swap(engine);
        // Runs on an early return from a failed check too. The scene and the window go while their
        // own engine is still in m_engine, then the shared engine comes back. The new engine and
        // its view root are destroyed after that, in that order.
        const auto restore = qScopeGuard([&] {
            m_root.reset();
            m_window.reset();
            m_engine.swap(engine);
        });
        load("AppPageScaffold { width: 420; height: 720 }");
        auto *icon = child("brandIcon");
        QVERIFY(icon);
        // Polled, because the brand icon replaces the generic one only when its resolution is
        // done.
        QTRY_COMPARE(icon->property("source").toUrl(),
                     QUrl(QStringLiteral("qrc:/assets/images/alias/sorvek/icon.png")));
    }

    void futureAssetImage_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<bool>("found");
        QTest::newRow("brand logo") << "assets/images/alias/{{source}}/logo{{lang}}.png" << true;
        QTest::newRow("missing") << "assets/none/{{lang}}/nothing.webp" << false;
    }
    void futureAssetImage()
    {
        QFETCH(QString, templ);
        QFETCH(bool, found);
        QQuickItem *view = load("FutureAssetImage { assetTemplate: '" + templ.toUtf8()
                                + "'; placeholder: Component { Rectangle { objectName: 'placeholder';"
                                  " implicitWidth: 7; implicitHeight: 7 } } }");
        QVERIFY(view);
        // The resolved address becomes non-empty for a missing asset as well, so it marks the end
        // of the search. Reading found any earlier could take "not yet" for "not found".
        QTRY_VERIFY(!view->property("resolved").toString().isEmpty());
        QCOMPARE(view->property("found").toBool(), found);
        // The placeholder is checked for existence, not visibility: it must not be there at all
        // once the asset has been found.
        QCOMPARE(child("placeholder") != nullptr, !found);
    }

    void errorImageByFlavour()
    {
        setAppWord(QStringLiteral("velmorix"));
        m_views.theme().refresh();
        // The same image object is kept through the change of word below, so it has to follow the
        // theme while it is shown: from 96 wide to 60.
        QQuickItem *image = load("ErrorImage {}");
        QTRY_COMPARE(image->implicitWidth(), 96.0);  // the theme's image
        setAppWord(QStringLiteral("pirn"));
        m_views.theme().refresh();
        QTRY_COMPARE(image->implicitWidth(), 60.0);  // the drawn ring
    }

    void rootBackgroundFollowsTheFlavour_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QUrl>("image");
        // An empty address stands for a flavour without a background image, and the item must then
        // be hidden.
        QTest::newRow("pirn") << "pirn" << QUrl();
        // Read through the asset image provider.
        QTest::newRow("velmorix") << "velmorix"
                                  << QUrl(QStringLiteral("image://asset/assets/images/themes/velmorix/background.jpg"));
    }
    void rootBackgroundFollowsTheFlavour()
    {
        QFETCH(QString, word);
        QFETCH(QUrl, image);
        setAppWord(word);
        m_views.theme().refresh();
        load("AppRoot { width: 420; height: 720 }");
        auto *background = child("rootBackgroundImage");
        QVERIFY(background);
        QCOMPARE(background->property("source").toUrl(), image);
        QCOMPARE(background->isVisible(), !image.isEmpty());
        // The implicit width stays 0 until a picture has loaded, so this shows that the image can
        // really be read and not just that the address is right.
        if (!image.isEmpty())
            QTRY_VERIFY(background->property("implicitWidth").toReal() > 0);
        // Leaves the word at "pirn", as errorImageByFlavour() does, so later tests don't start
        // with this row's word.
        setAppWord(QStringLiteral("pirn"));
        m_views.theme().refresh();
    }

    void dialogLayerDismissAnswersTrue()
    {
        load("Item { width: 420; height: 720; DialogLayer { anchors.fill: parent } }");
        // Empty while the dialog is open. The result is itself an optional, so there are two
        // layers: the outer one says that show() has returned, the inner one holds the answer.
        std::optional<DialogHost::Result> answer;
        // The host and the output go in as parameters, which are copied into the coroutine's
        // frame. Captures would stay in the lambda object and must not be relied on after a
        // suspension.
        auto show = [](DialogHost *dialogs, std::optional<DialogHost::Result> *out) -> QCoro::Task<> {
            DialogRequest request;
            request.options = {{"title", "T"}};
            *out = co_await dialogs->show(request);
        };
        // Started without waiting, since the answer comes only after the click below. The QTRY
        // macros run the event loop in the meantime.
        startDetached(show(&m_views.dialogs(), &answer));
        QQuickItem *dismiss = nullptr;
        QTRY_VERIFY((dismiss = findInWindow(QStringLiteral("dismissButton"))));
        QVERIFY(QMetaObject::invokeMethod(dismiss, "clicked"));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional<QVariant>(true));
        // The answer may arrive before the dialog has left the window, so its going is waited for
        // separately.
        QTRY_VERIFY(!findInWindow(QStringLiteral("dismissButton")));
    }
};

VX_TEST_MAIN(TestSharedViews)
#include "tst_shared_views.moc"
