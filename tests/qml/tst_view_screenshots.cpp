/*
 * Shows QML views alone in a 420 x 720 window with software rendering, grabs the picture and
 * judges its pixels and items. A test sets the brand word, refreshes the theme, calls show() to
 * get a Scene, waits until settled() finds no image or asset path pending, then grabs, saves and
 * checks. Many checks compare two grabs, one of them with an item hidden or in another state, so
 * what differs is what that item draws. The tests share one ViewRoot, and cleanup() puts its
 * dialogs, brand word and theme back after a row.
 */
#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "ui/app_router.h"
#include "ui/device_logged_out_dialog.h"
#include "ui/dialog_host.h"
#include "ui/host_failure_dialog.h"
#include "ui/notification_permission_dialog.h"
#include "screens/startup/startup_page_state.h"
#include "support/readability.h"
#include "support/view_root.h"
#include "core/theme_flavor.h"
#include "core/app_statics.h"
#include "core/async.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QScopeGuard>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>


using namespace vx;

namespace {

// The start page, filling the window.
const QByteArray kStartPage = "StartupPage { width: 420; height: 720 }";

// A view shown alone in a 420 x 720 window, with the QML warnings it produced.
struct Scene
{
    // Members are destroyed from the bottom up, so the object goes before the window that shows it
    // and the engine that runs it. Keep this order.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> object;
    QStringList warnings;
    // Holds the component's errors when object is null. With an object present, it says that the
    // window was not exposed in time.
    QString error;

    // Searches the QObject tree below the root object, which must not be null; collectNamed()
    // walks the visual children instead. The name has to match exactly.
    QQuickItem *find(const QString &name) const { return object->findChild<QQuickItem *>(name); }
    QImage grab() const { return window->grabWindow(); }
};

// A route's page is shown on its own, with the state its route makes for it; any other view in
// an item of the window's size.
std::unique_ptr<Scene> show(vx::test::ViewRoot &root, const QByteArray &qml, std::optional<RouteId> route = {})
{
    auto scene = std::make_unique<Scene>();
    scene->engine = std::make_unique<QQmlEngine>();
    root.prepare(*scene->engine);
    // The handler keeps a plain pointer: the Scene lives on the heap, so its address stays the
    // same when the unique_ptr is returned to the caller.
    Scene *raw = scene.get();
    QObject::connect(scene->engine.get(), &QQmlEngine::warnings, [raw](const QList<QQmlError> &errors) {
        for (const QQmlError &e : errors)
            raw->warnings << e.toString();
    });
    scene->window = std::make_unique<QQuickWindow>();
    scene->window->setColor(QColor(0x40, 0x40, 0x40));
    scene->window->resize(420, 720);
    QQmlComponent component(scene->engine.get());
    // The wrapping Item gives the view a parent of known size, which snippets such as
    // "anchors.centerIn: parent" need. A route's page must itself be the root object, so it goes
    // in unwrapped and brings its own size.
    const QByteArray document = route ? qml : "Item { width: 420; height: 720\n" + qml + "\n}";
    // The text is compiled as if it stood at this address: relative paths resolve against it, and
    // warnings name it.
    component.setData("import QtQuick\nimport Velmorix\n" + document + "\n",
                      QUrl(QStringLiteral("qrc:/Velmorix/app/Screenshot.qml")));
    scene->object.reset(route ? root.createPage(component, scene->engine->rootContext(), *route) : component.create());
    auto *item = qobject_cast<QQuickItem *>(scene->object.get());
    // Reached when creation failed and also when the root is not a visual item. Dropping the
    // object lets callers test that one pointer and then print error.
    if (!item) {
        scene->error = component.errorString();
        scene->object.reset();
        return scene;
    }
    // This sets only the visual parent. The scene's object pointer still owns the item.
    item->setParentItem(scene->window->contentItem());
    scene->window->show();
    if (!QTest::qWaitForWindowExposed(scene->window.get()))
        scene->error = QStringLiteral("window not exposed");
    return scene;
}

// Whether nothing in the tree is still on its way: no image loading, no asset path resolving.
bool settled(const QQuickItem *item)
{
    // The image type is matched by its class name and its status read as a property, so no private
    // Qt header is needed. An image that failed to load has another status and counts as settled,
    // so a missing file does not make the wait time out.
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 2 /* Image.Loading */)
        return false;
    // An item without these properties yields an empty string for assetTemplate and passes. One
    // with a template is pending until its resolved path is filled in.
    if (!item->property("assetTemplate").toString().isEmpty() && item->property("resolved").toString().isEmpty())
        return false;
    for (const QQuickItem *child : item->childItems()) {
        if (!settled(child))
            return false;
    }
    return true;
}

