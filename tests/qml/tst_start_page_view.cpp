#include "support/test_main.h"
#include "support/tunnel_rig.h"
#include "support/view_root.h"

#include "screens/startup/startup_page_state.h"
#include "core/translation.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <stdexcept>

using namespace vx;

namespace {

// The libraries and files mapped into this process.
QByteArray mappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// A start-up whose host search answers at once and whose first translation load fails.
class FailingOnceWork : public vx::test::FakeStartupWork
{
public:
    // A host answers: the start then waits for what it asks of it.
    void discoverHubHosts(bool, std::function<void()> onChosen, HostErrorsCallback) override
    {
        chosen = true;
        onChosen();
    }
    bool hostChosen() const override { return chosen; }
    bool chosen = false;
    QCoro::Task<> loadTranslations() override
    {
        ++loads;
        if (loads == 1)
            throw std::runtime_error("translations unavailable");
        co_return;
    }
    int loads = 0;
};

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

QQuickItem *itemNamed(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// The client's window as it starts: its first frame comes without the controls' style and the
// icon font, which follow with the first view that needs them.
class TestStartPageView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first: nothing in this process has loaded a styled control yet. The start page's
    // stages find their services and wait for a host that never answers.
    void initTestCase()
    {
        vx::test::resetTunnelServices();
        m_engine = std::make_unique<QQmlEngine>();
        m_root.prepare(*m_engine);
        QObject::connect(m_engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                m_warnings << e.toString();
        });
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Velmorix/ui/Main.qml")));
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QObject::connect(
            m_window.get(), &QQuickWindow::frameSwapped, m_window.get(),
            [this] {
                if (m_atFirstFrame.isEmpty())
                    m_atFirstFrame = mappings();
            },
            Qt::DirectConnection);
        QTRY_VERIFY(!m_atFirstFrame.isEmpty());
        QVERIFY(startPageState(m_window->contentItem()));
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    void firstFrameLeavesForLater_data()
    {
        QTest::addColumn<QByteArray>("pathPart");
        QTest::newRow("style plugin") << QByteArray("libqtquickcontrols2basicstyleplugin");
        QTest::newRow("style helpers") << QByteArray("libQt6QuickControls2Impl");
        QTest::newRow("style selector") << QByteArray("libqtquickcontrols2plugin");
        QTest::newRow("icon font") << QByteArray("MaterialIcons-Regular");
        QTest::newRow("controls' templates") << QByteArray("libqtquicktemplates2plugin");
        // Text: the font database reads the fontconfig caches and opens the font files.
        QTest::newRow("font caches") << QByteArray("/fontconfig/");
        QTest::newRow("font files") << QByteArray("/usr/share/fonts/");
    }
    void firstFrameLeavesForLater()
    {
        QFETCH(QByteArray, pathPart);
        QVERIFY2(!m_atFirstFrame.contains(pathPart), pathPart.constData());
    }

    // The percentage, left off the first frame, comes with the next one.
    void percentageFollowsTheFirstFrame()
    {
        QQuickItem *label = nullptr;
        QTRY_VERIFY((label = itemNamed(m_window->contentItem(), QStringLiteral("startupProgressLabel"))));
        QVERIFY(label->property("text").toString().endsWith(QLatin1Char('%')));
        QVERIFY(label->isVisible());
        QVERIFY(mappings().contains("/usr/share/fonts/"));
    }

    // The logo and the loading image are read with the format their names give: PNG needs no
    // image-format plugin, where Qt's own reading would load every installed one to ask it.
    void imagesLoadNoUnneededImageFormat_data()
    {
        QTest::addColumn<QByteArray>("pathPart");
        QTest::newRow("tiff") << QByteArray("imageformats/libqtiff");
        QTest::newRow("webp") << QByteArray("imageformats/libqwebp");
        QTest::newRow("gif") << QByteArray("imageformats/libqgif");
        QTest::newRow("svg") << QByteArray("imageformats/libqsvg");
    }
    void imagesLoadNoUnneededImageFormat()
    {
        QFETCH(QByteArray, pathPart);
        QQuickItem *logo = itemNamed(m_window->contentItem(), QStringLiteral("startupLogo"));
        QVERIFY(logo);
        QTRY_VERIFY(logo->property("found").toBool());
        QTRY_VERIFY(logo->implicitWidth() > 0);
        QVERIFY2(!mappings().contains(pathPart), pathPart.constData());
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_engine.reset();
    }

    // The retry button is made when a stage fails; it shows its text and starts the stage again.
    void retryButtonAppearsOnFailureAndRetries()
    {
        vx::test::resetTunnelServices();
        FailingOnceWork work;
        vx::test::ViewRoot root(work);
        QQmlEngine engine;
        root.prepare(engine);
        QStringList warnings;
        QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                warnings << e.toString();
        });
        QQuickWindow window;
        window.resize(420, 720);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velmorix\nStartupPage { width: 420; height: 720 }\n",
                          QUrl(QStringLiteral("qrc:/Velmorix/app/RetryView.qml")));
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(root.createPage(component, engine.rootContext(), RouteId::Init)));
        QVERIFY2(page, qPrintable(component.errorString()));
        page->setParentItem(window.contentItem());
        window.show();

        StartupPageState *state = startPageState(page.get());
        QVERIFY(state);
        QTRY_VERIFY(state->canRetry());
        QQuickItem *retry = nullptr;
        QTRY_VERIFY((retry = page->findChild<QQuickItem *>(QStringLiteral("startupRetry"))) && retry->isVisible());
        QCOMPARE(retry->property("text").toString(), root.texts().translate(QStringLiteral("startup_retry")));
        QVERIFY(mappings().contains("libqtquickcontrols2basicstyleplugin"));

        QVERIFY(QMetaObject::invokeMethod(retry, "clicked"));
        QTRY_VERIFY(!state->canRetry());
        QCOMPARE(work.loads, 2);
        QTRY_VERIFY(!page->findChild<QQuickItem *>(QStringLiteral("startupRetry")));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

private:
    vx::test::ViewRoot m_root;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QStringList m_warnings;
    QByteArray m_atFirstFrame;
};

VX_TEST_MAIN(TestStartPageView)
#include "tst_start_page_view.moc"
