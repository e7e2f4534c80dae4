/*
 * Checks the desktop tray from its parts up to the whole. Pure functions turn a connection state
 * into a status line, a menu, a tooltip and an icon path; MainWindow is tested for its size, icon
 * and close behaviour; and a TrayController is wired between a tunnel rig, a tray and a window.
 * The fake tray and window store the last value pushed to them, so a test reads what the user
 * would see and plays clicks by emitting the tray's signals. A test that needs a tunnel turns it
 * on and lets the rig settle before it compares anything.
 */
#include "support/fixed_language.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "desktop/tray_controller.h"
#include "desktop/tray_menu.h"
#include "core/alias_assets.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "platform/main_window.h"
#include "platform/tray_backend.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QJsonObject>
#include <QCloseEvent>
#include <QQuickWindow>

#include <qcoro/qcorotask.h>

using namespace vx;

// Lets a TrayConnection travel in a QVariant, which test columns and QFETCH need. The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(TrayConnection)

namespace {

// Keeps only the latest icon, menu and tooltip; a new value overwrites the old one. The click
// signals come from TrayBackend.
class FakeTray : public TrayBackend
{
public:
    bool available = true;
    QList<TrayMenuItem> menu;
    QString toolTip;
    QString icon;

    bool isAvailable() const override { return available; }
    void setIcon(const QString &assetPath) override { icon = assetPath; }
    void setMenu(const QList<TrayMenuItem> &items) override { menu = items; }
    void setToolTip(const QString &text) override { toolTip = text; }
};

// A window reduced to one visibility flag. onCloseRequested() drops its callback and returns an
// empty connection, so a close cannot be played through this class;
// withoutTrayClosingTheWindowQuits() uses a MainWindow for that.
class FakeWindow : public AppWindow
{
public:
    bool visible = true;
    std::optional<bool> hidesOnClose;

    void showWindow() override { visible = true; }
    void hideWindow() override { visible = false; }
    bool isWindowVisible() const override { return visible; }
    void setHidesOnClose(bool hides) override { hidesOnClose = hides; }
    QMetaObject::Connection onCloseRequested(QObject *, std::function<void()>) override { return {}; }
};

class FakeInfo : public TrayInfo
{
public:
    QString region = QStringLiteral("Tokyo");

    QString selectedRegionLabel() const override { return region; }
    QString appDisplayName() const override { return QStringLiteral("Velmorix"); }
    // Fills in a fixed source and looks up no file, so the result is predictable:
    // assets/images/alias/{{source}}/app_icon.png becomes assets/images/alias/pirn/app_icon.png.
    // The template is taken by value, so the coroutine owns the string it edits.
    QCoro::Task<QString> resolveIcon(QString iconTemplate) override
    {
        co_return iconTemplate.replace(QStringLiteral("{{source}}"), QStringLiteral("pirn"));
    }
};

// Flattens a menu to text, so that its entries and their order compare as one list.
QStringList labels(const QList<TrayMenuItem> &menu)
{
    QStringList out;
    for (const TrayMenuItem &item : menu)
        out << (item.kind == TrayMenuItem::Kind::Separator ? QStringLiteral("---") : item.label);
    return out;
}

// Runs parallel to labels(): separators get an entry too, so an index means the same item in both
// lists.
QList<bool> enabled(const QList<TrayMenuItem> &menu)
{
    QList<bool> out;
    for (const TrayMenuItem &item : menu)
        out << !item.disabled;
    return out;
}

using Internet = VpnController::InternetState;

// Fixes the first field to true and takes the rest, so that rows name only what differs. A default
// TrayConnection{} serves as the disconnected state.
TrayConnection connected(int checks, bool tunneled, Internet internet, const QString &region = QStringLiteral("Tokyo"))
{
    return TrayConnection{true, checks, tunneled, internet, region};
}

} // namespace

// The tray's menu, tooltip and icon per connection state, and its actions.
class TestTray : public QObject
{
    Q_OBJECT

    QCoro::Task<> turnOn(VpnController *vpn) { co_await vpn->connectTunnel(); }

    test::EnglishTexts m_texts;

private Q_SLOTS:
    // QTest calls this before each data row as well, so one row's tunnel services are reset before
    // the next row uses them.
    void init()
    {
        test::resetTunnelServices();
    }