// Appends matches depth first, an item before its children, so the first entry is the first match
// in tree order. The name need only begin with the prefix, and the list is added to, not cleared.
void collectNamed(QQuickItem *item, const QString &prefix, QList<QQuickItem *> *out)
{
    if (item->objectName().startsWith(prefix))
        *out << item;
    for (QQuickItem *child : item->childItems())
        collectNamed(child, prefix, out);
}

bool hasNamed(QQuickItem *item, const QString &prefix)
{
    QList<QQuickItem *> found;
    collectNamed(item, prefix, &found);
    return !found.isEmpty();
}

// The state is a plain QObject child of some item, not an item itself. Each item is therefore
// asked for its direct QObject children, and the walk goes on through the visual children. Returns
// null when no item holds one.
StartupPageState *startPageState(QQuickItem *item)
{
    if (auto *state = item->findChild<StartupPageState *>(QString(), Qt::FindDirectChildrenOnly))
        return state;
    for (QQuickItem *child : item->childItems()) {
        if (StartupPageState *state = startPageState(child))
            return state;
    }
    return nullptr;
}

// Rounds outwards, so pixels that are only partly covered count too: an item from x = 10.5 with
// width 20 ends at 30.5 and gives columns 10 to 30. The result is used directly as pixel
// coordinates in a grabbed picture, which assumes a device pixel ratio of 1.
QRect sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

// Building a QColor from a QRgb drops the alpha value, so both pixels are compared as opaque
// colours.
double contrast(QRgb a, QRgb b)
{
    return vx::test::contrastRatio(QColor(a), QColor(b));
}

// Pixels in the rectangle where the picture with some text differs from the same picture
// without it by at least the contrast ratio a reader needs (4.5 for body text).
int readablePixels(const QImage &withText, const QImage &withoutText, const QRect &rect)
{
    // The rectangle is clipped to the picture, because reading a pixel outside it is invalid. The
    // loops include right() and bottom(), which in a QRect are the last column and row inside it.
    // Both pictures must have the same size.
    int count = 0;
    const QRect area = rect.intersected(withText.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += contrast(withText.pixel(x, y), withoutText.pixel(x, y)) >= 4.5 ? 1 : 0;
    return count;
}

// The horizontal extent of the pixels in the rectangle that differ from the background colour.
std::pair<int, int> inkColumns(const QImage &image, const QRect &rect, QRgb background)
{
    // The limits start crossed over, so a rectangle without ink returns right < left: for columns
    // 0 to 9 that is {10, -1}. Callers use this to tell an empty area from a drawn one.
    int left = rect.right() + 1;
    int right = rect.left() - 1;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // Shades close to the background, below a ratio of 1.5, do not count as ink, so faint
            // smoothing at the edges does not widen the extent.
            if (contrast(image.pixel(x, y), background) < 1.5)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    return {left, right};
}

// The coroutine suspends on a notifier that is local to this function and that nothing here
// notifies. It is static so that it outlives the coroutines waiting on it.
QCoro::Task<> never()
{
    static Notifier nobody;
    co_await nobody.wait();
}

// The start page runs its checks once shown: with no user and a search that finds nothing, it
// stops after them and contacts no host. The saved user never finishes loading, so the page
// stays at its first step.
class HeldStartupWork : public vx::test::FakeStartupWork
{
public:
    // The start-up awaits this at its first step, so the step count stays at 0 until a test
    // advances it by hand.
    QCoro::Task<> waitUserLoaded() override { return never(); }
    bool isAdminUser() const override { return false; }
};

} // namespace

