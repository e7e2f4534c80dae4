// The home page's view offscreen in a 420 x 720 window, in both brand flavours: no QML warning,
// not blank, the connect button and the status line present and following the state.
#include "support/test_main.h"

#include "core/app_statics.h"
#include "core/theme_flavor.h"
#include "core/translation.h"
#include "screens/home/home_screen_state.h"
#include "support/home_fakes.h"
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

// Sets up the home page over fakes and drives it as a user would. HomeScene lets a test arrange
// the fakes, loads the page, shows the window and leaves a failure in error, which the tests check
// before they touch the page. They then find items by objectName, send mouse and key events, or
// change a fake and emit its signal, and poll until the page has followed. The flavour is shared
// by the whole process: a test that depends on it sets the word and refreshes the theme before
// building its scene, and cleanup() puts the alt one back.
struct HomeScene
{
    // prepare: sets the fakes up before the page is made.
    explicit HomeScene(const std::function<void(FakeHomeScreen &)> &prepare = {})
    {
        // The default argument is an empty function, and calling that would throw.
        if (prepare)
            prepare(root.home());
        root.prepare(engine);
        // Connected before the page is loaded, so warnings from its creation are recorded as well.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                warnings << e.toString();
        });
        // One flat grey behind the page: if the page paints nothing, colourCount() finds a single
        // colour.
        window.setColor(QColor(0x40, 0x40, 0x40));
        window.resize(420, 720);
        QQmlComponent component(&engine);
        // The text is compiled as if it lay beside the home screen's own files, so relative names
        // resolve from that directory. The fixed size matches the window.
        component.setData("import QtQuick\nimport Velmorix\nHomePage { width: 420; height: 720 }\n",
                          QUrl(QStringLiteral("qrc:/Velmorix/screens/home/HomeScene.qml")));
        page.reset(qobject_cast<QQuickItem *>(root.createPage(component, engine.rootContext(), RouteId::Home)));
        if (!page) {
            // A constructor cannot end the test itself, so the reason is kept for the test's
            // QVERIFY2.
            error = component.errorString();
            return;
        }
        page->setParentItem(window.contentItem());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            error = QStringLiteral("window not exposed");
    }
    // The page is deleted before the dialogs are closed, while window, engine and root are all
    // still alive.
    ~HomeScene()
    {
        page.reset();
        root.closeDialogs();
    }

    // Finds hidden items as well, which is what lets a test assert that one is not visible. The
    // result is null when no child has the name, and page itself must not be null.
    QQuickItem *find(const char *name) const { return page->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    // Null if the page has no such property or it holds another type.
    HomeScreenState *state() const { return qvariant_cast<HomeScreenState *>(page->property("home")); }
    FakeHomeScreen &fakes() { return root.home(); }

    // Members are destroyed in reverse order, so the root, whose fakes the page uses, must stay
    // declared before the engine, the window and the page.
    ViewRoot root;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> page;
    QStringList warnings;
    QString error;
};

// Distinct colours in the picture: a blank page has one or two.
int colourCount(const QImage &image)
{
    // Every fourth pixel both ways is enough: a 420 x 720 picture gives 105 x 180 = 18900 samples.
    // A null image has no rows and gives 0.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

} // namespace

class TestHomePage : public QObject
{
    Q_OBJECT