    // With the verdict Pending the line depends on the check count: 2 gives "Checking the
    // internet", 0 gives "internet not verified". Failed with no checks reads the same as Pending
    // with none.
    void menuPerConnectionState_data()
    {
        QTest::addColumn<TrayConnection>("connection");
        QTest::addColumn<bool>("windowVisible");
        QTest::addColumn<QStringList>("menu");
        QTest::newRow("disconnected")
            << TrayConnection{} << true
            << QStringList{"Status: Disconnected", "---", "Show", "Hide", "---", "Quit"};
        QTest::newRow("checks running")
            << connected(2, true, Internet::Pending) << true
            << QStringList{"Status: Checking the internet Tokyo", "---", "Show", "Hide", "---", "Quit"};
        QTest::newRow("internet unverified")
            << connected(0, true, Internet::Pending) << true
            << QStringList{"Status: Connected Tokyo, internet not verified", "---", "Show", "Hide", "---", "Quit"};
        QTest::newRow("internet test failed")
            << connected(0, true, Internet::Failed) << true
            << QStringList{"Status: Connected Tokyo, internet not verified", "---", "Show", "Hide", "---", "Quit"};
        QTest::newRow("verified")
            << connected(0, true, Internet::Verified) << true
            << QStringList{"Status: Connected Tokyo", "---", "Show", "Hide", "---", "Quit"};
        // The trailing space is expected: the status text keeps it when the region is empty.
        QTest::newRow("verified, no region")
            << connected(0, true, Internet::Verified, QString()) << true
            << QStringList{"Status: Connected ", "---", "Show", "Hide", "---", "Quit"};
        // A hidden window loses only its Hide entry; Show stays in the menu in both cases.
        QTest::newRow("window hidden")
            << connected(0, true, Internet::Verified) << false
            << QStringList{"Status: Connected Tokyo", "---", "Show", "---", "Quit"};
    }
    void menuPerConnectionState()
    {
        QFETCH(TrayConnection, connection);
        QFETCH(bool, windowVisible);
        QFETCH(QStringList, menu);
        // Neither a tray nor a controller is involved: the state becomes a status line, then the
        // line and the window flag become the menu.
        const QList<TrayMenuItem> items = trayMenu(m_texts, trayStatusLine(m_texts, connection), windowVisible);
        QCOMPARE(labels(items), menu);
        // The status line and the separators are never clickable; the actions always are.
        QList<bool> expectEnabled;
        // The expected flags are derived from the labels, so a row states only its texts. For the
        // six entries of the disconnected menu they are false, false, true, true, false, true.
        for (const QString &label : menu)
            expectEnabled << (label != QLatin1String("---") && !label.startsWith(QLatin1String("Status:")));
        QCOMPARE(enabled(items), expectEnabled);
        // Clicks come back as ids, not labels, so the ids at both ends are checked as well.
        QCOMPARE(items.first().id, int(TrayStatusItem));
        QCOMPARE(items.last().id, int(TrayQuitItem));
    }

    void initialMenuIsEnglish()
    {
        // This menu is built without a connection state and so has no status line. The brackets
        // around the list keep its commas from splitting the macro arguments.
        QCOMPARE(labels(initialTrayMenu()), (QStringList{"Show", "Hide", "---", "Quit"}));
    }