// Renders every shared view offscreen in both brand flavours, checks the picture is not blank and
// that what a user reads or presses shows.
class TestViewScreenshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the first window, whose scene graph fixes the choice for the process.
        // Software rendering needs no graphics hardware.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // The pictures go to a folder under the build directory. Creating it succeeds when it is
        // already there, and a later run overwrites pictures of the same name.
        m_outDir = QDir(QStringLiteral(VX_BINARY_DIR)).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(m_outDir);
    }

    // Runs after each row, failed ones included, so a dialog or brand word cannot leak into the
    // next. The theme is refreshed last because it has to pick up the restored word.
    void cleanup()
    {
        m_root.closeDialogs();
        setAppWord(QStringLiteral("pirn"));
        m_root.theme().refresh();
    }

    void rendersNotBlank_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QByteArray>("qml");
        // The name is more than a label: the test branches on it, and it becomes part of the
        // picture's file name. Several names share a QML type, and the DialogLayer rows even have
        // identical QML; they differ in the dialog opened for them.
        const QList<QPair<QString, QByteArray>> views{
            {"AppPopup", "AppPopup { anchors.centerIn: parent; title: 'Title'; leadingMessage: 'First';"
                         " lines: ['Second', '<b>bold</b> line</b>']; checkboxValue: false;"
                         " checkboxLabel: 'Do not show again'; hasCheckboxHandler: true;"
                         " header: ({kind: 'error'}) }"},
            {"AppPopupBusy", "AppPopup { anchors.centerIn: parent; hideDismiss: true; header: ({kind: 'spinner'}) }"},
            {"AppPopupShare", "AppPopup { anchors.centerIn: parent; title: 'Upgrade'; leadingMessage: 'Message';"
                              " dismissFullWidth: true; footer: ({kind: 'share', label: 'Share and earn'}) }"},
            {"ConfirmDialog", "ConfirmDialog { anchors.centerIn: parent; title: 'Sure?';"
                              " bodyText: ['Really do it?']; withCancel: true }"},
            {"ScrollHintView", scrollHintScene()},
            {"AppPageScaffold", "AppPageScaffold { anchors.fill: parent; titleText: 'Settings';"
                                " Text { anchors.centerIn: parent; text: 'Body'; color: Theme.textColor } }"},
            {"AppPageScaffoldBrand", "AppPageScaffold { anchors.fill: parent }"},
            {"PillButton", "PillButton { anchors.centerIn: parent; label: 'Sign in' }"},
            {"PillButtonBusy", "PillButton { anchors.centerIn: parent; label: 'Sign in'; busyProgress: 1 }"},
            {"ThemedButton", "ThemedButton { anchors.centerIn: parent; text: 'OK'; styleName: 'popup' }"},
            {"ErrorImage", "ErrorImage { anchors.centerIn: parent }"},
            {"FutureAssetImage", "FutureAssetImage { anchors.centerIn: parent; width: 200; height: 60;"
                                 " assetTemplate: 'assets/images/alias/{{source}}/logo{{lang}}.png' }"},
            {"MaterialIcon", "MaterialIcon { anchors.centerIn: parent; codePoint: 0xF052F; size: 60 }"},
            {"Spinner", "Spinner { anchors.centerIn: parent; width: 60; height: 60 }"},
            {"NotFoundPage", "NotFoundPage { anchors.fill: parent }"},
            {"AppRoot", "AppRoot { anchors.fill: parent }"},
            {"DialogLayer", "DialogLayer { anchors.fill: parent }"},
            {"DialogLayerConfirm", "DialogLayer { anchors.fill: parent }"},
            {"DialogLayerHostFailure", "DialogLayer { anchors.fill: parent }"},
            {"DialogLayerDeviceLoggedOut", "DialogLayer { anchors.fill: parent }"},
            {"DialogLayerNotificationPermission", "DialogLayer { anchors.fill: parent }"},
            {"StartupPage", kStartPage},
        };
        // Crosses the 22 views with both words, which gives 44 rows with names such as
        // "pirn-AppPopup".
        for (const QString &word : {QStringLiteral("pirn"), QStringLiteral("velmorix")})
            for (const auto &[name, qml] : views)
                QTest::addRow("%s-%s", qPrintable(word), qPrintable(name)) << word << name << qml;
    }

    void rendersNotBlank()
    {
        QFETCH(QString, flavorWord);
        QFETCH(QString, view);
        QFETCH(QByteArray, qml);
        setAppWord(flavorWord);
        m_root.theme().refresh();
        // The dialog is opened before the layer exists. The request waits in the shared dialog
        // host, and the layer shows it as soon as it is created.
        if (view == QLatin1String("DialogLayer")) {
            DialogRequest request;
            request.options = {{"title", "Hello"}, {"lines", QStringList{"From the host"}}};
            m_root.dialogs().open(request);
        }
        if (view == QLatin1String("DialogLayerConfirm"))
            m_root.dialogs().open(buildConfirmDialog(QStringLiteral("Sure?"), {QStringLiteral("Go on?")}, true));
        if (view == QLatin1String("DialogLayerHostFailure"))
            m_root.dialogs().open(buildHostFetchFailedPopup(m_root.texts(),
                {QStringLiteral("Could not reach the server."), QStringLiteral("No secure connection.")}, true));
        if (view == QLatin1String("DialogLayerDeviceLoggedOut"))
            m_root.dialogs().open(buildDeviceLoggedOutDialog(QStringLiteral("Signed Out"),
                                                                    QStringLiteral("Please sign in again.")));
        if (view == QLatin1String("DialogLayerNotificationPermission"))
            m_root.dialogs().open(buildNotificationPermissionDialog(m_root.texts()));
        // The root shows the start page: held at its first step, so the picture does not depend
        // on how far the start-up got.
        if (view == QLatin1String("StartupPage") || view == QLatin1String("AppRoot"))
            holdStartPage();

        // Only the bare start page goes through its route, which makes the state it needs. AppRoot
        // is shown as an ordinary view and brings up the start page itself.
        const auto scene = show(m_root, qml, view == QLatin1String("StartupPage") ? std::optional(RouteId::Init) : std::nullopt);
        QVERIFY2(scene->object, qPrintable(scene->error));
        QTRY_VERIFY_WITH_TIMEOUT(settled(scene->window->contentItem()), 5000);
        // The percentage is not part of the first frame, so a grab before it appears would miss it
        // and differ from the later one.
        if (view == QLatin1String("StartupPage") || view == QLatin1String("AppRoot"))
            QTRY_VERIFY(hasNamed(scene->window->contentItem(), QStringLiteral("startupProgressLabel")));
        // The condition below grabs a new picture on each try and then counts its colours, so
        // image ends up holding the one that passed. A window showing nothing but its backdrop has
        // one colour and is tried again.
        QImage image;
        // Spinners and dialogs paint over a few frames.
        QTRY_VERIFY_WITH_TIMEOUT((image = scene->grab(), colourCount(image) > 1), 3000);
        if (view == QLatin1String("StartupPage") || view == QLatin1String("AppRoot")) {
            StartupPageState *state = startPageState(scene->window->contentItem());
            QVERIFY(state);
            // Proves that the hold works: had the start-up gone a step further, the picture would
            // depend on timing and the comparison of two grabs below could fail.
            QCOMPARE(state->stepCount(), 0);
            QVERIFY(scene->grab() == image);  // nothing moves on a held start page
        }
        // Saved before the readability check, so a row that fails there still leaves its picture
        // to look at.
        save(image, view, flavorWord);
        // Text and icons read on what they are drawn on; a bare glyph or error image stands on
        // the test's own backdrop here, not on a page or a popup, so there is nothing to judge.
        if (view != QLatin1String("ErrorImage") && view != QLatin1String("MaterialIcon")) {
            const QStringList unreadable = vx::test::unreadableTexts(scene->window.get());
            QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));
        }
        // Checked last, so that warnings from late bindings and from repainting are caught as
        // well.
        QVERIFY2(scene->warnings.isEmpty(), qPrintable(scene->warnings.join('\n')));
    }

    // The percentage stays readable over the track, over the fill and across its edge, and the
    // logo's drawn part sits in the middle of the page.
    void startPageShowsItsProgress_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("label");
        // The start-up has six steps and the percentage is rounded: 3 of 6 is 50%, 4 of 6 is 66.7
        // and shows as 67%, 6 of 6 is 100%.
        for (const char *word : {"pirn", "velmorix"}) {
            QTest::addRow("%s-0", word) << word << 0 << "0%";
            QTest::addRow("%s-50", word) << word << 3 << "50%";
            QTest::addRow("%s-67", word) << word << 4 << "67%";
            QTest::addRow("%s-100", word) << word << 6 << "100%";
        }
    }
    void startPageShowsItsProgress()
    {
        QFETCH(QString, flavorWord);
        QFETCH(int, steps);
        QFETCH(QString, label);
        setAppWord(flavorWord);
        m_root.theme().refresh();
        holdStartPage();
        const auto scene = show(m_root, kStartPage, RouteId::Init);
        QVERIFY2(scene->object, qPrintable(scene->error));
        StartupPageState *state = startPageState(scene->window->contentItem());
        QVERIFY(state);
        // The held start-up does not move by itself, so these calls alone set the progress.
        for (int i = 0; i < steps; ++i)
            state->advanceStartupStep();
        QCOMPARE(state->progressLabel(), label);
        QTRY_VERIFY_WITH_TIMEOUT(settled(scene->window->contentItem()), 5000);
        // The percentage comes with the frame after the first.
        QTRY_VERIFY(hasNamed(scene->window->contentItem(), QStringLiteral("startupProgressLabel")));
        const QImage shown = scene->grab();
        // Dropping the percent sign from the label gives names such as "StartupPage50-pirn.png".
        save(shown, QStringLiteral("StartupPage%1").arg(label.chopped(1)), flavorWord);

        // More than one item may carry this name prefix. The first one gives the rectangle, but
        // they are all hidden below; one left visible would still be in the second picture and
        // cancel out the difference.
        QList<QQuickItem *> labels;
        collectNamed(scene->window->contentItem(), QStringLiteral("startupProgressLabel"), &labels);
        QVERIFY(!labels.isEmpty());
        const QRect text = sceneRect(labels.first());
        // Hidden by opacity: a hidden column child would move the others.
        for (QQuickItem *item : labels)
            item->setOpacity(0);
        QQuickItem *logo = scene->find(QStringLiteral("startupLogo"));
        QVERIFY(logo);
        const QRect logoRect = sceneRect(logo);
        logo->setOpacity(0);
        // The same page without percentage and logo. On the held page nothing else changes, so a
        // pixel that differs from the first picture belongs to one of the two.
        const QImage hidden = scene->grab();

        // Each half of the label, since the fill may end in its middle.
        const QRect left(text.left(), text.top(), text.width() / 2, text.height());
        // Starts right after the left half and takes the remainder, so an odd width loses no
        // column: 31 is split into 15 and 16.
        const QRect right(left.right() + 1, text.top(), text.width() - left.width(), text.height());
        QVERIFY2(readablePixels(shown, hidden, left) >= 8, "the left half of the percentage cannot be read");
        QVERIFY2(readablePixels(shown, hidden, right) >= 8, "the right half of the percentage cannot be read");

        // Crossed limits again, as in inkColumns(), but here the logo is found by comparing with
        // the picture without it. That works on any background, and even a faint difference
        // counts.
        int inkLeft = logoRect.right() + 1;
        int inkRight = logoRect.left() - 1;
        const QRect area = logoRect.intersected(shown.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                if (shown.pixel(x, y) == hidden.pixel(x, y))
                    continue;
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        QVERIFY2(inkRight > inkLeft, "no logo drawn");
        // Both columns are inclusive, hence the + 1: ink from 110 to 309 has its centre at 210,
        // the middle of a 420 pixel window. The drawn pixels are measured because the image may
        // have empty margins that its item's rectangle would hide.
        const double inkCentre = (inkLeft + inkRight + 1) / 2.0;
        QVERIFY2(std::abs(inkCentre - shown.width() / 2.0) <= 2,
                 qPrintable(QStringLiteral("logo drawn from %1 to %2").arg(inkLeft).arg(inkRight)));
        QVERIFY2(scene->warnings.isEmpty(), qPrintable(scene->warnings.join('\n')));
    }

    // The page runs the busy animation on a shown button: the label gives way to a spinner at once.
    void busyPillButtonPaintsItsSpinner_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("pirn") << "pirn";
        QTest::newRow("velmorix") << "velmorix";
    }
    void busyPillButtonPaintsItsSpinner()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        m_root.theme().refresh();
        const auto scene = show(m_root, "PillButton { objectName: 'pill'; anchors.centerIn: parent; label: 'Sign in' }");
        QVERIFY2(scene->object, qPrintable(scene->error));
        QQuickItem *pill = scene->find(QStringLiteral("pill"));
        QVERIFY(pill);
        QTRY_VERIFY(settled(scene->window->contentItem()));
        // Paints the idle button once, so that the change below happens to a button already on
        // screen. The row "PillButtonBusy" covers one that is busy from the start.
        scene->grab();
        pill->setProperty("busyProgress", 1.0);
        // No event loop runs between setting the property and this check, so the width must follow
        // at once and not through an animation.
        QCOMPARE(pill->width(), 50.0);
        // Inside the pill's border, anything that is not the pill's own fill is the spinner.
        const QRect inside = sceneRect(pill).adjusted(6, 6, -6, -6);
        // Takes the centre pixel as the button's fill, so the spinner must leave the centre free.
        // A pixel counts when its red, green and blue differences add up to more than 60: 20 in
        // each channel does not count, 21 in each does.
        const auto spinnerPixels = [&](const QImage &image) {
            const QRgb fill = image.pixel(inside.center());
            int count = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    count += std::abs(qRed(p) - qRed(fill)) + std::abs(qGreen(p) - qGreen(fill))
                                     + std::abs(qBlue(p) - qBlue(fill)) > 60 ? 1 : 0;
                }
            return count;
        };
        // In the very next frame: a user watching the button sees no gap.
        const QImage image = scene->grab();
        save(image, QStringLiteral("PillButtonBusyAfterIdle"), flavorWord);
        QVERIFY2(spinnerPixels(image) >= 20, "no spinner in the busy button");
        QVERIFY2(scene->warnings.isEmpty(), qPrintable(scene->warnings.join('\n')));
    }

    // The popup draws its parts and nothing of its own: no close glyph in its corner, and every
    // line, HTML or plain, centred in the column.
    void popupDrawsItsParts_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("pirn") << "pirn";
        QTest::newRow("velmorix") << "velmorix";
    }
    void popupDrawsItsParts()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        m_root.theme().refresh();
        const auto scene = show(m_root, "AppPopup { objectName: 'popup'; anchors.centerIn: parent; title: 'Title';"
                                " leadingMessage: 'First line'; lines: ['Second', '<b>bold</b> line'] }");
        QVERIFY2(scene->object, qPrintable(scene->error));
        QTRY_VERIFY(settled(scene->window->contentItem()));
        const QImage image = scene->grab();
        save(image, QStringLiteral("AppPopupParts"), flavorWord);
        const QRect card = sceneRect(scene->find(QStringLiteral("popup")));
        // Sampled 6 pixels in from the card's corner, clear of its edge. The ink searches below
        // measure against this colour, so it is first checked to be the expected white; a sample
        // taken outside the card would make them meaningless.
        const QRgb background = image.pixel(card.left() + 6, card.top() + 6);
        QCOMPARE(QColor(background), QColor(Qt::white));

        // A square of 44 pixels that stays clear of the card's edges: with the last card column at
        // 379 it covers columns 331 to 374.
        const QRect corner(card.right() - 48, card.top() + 4, 44, 44);
        const auto [cornerLeft, cornerRight] = inkColumns(image, corner, background);
        // Crossed limits mean that no ink was found, which is what is wanted here.
        QVERIFY2(cornerRight < cornerLeft, "something is drawn in the popup's top right corner");

        QList<QQuickItem *> lines;
        collectNamed(scene->window->contentItem(), QStringLiteral("popupLine"), &lines);
        // The leading message counts as a line too: one of it plus the two entries in lines.
        QCOMPARE(lines.size(), 3);
        for (QQuickItem *line : lines) {
            const QRect rect = sceneRect(line);
            const auto [left, right] = inkColumns(image, rect, background);
            QVERIFY(right > left);
            // The centre of the ink minus the centre of the line's item. For an item at 100 with
            // width 200 and ink from 150 to 249 this is 200 - 200 = 0. A positive result means the
            // text sits too far right.
            const double offCentre = (left + right + 1) / 2.0 - (rect.left() + rect.width() / 2.0);
            QVERIFY2(std::abs(offCentre) <= 2, qPrintable(line->property("text").toString()
                                                           + QStringLiteral(" is %1 px off centre").arg(offCentre)));
        }
    }

    // The scroll hint view's rows on the flavour's page, as the menus show them.
    void scrollHintTextIsReadable_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("pirn") << "pirn";
        QTest::newRow("velmorix") << "velmorix";
    }
    void scrollHintTextIsReadable()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        m_root.theme().refresh();
        const auto scene = show(m_root, scrollHintScene());
        QVERIFY2(scene->object, qPrintable(scene->error));
        QTRY_VERIFY(settled(scene->window->contentItem()));
        // Grabbed before the row is hidden; the second grab below then shows the bare page in the
        // same place.
        const QImage shown = scene->grab();
        QList<QQuickItem *> rows;
        collectNamed(scene->window->contentItem(), QStringLiteral("scrollRow"), &rows);
        QVERIFY(!rows.isEmpty());
        const QRect row = sceneRect(rows.first());
        // Opacity keeps the row's place in the column, so nothing else moves between the two
        // grabs.
        rows.first()->setOpacity(0);
        QVERIFY2(readablePixels(shown, scene->grab(), row) >= 30, "the row's text cannot be read on its background");
        QQuickItem *down = scene->find(QStringLiteral("scrollHintDown"));
        QVERIFY(down && down->isVisible());
    }

    // The consent dialog's buttons answer the pointer and the keyboard visibly.
    void consentButtonsShowTheirStates_data()
    {
        // The button column holds object names, which the test looks up directly. Two words and
        // two buttons make four rows.
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<QString>("button");
        for (const char *word : {"pirn", "velmorix"})
            for (const char *button : {"confirmButton", "cancelButton"})
                QTest::addRow("%s-%s", word, button) << word << button;
    }
    void consentButtonsShowTheirStates()
    {
        QFETCH(QString, flavorWord);
        QFETCH(QString, button);
        setAppWord(flavorWord);
        m_root.theme().refresh();
        const auto scene = show(m_root, "ConfirmDialog { anchors.centerIn: parent; title: 'Privacy policy';"
                                " bodyText: ['Please read and agree.']; confirmLabel: 'Agree'; cancelLabel: 'Decline';"
                                " withCancel: true }");
        QVERIFY2(scene->object, qPrintable(scene->error));
        QQuickWindow *window = scene->window.get();
        // Key presses and visual focus need an active window; being exposed is not enough.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(settled(window->contentItem()));
        QQuickItem *target = scene->find(button);
        QVERIFY(target);
        const QRect rect = sceneRect(target);
        const QPoint centre = rect.center();
        // A point in the window's corner, away from the centred dialog. The pointer is parked
        // there first so that the "normal" picture is not taken while hovering.
        const QPoint away(2, 2);
        QTest::mouseMove(window, away);

        // Each picture is cut to the button's rectangle, so a change elsewhere in the dialog
        // cannot pass for a change of the button. The four cuts can be compared because the
        // rectangle is taken once.
        const QImage normal = scene->grab().copy(rect);
        QTest::mouseMove(window, centre);
        QTRY_VERIFY(target->property("hovered").toBool());
        const QImage hovered = scene->grab().copy(rect);
        // The button stays held down while the picture is taken. A complete click would be over
        // before the grab.
        QTest::mousePress(window, Qt::LeftButton, {}, centre);
        QTRY_VERIFY(target->property("pressed").toBool());
        const QImage pressed = scene->grab().copy(rect);
        // Released away from the button, so the press does not become a click and the dialog is
        // not answered in the middle of the test.
        QTest::mouseRelease(window, Qt::LeftButton, {}, away);
        QTest::mouseMove(window, away);
        QTRY_VERIFY(!target->property("hovered").toBool());
        // The press gave it focus, as a click does, which shows nothing; the keyboard reaches it
        // with Tab.
        window->contentItem()->forceActiveFocus();
        // visualFocus is set only when focus arrives by keyboard, so giving the button focus from
        // code would not do. Tab is pressed at most four times and the loop stops at the target;
        // if it is not reached, the check below fails instead of looping forever.
        for (int i = 0; i < 4 && !target->property("visualFocus").toBool(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(target->property("visualFocus").toBool());
        const QImage focused = scene->grab().copy(rect);
        // Saved before the comparisons, so a failure leaves all four states to look at, for
        // example "ConsentButton-confirmButton-hovered-pirn.png".
        for (const auto &[name, image] : {std::pair{"normal", normal}, {"hovered", hovered}, {"pressed", pressed},
                                          {"focused", focused}})
            save(image, QStringLiteral("ConsentButton-%1-%2").arg(button, QLatin1String(name)), flavorWord);

        QVERIFY2(hovered != normal, "hovering shows nothing");
        // The pointer is still over the button while it is pressed, so pressing is measured
        // against the hovered look. Against the normal one, the hover effect alone would pass.
        QVERIFY2(pressed != hovered, "pressing shows nothing");
        QVERIFY2(focused != normal, "keyboard focus shows nothing");
        QVERIFY2(focused != hovered, "keyboard focus looks like hovering");
        QVERIFY2(scene->warnings.isEmpty(), qPrintable(scene->warnings.join('\n')));
    }

    // Long labels on the popup's buttons wrap and the button grows: nothing is cut.
    void popupButtonLabelsFit_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("pirn") << "pirn";
        QTest::newRow("velmorix") << "velmorix";
    }
    void popupButtonLabelsFit()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        m_root.theme().refresh();
        const auto scene = show(m_root, "AppPopup { objectName: 'popup'; anchors.centerIn: parent; title: 'Account required';"
                                " leadingMessage: 'Please sign up or sign in to continue.'; dismissFullWidth: true;"
                                " dismissLabel: 'Sign up for a new account today';"
                                " footer: ({kind: 'answer', label: 'I already have an account', value: 'login'}) }");
        QVERIFY2(scene->object, qPrintable(scene->error));
        QTRY_VERIFY(settled(scene->window->contentItem()));
        save(scene->grab(), QStringLiteral("AppPopupLongButtons"), flavorWord);
        const QRect card = sceneRect(scene->find(QStringLiteral("popup")));
        // The footer's button is found as shareButton although this footer's kind is "answer".
        for (const char *name : {"dismissButton", "shareButton"}) {
            QQuickItem *button = scene->find(QString::fromLatin1(name));
            QVERIFY2(button && button->isVisible(), name);
            QVERIFY(card.contains(sceneRect(button)));
            // The text is checked on the button's content item, which carries the wrapping and
            // truncation properties; the button itself only knows its label.
            auto *label = button->property("contentItem").value<QQuickItem *>();
            QVERIFY(label);
            QVERIFY2(!label->property("truncated").toBool(), qPrintable(label->property("text").toString()));
            // A single word too long to wrap can be drawn wider than its label without being
            // marked as truncated, so the drawn width is checked as well. Half a pixel is allowed
            // for fractional text measurement.
            QVERIFY2(label->property("contentWidth").toReal() <= label->width() + 0.5,
                     qPrintable(label->property("text").toString()));
            // Wrapped text needs more lines, so this fails if the button keeps its height for one
            // line.
            QVERIFY(label->property("contentHeight").toReal() <= button->height());
        }
        QVERIFY2(scene->warnings.isEmpty(), qPrintable(scene->warnings.join('\n')));
    }

    // The app bar's icons stand on the page itself and read on it in both flavours.
    void appBarIconsStandOut_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("pirn") << "pirn";
        QTest::newRow("velmorix") << "velmorix";
    }
    void appBarIconsStandOut()
    {
        QFETCH(QString, flavorWord);
        setAppWord(flavorWord);
        m_root.theme().refresh();
        HostState &hosts = m_root.hosts();
        hosts.setChosenHost(QStringLiteral("https://h.example"), false);
        hosts.setChosenHostListed(false);
        // A failed check returns from the function early, and cleanup() does not touch the hosts,
        // so the guard resets them on each way out. Being declared before the scene, it runs after
        // the view is gone.
        const auto resetHosts = qScopeGuard([&hosts] { hosts.reset(); });
        const auto scene = show(m_root, "AppPageScaffold { anchors.fill: parent; titleText: 'Locations' }");
        QVERIFY2(scene->object, qPrintable(scene->error));
        QTRY_VERIFY(settled(scene->window->contentItem()));
        for (const char *name : {"hostWarningAction", "unlistedHostAction"}) {
            QQuickItem *action = scene->find(QString::fromLatin1(name));
            QVERIFY2(action && action->isVisible(), name);
        }
        save(scene->grab(), QStringLiteral("AppBarWarnings"), flavorWord);
        const QStringList unreadable = vx::test::unreadableTexts(scene->window.get());
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));
        QVERIFY2(scene->warnings.isEmpty(), qPrintable(scene->warnings.join('\n')));
    }