    // A row per flavour: "flavorWord".
    static void addFlavorRows()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("alt") << QString::fromLatin1(kPirnWord);
        QTest::newRow("default") << QString::fromLatin1(kVelmorixWord);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the first window is made, and every HomeScene makes one.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_outDir = QDir(QStringLiteral(VX_BINARY_DIR)).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(m_outDir);
    }

    void cleanup()
    {
        // Runs after failed tests too, so a flavour set by one test does not leak into those that
        // set none, such as signInButtonForGuests().
        setAppWord(QString::fromLatin1(kPirnWord));
        refreshThemeFlavor();
    }

    void showsTheConnectArea_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<QColor>("statusColour");
        QTest::addColumn<int>("menuGlyph");
        QTest::addColumn<bool>("menuMirrored");
        // The expected look is spelled out per flavour, not read from the theme, so a theme that
        // fails to switch is caught.
        QTest::newRow("alt") << QString::fromLatin1(kPirnWord) << QColor(Qt::black) << 0xE669 << true;
        QTest::newRow("default") << QString::fromLatin1(kVelmorixWord) << QColor(Qt::white) << 0xE3DC << false;
    }
    void showsTheConnectArea()
    {
        QFETCH(QString, flavorWord);
        QFETCH(QColor, statusColour);
        // The word first, then the refresh that takes it up, and both before the scene, so the
        // page is built in the right look.
        setAppWord(flavorWord);
        refreshThemeFlavor();
        HomeScene scene;
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        HomeScreenState *state = scene.state();
        QVERIFY(state);
        // The state may start after the page is shown, so this is awaited before the texts and
        // sizes are read.
        QTRY_VERIFY(state->isStarted());
        QCOMPARE(state->altFlavor(), flavorWord == QLatin1String(kPirnWord));

        QQuickItem *button = scene.find("connectButton");
        QVERIFY(button);
        QCOMPARE(button->width(), 150.0);
        QCOMPARE(button->height(), 150.0);
        QVERIFY(button->isVisible());
        QQuickItem *status = scene.find("statusLine");
        QVERIFY(status);
        QCOMPARE(status->property("text").toString(), QString("Not connected"));
        // Black in the alt flavour, white in the default one.
        QCOMPARE(status->property("color").value<QColor>(), statusColour);
        QQuickItem *ring = scene.find("connectRing");
        QVERIFY(ring);
        QCOMPARE(ring->width(), state->ringSize() + state->ringStroke());
        QVERIFY(!scene.find("internetUnverifiedRow")->isVisible());
        QCOMPARE(scene.find("connectGlow")->opacity(), 0.0);
        // A signed-in user has no sign-in button.
        QVERIFY(!scene.find("signInButton")->isVisible());
        QVERIFY(scene.find("menuButton")->isVisible());
        // The menu button shows the menus' "menu" glyph of the flavour.
        QFETCH(int, menuGlyph);
        QFETCH(bool, menuMirrored);
        QCOMPARE(scene.find("menuButton")->property("codePoint").toInt(), menuGlyph);
        QCOMPARE(scene.find("menuButton")->property("iconFollowsDirection").toBool(), menuMirrored);
        QCOMPARE(scene.find("anchoredAdSlot")->height(), 0.0);

        // Connected with a failed check that does not disconnect: the warning row and the glow.
        VpnController &vpn = *scene.fakes().tunnel.ctl;
        vpn.setInternetTestSettings({}, true, false);
        vpn.setTunneled(true);
        vpn.setInternetState(VpnController::InternetState::Failed);
        // Tunnel and check result are both set before this notice, so the page meets the finished
        // combination: connected, yet unverified.
        vpn.notifyListeners();
        QTRY_COMPARE(status->property("text").toString(), QString("Connected"));
        QVERIFY(scene.find("internetUnverifiedRow")->isVisible());
        // Polled apart from the text, as the glow need not reach full opacity at the same moment.
        QTRY_COMPARE(scene.find("connectGlow")->opacity(), 1.0);
        QCOMPARE(ring->property("arcCount").toInt(), 30);

        const QImage image = scene.window.grabWindow();
        // A blank page has one or two colours, so 20 leaves a wide margin without tying the test
        // to an exact picture.
        QVERIFY(colourCount(image) > 20);
        image.save(QDir(m_outDir).filePath(QStringLiteral("HomePage-%1.png").arg(flavorWord)));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warnings.join('\n')));
        vpn.setTunneled(false);
    }

    // The region panel sits under the status line, inside the window, and opens the nodes page.
    void showsTheRegionPanel_data() { addFlavorRows(); }
    void showsTheRegionPanel()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        refreshThemeFlavor();
        HomeScene scene;
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        QQuickItem *button = scene.find("regionPanelButton");
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        // No nodes have been filled in yet, so the placeholder stands where the title will be.
        QVERIFY(scene.find("regionPlaceholder")->isVisible());
        QVERIFY(!scene.find("regionTitle")->isVisible());

        FakeNodeScreens &nodes = scene.root.nodes();
        nodes.fillLongList(3, scene.root.texts());
        // Filling the list is followed by the signal by hand; the title is awaited after it.
        Q_EMIT nodes.nodes.changes.changed();
        QQuickItem *title = scene.find("regionTitle");
        QTRY_VERIFY(title->isVisible());
        QVERIFY(!title->property("text").toString().isEmpty());
        // Scene coordinates match the window's, so the same rectangle serves for the bounds checks
        // and for the click.
        const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        QVERIFY(area.left() >= 0 && area.right() <= 420);
        const QQuickItem *status = scene.find("statusLine");
        // The status line's lower edge: the point at its full height, mapped to the scene.
        QVERIFY(area.top() >= status->mapToScene(QPointF(0, status->height())).y());
        QVERIFY(area.bottom() <= 720);

        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, area.center().toPoint());
        // The size is awaited first, so first() below has an entry to read; exactly one action
        // means the click was taken once.
        QTRY_COMPARE(nodes.host.actions.size(), 1);
        QCOMPARE(nodes.host.actions.first().first, QString("nodes"));
        QCOMPARE(nodes.host.actions.first().second.value("type").toString(), QString("free"));
        scene.window.grabWindow().save(QDir(m_outDir).filePath(QStringLiteral("HomePage-region-%1.png").arg(flavorWord)));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warnings.join('\n')));
    }

    void pressingTheButtonConnectsAndReturnActivatesIt()
    {
        HomeScene scene;
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        QQuickItem *button = scene.find("connectButton");
        // The middle of the 150 x 150 button.
        const QPoint centre = button->mapToScene(QPointF(75, 75)).toPoint();
        // An item has active focus only in an active window, so the focus checks and keys below
        // depend on this.
        QVERIFY(QTest::qWaitForWindowActive(&scene.window));
        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, centre);
        QTRY_COMPARE(scene.state()->statusKey(), QString("connected"));
        // The click gives the button the focus, but its focus tint is for the keyboard only.
        const QQuickItem *disc = button->property("background").value<QQuickItem *>();
        const QColor focusTint = scene.root.theme().focusColor();
        QVERIFY(button->hasActiveFocus());
        QVERIFY(disc->property("color").value<QColor>() != focusTint);
        // Tab away and Backtab return, so the focus now comes from the keyboard and the same disc
        // must take the tint it lacked after the click.
        QTest::keyClick(&scene.window, Qt::Key_Tab);
        QTRY_VERIFY(!button->hasActiveFocus());
        QTest::keyClick(&scene.window, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(button->hasActiveFocus());
        QCOMPARE(disc->property("color").value<QColor>(), focusTint);
        QVERIFY(scene.fakes().tunnel.sim->isOn());
        QTRY_VERIFY(scene.find("connectRing")->property("arcCount").toInt() == 30);

        // The keyboard: the button takes focus and Return presses it (here: disconnects).
        button->forceActiveFocus();
        QTest::keyClick(&scene.window, Qt::Key_Return);
        QTRY_COMPARE(scene.state()->statusKey(), QString("disconnected"));
        QVERIFY(!scene.fakes().tunnel.sim->isOn());
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warnings.join('\n')));
        QVERIFY(scene.fakes().tunnel.settle());
    }

    void signInButtonForGuests()
    {
        HomeScene scene;
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        // Changed after the page is up, unlike a prepare function's settings, so this covers a
        // user becoming a guest while the page is open.
        scene.fakes().account.valid = false;
        Q_EMIT scene.fakes().account.changed();
        QQuickItem *signIn = scene.find("signInButton");
        QTRY_VERIFY(signIn->isVisible());
        const QPoint centre = signIn->mapToScene(QPointF(signIn->width() / 2, signIn->height() / 2)).toPoint();
        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, centre);
        // The whole list is compared, so a second dialog from the one click would fail as well.
        QTRY_COMPARE(scene.fakes().dialogs.shown, QStringList{"guestStatus"});
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warnings.join('\n')));
    }

    // The notice bar (default look) or the search bar (other look), the usage card and the share
    // button: shown, pressed, and reached by Tab.
    void showsTheBarsTheCardAndShare_data() { addFlavorRows(); }
    // Years of plan left: the card shows the days whole, in both flavours.
    void theUsageCardShowsLongPlansWhole_data() { addFlavorRows(); }
    void theUsageCardShowsLongPlansWhole()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        refreshThemeFlavor();
        // 1474 days and 5 seconds, 127353605 s in all. The spare seconds keep the whole-day count
        // at 1474 while the test runs.
        HomeScene scene([](FakeHomeScreen &fakes) { fakes.account.remaining = std::chrono::seconds(1474 * 86400 + 5); });
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        QQuickItem *value = scene.find("planUsageCard")->findChild<QQuickItem *>(QStringLiteral("usageValue"));
        QTRY_COMPARE(value->property("text").toString(), QStringLiteral("1474+ day(s)"));
        // The three checks belong together: the text fits its box, is not cut short, and has not
        // been shrunk below 9 pixels to get there.
        QVERIFY(value->property("contentWidth").toReal() <= value->width());
        QVERIFY(!value->property("truncated").toBool());
        QVERIFY(value->property("font").value<QFont>().pixelSize() >= 9);
    }

    void showsTheBarsTheCardAndShare()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        refreshThemeFlavor();
        const bool alt = flavorWord == QLatin1String(kPirnWord);
        // The notice and the remaining time are in place before the page is made, so no change
        // signal is needed. The notice is set in both flavours, though the alt one must show the
        // search bar instead.
        HomeScene scene([](FakeHomeScreen &fakes) {
            fakes.world.config.insert(QStringLiteral("home_notice_bar"),
                                      QStringLiteral("Three new countries this week: see the list"));
            fakes.world.config.insert(QStringLiteral("home_notice_bar_link"), QStringLiteral("https://news.test/1"));
            fakes.account.remaining = std::chrono::seconds(3725);
        });
        QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
        QVERIFY(QTest::qWaitForWindowActive(&scene.window));

        QQuickItem *card = scene.find("planUsageCard");
        QVERIFY(card && card->isVisible());
        QQuickItem *value = card->findChild<QQuickItem *>(QStringLiteral("usageValue"));
        // 3725 s is 1 h 2 min 5 s, or "1:02:05". Leaving off the last digit lets the clock run
        // down to "1:02:00" without failing the test.
        QVERIFY(value->property("text").toString().startsWith(QLatin1String("1:02:0")));
        QCOMPARE(card->findChild<QQuickItem *>(QStringLiteral("usageLabel"))->property("text").toString(),
                 QStringLiteral("Time left"));
        QQuickItem *notice = scene.find("homeNoticeBar");
        QQuickItem *search = scene.find("homeSearchBar");
        // Exactly one of the two bars shows: the notice in the default flavour, the search in the
        // alt one.
        QCOMPARE(notice->isVisible(), !alt);
        QCOMPARE(search->isVisible(), alt);
        QQuickItem *share = scene.find("homeShareButton");
        QVERIFY(share->isVisible());
        const QRectF shareArea = share->mapRectToScene(QRectF(0, 0, share->width(), share->height()));
        QVERIFY(shareArea.right() <= 420 && shareArea.left() >= 0);
        scene.window.grabWindow().save(QDir(m_outDir).filePath(QStringLiteral("HomePage-bars-%1.png").arg(flavorWord)));

        // Tab from the connect button comes round through the bar, the card and the share button.
        QStringList reached;
        scene.find("connectButton")->forceActiveFocus(Qt::TabFocusReason);
        // Twelve presses may go round more than once; repeats do no harm, as the checks ask
        // whether a name was reached, not when.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(&scene.window, Qt::Key_Tab);
            if (QQuickItem *item = scene.window.activeFocusItem()) {
                // The focus may sit on an unnamed inner item, so the walk climbs to the nearest
                // ancestor with a name and records that one.
                for (QQuickItem *it = item; it; it = it->parentItem())
                    if (!it->objectName().isEmpty()) {
                        reached << it->objectName();
                        break;
                    }
            }
        }
        QVERIFY2(reached.contains(QStringLiteral("planUsageCard")), qPrintable(reached.join(' ')));
        QVERIFY2(reached.contains(QStringLiteral("homeShareButton")), qPrintable(reached.join(' ')));
        // The search field has a name of its own, so the climb stops there and does not get as far
        // as homeSearchBar.
        QVERIFY2(reached.contains(alt ? QStringLiteral("searchField") : QStringLiteral("homeNoticeBar")),
                 qPrintable(reached.join(' ')));

        FakeHomeScreen &fakes = scene.fakes();
        // Return on the card shows the data; a click on the share button opens the share page.
        card->forceActiveFocus(Qt::TabFocusReason);
        // The card starts on the time left; Return turns it to the data, label and value together.
        QTest::keyClick(&scene.window, Qt::Key_Return);
        QTRY_COMPARE(card->findChild<QQuickItem *>(QStringLiteral("usageLabel"))->property("text").toString(),
                     QStringLiteral("Data left"));
        QCOMPARE(value->property("text").toString(), QStringLiteral("10 GB"));
        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, shareArea.center().toPoint());
        // A single entry also shows that tabbing past the button earlier opened nothing.
        QTRY_COMPARE(fakes.dialogs.shown, QStringList{QStringLiteral("route share")});

        if (alt) {
            QQuickItem *field = scene.find("searchField");
            field->forceActiveFocus(Qt::TabFocusReason);
            for (const QChar c : QStringLiteral("example.com"))
                QTest::keyClick(&scene.window, c.toLatin1());
            QTest::keyClick(&scene.window, Qt::Key_Return);
            QTRY_COMPARE(fakes.world.opened, QStringList{QStringLiteral("launch_url https://example.com")});
        } else {
            notice->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&scene.window, Qt::Key_Return);
            const QRectF bar = notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height()));
            QTest::mouseClick(&scene.window, Qt::LeftButton, {}, bar.center().toPoint());
            // Two equal entries, one from Return and one from the click, so both ways of pressing
            // the bar must work.
            QTRY_COMPARE(fakes.world.opened, QStringList(2, QStringLiteral("launch_url_home_notice_bar https://news.test/1")));
        }
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warnings.join('\n')));
    }

private:
    QString m_outDir;
};

VX_TEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
