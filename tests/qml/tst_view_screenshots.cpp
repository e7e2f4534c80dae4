#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "app/app_router.h"
#include "app/device_logged_out_dialog.h"
#include "app/dialog_host.h"
#include "app/host_failure_dialog.h"
#include "app/notification_permission_dialog.h"
#include "support/view_root.h"
#include "core/theme_flavor.h"
#include "core/app_statics.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace vx;

// Renders every shared view offscreen in both brand flavours and checks the picture is not blank.
class TestViewScreenshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_outDir = QDir(QStringLiteral(VX_BINARY_DIR)).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(m_outDir);
    }

    void cleanup()
    {
        m_root.closeDialogs();
        setAppWord(QStringLiteral("pirn"));
        refreshThemeFlavor();
    }

    void rendersNotBlank_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QByteArray>("qml");
        const QList<QPair<QString, QByteArray>> views{
            {"AppPopup", "AppPopup { anchors.centerIn: parent; title: 'Title'; leadingMessage: 'First';"
                         " lines: ['Second', '<b>bold</b> line</b>']; checkboxValue: false;"
                         " checkboxLabel: 'Do not show again'; hasCheckboxHandler: true; showCloseIcon: true;"
                         " header: ({kind: 'error'}) }"},
            {"AppPopupBusy", "AppPopup { anchors.centerIn: parent; hideDismiss: true; header: ({kind: 'spinner'}) }"},
            {"AppPopupShare", "AppPopup { anchors.centerIn: parent; title: 'Upgrade'; leadingMessage: 'Message';"
                              " dismissFullWidth: true; footer: ({kind: 'share', label: 'Share and earn'}) }"},
            {"ConfirmDialog", "ConfirmDialog { anchors.centerIn: parent; title: 'Sure?';"
                              " bodyText: ['Really do it?']; withCancel: true }"},
            {"ScrollHintView", "ScrollHintView { anchors.fill: parent; padding: 10;"
                               " Repeater { model: 40; Text { text: 'Row ' + index; font.pixelSize: 24 } } }"},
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
            {"RoutePlaceholderPage", "RoutePlaceholderPage { anchors.fill: parent; routeName: 'faq' }"},
            {"AppRoot", "AppRoot { anchors.fill: parent }"},
            {"DialogLayer", "DialogLayer { anchors.fill: parent }"},
            {"DialogLayerConfirm", "DialogLayer { anchors.fill: parent }"},
            {"DialogLayerHostFailure", "DialogLayer { anchors.fill: parent }"},
            {"DialogLayerDeviceLoggedOut", "DialogLayer { anchors.fill: parent }"},
            {"DialogLayerNotificationPermission", "DialogLayer { anchors.fill: parent }"},
            {"StartupPage", "StartupPage { anchors.fill: parent }"},
        };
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
        refreshThemeFlavor();
        if (view == QLatin1String("DialogLayer")) {
            DialogRequest request;
            request.options = {{"title", "Hello"}, {"lines", QStringList{"From the host"}}};
            m_root.dialogs().open(request);
        }
        if (view == QLatin1String("DialogLayerConfirm"))
            m_root.dialogs().open(buildConfirmDialog(QStringLiteral("Sure?"), {QStringLiteral("Go on?")}, true));
        if (view == QLatin1String("DialogLayerHostFailure"))
            m_root.dialogs().open(buildHostFetchFailedPopup(
                {QStringLiteral("Could not reach the server."), QStringLiteral("No secure connection.")}, true));
        if (view == QLatin1String("DialogLayerDeviceLoggedOut"))
            m_root.dialogs().open(buildDeviceLoggedOutDialog(QStringLiteral("Signed Out"),
                                                                    QStringLiteral("Please sign in again.")));
        if (view == QLatin1String("DialogLayerNotificationPermission"))
            m_root.dialogs().open(buildNotificationPermissionDialog());
        if (view == QLatin1String("StartupPage"))
            vx::test::resetTunnelServices();

        QStringList warnings;
        QQmlEngine engine;
        m_root.prepare(engine);
        connect(&engine, &QQmlEngine::warnings, this, [&](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                warnings << e.toString();
        });
        QQuickWindow window;
        window.setColor(QColor(0x40, 0x40, 0x40));
        window.resize(420, 720);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velmorix\nItem { width: 420; height: 720\n" + qml + "\n}\n",
                          QUrl(QStringLiteral("qrc:/Velmorix/app/Screenshot.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(item);
        item->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QImage image;
        // Images load and spinners paint over a few frames.
        QTRY_VERIFY_WITH_TIMEOUT((image = window.grabWindow(), colourCount(image) > 1), 3000);
        image.save(QDir(m_outDir).filePath(QStringLiteral("%1-%2.png").arg(view, flavorWord)));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

private:
    static int colourCount(const QImage &image)
    {
        if (image.isNull())
            return 0;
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
    // The start page runs its checks once shown: with no user and a search that finds nothing,
    // it stops after them and contacts no host.
    test::FakeStartupWork m_quietWork;
    test::ViewRoot m_root{m_quietWork};
};

VX_TEST_MAIN(TestViewScreenshots)
#include "tst_view_screenshots.moc"