private:
    // Rows of text on the flavour's page background, taller than the window.
    static QByteArray scrollHintScene()
    {
        // Forty rows of 24 pixel text take at least 40 x 24 = 960 pixels, more than the window's
        // 720, so the hint for scrolling down has a reason to show. The rows share one object
        // name, which lets collectNamed() gather them.
        return "Rectangle { anchors.fill: parent; color: Theme.pageBackgroundColor;"
               " ScrollHintView { anchors.fill: parent; padding: 10;"
               " Repeater { model: 40; Text { objectName: 'scrollRow'; text: 'Row ' + index; font.pixelSize: 24;"
               " color: Theme.textColor } } } }";
    }

    // The start page's tunnel is the simulated one, at rest.
    static void holdStartPage()
    {
        // Call this before show(), since the page starts its checks once it is shown. It covers
        // only the tunnel; what keeps the page at its first step is m_work.
        vx::test::resetTunnelServices();
    }

    void save(const QImage &image, const QString &view, const QString &flavorWord) const
    {
        image.save(QDir(m_outDir).filePath(QStringLiteral("%1-%2.png").arg(view, flavorWord)));
    }

    static int colourCount(const QImage &image)
    {
        // A failed grab gives a null image and counts as 0 colours, so the caller's retry treats
        // it like a blank picture.
        if (image.isNull())
            return 0;
        // Looks at every third pixel in both directions and stops at the second colour, so the
        // result is 0, 1 or 2 and not a full count. That is enough to tell blank from drawn,
        // though a mark under 3 pixels wide can slip through.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) {
                colours.insert(image.pixel(x, y));
                if (colours.size() > 1)
                    return int(colours.size());
            }
        return int(colours.size());
    }

    QString m_outDir;
    // Declared before m_root, whose constructor takes it: members are initialised in this order
    // and destroyed in reverse, so the work exists for as long as the root does.
    HeldStartupWork m_work;
    vx::test::ViewRoot m_root{m_work};
};

VX_TEST_MAIN(TestViewScreenshots)
#include "tst_view_screenshots.moc"