    void toolTipFallsBackToNameAndStatus_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("no translation") << "en" << QStringLiteral("Velmorix ( Status: Disconnected )");
        QTest::newRow("translated") << "zh_hans" << QStringLiteral("Velmorix：状态：未连接");
    }
    void toolTipFallsBackToNameAndStatus()
    {
        QFETCH(QString, language);
        QFETCH(QString, toolTip);
        // A local table, because the merge and the language change below would otherwise reach the
        // other tests through m_texts.
        test::EnglishTexts locale;
        // Only a backend table names the tooltip; the Chinese one here does.
        locale.mergeAssetTranslations(QStringLiteral("zh_hans"),
                                      QByteArray(R"({"tray_tooltip": "{{app_name}}：{{connection_status}}"})"));
        // Has to come before the next line, which builds both the status line and the tooltip: the
        // two must be in the same language.
        locale.setLanguage(language);
        QCOMPARE(trayToolTip(locale, QStringLiteral("Velmorix"), trayStatusLine(locale, TrayConnection{})), toolTip);
    }

    void iconGainsCheckOnlyWhenVerified_data()
    {
        QTest::addColumn<bool>("tunneled");
        QTest::addColumn<Internet>("internet");
        QTest::addColumn<QString>("icon");
        const QString plain = QStringLiteral("assets/images/alias/{{source}}/app_icon.png");
        const QString check = QStringLiteral("assets/images/alias/{{source}}/app_icon_check.png");
        QTest::newRow("off") << false << Internet::Pending << plain;
        // A verdict can outlast the tunnel it was about, so with the tunnel off even Verified
        // gives the plain icon.
        QTest::newRow("off, stale verdict") << false << Internet::Verified << plain;
        QTest::newRow("on, no verdict") << true << Internet::Pending << plain;
        QTest::newRow("on, failed") << true << Internet::Failed << plain;
        QTest::newRow("on, verified") << true << Internet::Verified << check;
    }
    void iconGainsCheckOnlyWhenVerified()
    {
        QFETCH(bool, tunneled);
        QFETCH(Internet, internet);
        QFETCH(QString, icon);
        // The result still contains {{source}}. Putting in a brand is a separate step, done by
        // resolveIcon() in the controller tests and by AliasAssets in the brand test.
        QCOMPARE(trayIconTemplate(tunneled, internet), icon);
    }

    // us_west has no name of its own and falls back to the entry for us. zz_nowhere finds neither
    // and is shown as it is, and an empty region stays empty.
    void regionLabel_data()
    {
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("label");
        QTest::newRow("named region") << QStringLiteral("jp_tokyo") << QStringLiteral("Tokyo");
        QTest::newRow("named by location code") << QStringLiteral("us_west") << QStringLiteral("United States");
        QTest::newRow("unknown") << QStringLiteral("zz_nowhere") << QStringLiteral("zz_nowhere");
        QTest::newRow("none") << QString() << QString();
    }
    void regionLabel()
    {
        QFETCH(QString, region);
        QFETCH(QString, label);
        const QJsonObject names{{"jp_tokyo", "Tokyo"}, {"us", "United States"}};
        QCOMPARE(trayRegionLabel(m_texts, region, names), label);
    }

    // The first column decides whether a TrayController exists, the second whether its tray
    // reports itself available. Without a controller the second value plays no part.
    void withoutTrayClosingTheWindowQuits_data()
    {
        QTest::addColumn<bool>("controller");
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true << true;
        QTest::newRow("no tray") << true << false;
        QTest::newRow("before the tray is set up") << false << false;
    }
    void withoutTrayClosingTheWindowQuits()
    {
        QFETCH(bool, controller);
        QFETCH(bool, trayAvailable);
        test::TunnelRig rig;
        // The tunnel is on before the close, so that a hide, which leaves it on, can be told from
        // a quit, which turns it off.
        QCoro::waitFor(turnOn(rig.ctl.get()));
        QVERIFY(rig.settle());
        FakeTray tray;
        tray.available = trayAvailable;
        FakeInfo info;
        MainWindow window;
        std::optional<int> exitStatus;
        // Declared after the objects passed to it and the exitStatus its callback writes, so it is
        // destroyed before them. The optional lets one row run without a controller.
        std::optional<TrayController> trayController;
        if (controller) {
            trayController.emplace(*rig.ctl, info, tray, window, rig.texts, [&exitStatus](int s) { exitStatus = s; });
            trayController->setUpTray();
            // Setting up the tray also settles what a close does: the window may hide only if a
            // tray can bring it back.
            QCOMPARE(window.hidesOnClose(), trayAvailable);
        }

        QQuickWindow real;
        window.attach(&real);
        window.showWindow();
        // The window is really on screen before the close, so the visibility checks below show
        // what the close did.
        QVERIFY(QTest::qWaitForWindowExposed(&real));
        // QQuickWindow emits closing when it handles a close event itself. A count of 0 therefore
        // shows that the event was taken before it got that far.
        QSignalSpy closing(&real, &QQuickWindow::closing);
        // A new event starts out accepted, so the refusal checked below has to be explicit.
        // sendEvent() delivers it directly, and the answer can be read straight afterwards.
        QCloseEvent close;
        QCoreApplication::sendEvent(&real, &close);
        if (!controller) {
            // Nothing to quit through yet: the application ends with its last window.
            QVERIFY(close.isAccepted());
            QCOMPARE(closing.count(), 1);
            return;
        }
        // With a controller the close event is refused in both rows; only what follows differs.
        QVERIFY(!close.isAccepted());
        QCOMPARE(closing.count(), 0);
        if (trayAvailable) {
            // The tray leads back: the window only hides, the tunnel stays.
            QVERIFY(!real.isVisible());
            QVERIFY(!rig.rec->methods().contains(QStringLiteral("off")));
            QVERIFY(!exitStatus.has_value());
            return;
        }
        // The close is the quit: the tunnel goes off, then the application exits.
        QTRY_COMPARE(exitStatus.value_or(-1), 0);
        QVERIFY(rig.rec->methods().contains(QStringLiteral("off")));
        QVERIFY(!rig.ctl->tunneled());
        // Quitting does not hide the window first. Here the exit callback only stores a number, so
        // the window is still up.
        QVERIFY(real.isVisible());
    }

    void windowKeepsItsFixedSize()
    {
        MainWindow window;
        // No window is attached yet, so MainWindow has to remember these three values and apply
        // them in attach().
        window.setBounds(MainWindow::fixedSize);
        window.setMinimumSize(MainWindow::fixedSize);
        window.setMaximumSize(MainWindow::fixedSize);
        QQuickWindow real;
        // Starts at a different size, so the checks below prove that attach() replaces it with 420
        // x 720.
        real.resize(800, 600);
        window.attach(&real);
        QCOMPARE(real.size(), QSize(420, 720));
        QCOMPARE(real.minimumSize(), QSize(420, 720));
        QCOMPARE(real.maximumSize(), QSize(420, 720));
        QVERIFY(!(real.flags() & Qt::WindowMaximizeButtonHint));
        // The platform reads the buttons from the flags only when the window customises them;
        // a plain window gets every button, maximise too.
        QVERIFY(real.flags() & Qt::CustomizeWindowHint);
        // With customised hints a button appears only if its flag is set, so the ones that must
        // remain are checked one by one.
        for (Qt::WindowType kept : {Qt::WindowTitleHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint})
            QVERIFY(real.flags() & kept);
    }

    // The icon reaches the window whether it is known before the window exists or after.
    void windowShowsTheAppIcon_data()
    {
        QTest::addColumn<bool>("beforeAttach");
        QTest::newRow("before") << true;
        QTest::newRow("after") << false;
    }
    void windowShowsTheAppIcon()
    {
        QFETCH(bool, beforeAttach);
        const QImage picture(QStringLiteral(":/assets/images/alias/sorvek/app_icon.png"));
        // Guards the comparison at the end: a missing resource gives a null image, not an error.
        QVERIFY(!picture.isNull());
        MainWindow window;
        QQuickWindow real;
        // A new window has no icon, so one found later must have come through setIcon() and
        // attach().
        QVERIFY(real.icon().isNull());
        if (beforeAttach)
            window.setIcon(QIcon(QPixmap::fromImage(picture)));
        window.attach(&real);
        if (!beforeAttach)
            window.setIcon(QIcon(QPixmap::fromImage(picture)));
        QVERIFY(!real.icon().isNull());
        // The trip through QPixmap may change the pixel format, so both sides are brought to the
        // same one before they are compared.
        QCOMPARE(real.icon().pixmap(picture.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                 picture.convertToFormat(QImage::Format_ARGB32));
    }

    // Every brand's tray tells a verified connection from a plain one: the two icons it
    // resolves to are different pictures. A source without pictures of its own borrows a brand's.
    void connectedIconDiffersForEveryBrand_data()
    {
        QTest::addColumn<QString>("source");
        // Read from the bundled resources, so a new brand folder gets its own row without a change
        // here.
        const QStringList brands =
            QDir(QStringLiteral(":/assets/images/alias")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // A wrong path gives an empty list without an error. This check keeps the test from
        // passing on the fallback row alone.
        QVERIFY(brands.size() >= 2);
        for (const QString &brand : brands)
            QTest::newRow(qPrintable(brand)) << brand;
        QTest::newRow("no pictures of its own") << QStringLiteral("elsewhere");
    }
    void connectedIconDiffersForEveryBrand()
    {
        QFETCH(QString, source);
        test::FixedLanguage language;
        AliasAssets aliases(&AliasAssets::isBundledAsset, language);
        QImage pictures[2];
        // The loop value is both the array index and the verdict: 0 for Pending, 1 for Verified.
        // The tunnel counts as on in both, so the verdict is the only difference.
        for (int verified : {0, 1}) {
            const std::optional<QString> path = test::runTaskFor(
                aliases.resolveOrIcon(trayIconTemplate(true, verified ? VpnController::InternetState::Verified
                                                                    : VpnController::InternetState::Pending), QStringLiteral("en"), source));
            QVERIFY(path.has_value());
            // The resolved path is relative to the resource root, hence the ":/" in front. The
            // common format makes the final comparison one of pixels.
            pictures[verified] = QImage(QStringLiteral(":/") + *path).convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(!pictures[verified].isNull(), qPrintable(*path));
        }
        QVERIFY2(pictures[0] != pictures[1], "the connected icon looks like the plain one");
    }

    void menuAndIconFollowTheTunnel()
    {
        test::TunnelRig rig;
        FakeTray tray;
        FakeInfo info;
        FakeWindow window;
        TrayController controller(*rig.ctl, info, tray, window, rig.texts, [](int) {});
        controller.setUpTray();
        // The menu is in place as soon as setUpTray() returns. The icon is polled for on the next
        // line because it comes out of the resolveIcon() coroutine.
        QCOMPARE(labels(tray.menu), (QStringList{"Show", "Hide", "---", "Quit"}));
        QTRY_COMPARE(tray.icon, QStringLiteral("assets/images/alias/pirn/app_icon.png"));

        QCoro::waitFor(turnOn(rig.ctl.get()));
        QVERIFY(rig.settle());
        // value(0) gives a default item for an empty menu, so polling cannot index out of range.
        QTRY_COMPARE(tray.menu.value(0).label, QStringLiteral("Status: Connected Tokyo"));
        QTRY_COMPARE(tray.icon, QStringLiteral("assets/images/alias/pirn/app_icon_check.png"));
        // Compared once without polling: by the time the menu and the icon have followed the
        // tunnel, the tooltip must have done so too.
        QCOMPARE(tray.toolTip, QStringLiteral("Velmorix ( Status: Connected Tokyo )"));
    }

    // The tray is set up after the window's first frame; a change before that shows once it is.
    void refreshBeforeSetUpWaitsForTheTray()
    {
        test::TunnelRig rig;
        FakeTray tray;
        FakeInfo info;
        FakeWindow window;
        TrayController controller(*rig.ctl, info, tray, window, rig.texts, [](int) {});
        controller.refreshTrayMenu();
        QVERIFY(tray.menu.isEmpty());
        QVERIFY(tray.toolTip.isEmpty());

        controller.setUpTray();
        // The early refresh is not lost: set-up now shows the full menu with its status line, not
        // the short initial one that menuAndIconFollowTheTunnel() sees.
        QCOMPARE(labels(tray.menu), (QStringList{"Status: Disconnected", "---", "Show", "Hide", "---", "Quit"}));
        QCOMPARE(tray.toolTip, QStringLiteral("Velmorix ( Status: Disconnected )"));
    }

    void clicksShowAndHideTheWindow()
    {
        test::TunnelRig rig;
        FakeTray tray;
        FakeInfo info;
        FakeWindow window;
        // Starts hidden, so that the first click has something to change.
        window.visible = false;
        TrayController controller(*rig.ctl, info, tray, window, rig.texts, [](int) {});
        controller.setUpTray();

        // The checks follow without polling: the window must have changed and the menu been
        // rebuilt by the time the emit returns.
        Q_EMIT tray.leftClicked();
        QVERIFY(window.visible);
        QVERIFY(labels(tray.menu).contains(QStringLiteral("Hide")));

        Q_EMIT tray.itemClicked(TrayHideItem);
        QVERIFY(!window.visible);
        QVERIFY(!labels(tray.menu).contains(QStringLiteral("Hide")));

        Q_EMIT tray.itemClicked(TrayShowItem);
        QVERIFY(window.visible);
    }

    void quitReportsAFailedDisconnect_data()
    {
        QTest::addColumn<bool>("tunnelGoesOff");
        QTest::addColumn<int>("status");
        QTest::newRow("disconnected") << true << 0;
        // A failed disconnect does not keep the application open; it exits with a status of its
        // own, so the failure can be told from a normal quit.
        QTest::newRow("tunnel stays on") << false << int(kQuitDisconnectFailedExitCode);
    }
    void quitReportsAFailedDisconnect()
    {
        QFETCH(bool, tunnelGoesOff);
        QFETCH(int, status);
        test::TunnelRig rig;
        QCoro::waitFor(turnOn(rig.ctl.get()));
        QVERIFY(rig.settle());
        QVERIFY(rig.ctl->tunneled());
        // Set only now, so that turning the tunnel on is not affected. With these values the
        // switch-off does not succeed, and the controller still reports the tunnel as on at the
        // end.
        if (!tunnelGoesOff)
            rig.sim->setSwitchDelays(5, -1);
        FakeTray tray;
        FakeInfo info;
        FakeWindow window;
        std::optional<int> exitStatus;
        // The callback stores the status where the application would exit, which lets the test go
        // on and read it.
        TrayController controller(*rig.ctl, info, tray, window, rig.texts, [&exitStatus](int s) { exitStatus = s; });
        controller.setUpTray();

        Q_EMIT tray.itemClicked(TrayQuitItem);
        QTRY_VERIFY(exitStatus.has_value());
        QCOMPARE(*exitStatus, status);
        // The switch-off is requested in both rows. Only its outcome differs, and the next line
        // reads that from the controller.
        QCOMPARE(rig.rec->methods().contains(QStringLiteral("off")), true);
        QCOMPARE(rig.ctl->tunneled(), !tunnelGoesOff);
    }
};

VX_TEST_MAIN(TestTray)
#include "tst_tray.moc"
