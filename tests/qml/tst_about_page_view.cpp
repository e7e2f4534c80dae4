// The about page's view with the administrators' panel: shown only to an administrator, gone
// with the role, never a token on it, and no QML warning.
#include "support/fake_startup_work.h"
#include "support/settings_page_fakes.h"
#include "support/test_main.h"
#include "support/view_root.h"

#include "ui/route_table.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace vx;

namespace {

// Opens the real QML of the about page and of its needle result dialog over fakes, and judges them
// by what can be seen: a walk gathers the visible items, and the tests count or read those with a
// given objectName. init() makes a fresh root, engine and window before each test, open() sets the
// role and adds the page, and cleanup() takes them down again. Live changes are made by altering a
// fake and then sending its notice. Engine warnings gather in m_warnings, which several tests
// require to be empty at their end.
inline constexpr auto kToken = "tok-9f8e7d6c5b4a";

// A signed-in administrator whose record holds a token.
class SignedInWork : public test::FakeStartupWork
{
public:
    bool isAccountValid() const override { return true; }
    std::optional<User> currentUser() const override
    {
        User user;
        // noTokenOnThePanel() plants this same value in the launch parameters and in a needle
        // address, so one search covers the three sources.
        user.token = QString::fromLatin1(kToken);
        user.roles = {QStringLiteral("admin")};
        return user;
    }
};

// Breadth-first from the given item, which must not be null: items are taken from the front and
// their children queued at the back, so the result runs level by level. The tests' first() and
// last() rest on this order.
QList<QQuickItem *> visibleItems(QQuickItem *from)
{
    QList<QQuickItem *> out;
    QList<QQuickItem *> pending{from};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        // A hidden item is dropped with its whole subtree, as its children are never queued.
        if (!item->isVisible())
            continue;
        out << item;
        pending += item->childItems();
    }
    return out;
}

} // namespace

class TestAboutPageView : public QObject
{
    Q_OBJECT

    SignedInWork m_work;
    std::unique_ptr<test::ViewRoot> m_root;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // setParentItem() sets the visual parent and not the owner, so this pointer must delete the
    // page.
    std::unique_ptr<QQuickItem> m_page;
    QStringList m_warnings;

    // An item that is hidden and one that was never made both count as absent here. Check the size
    // before calling first() or last(), which need a non-empty list.
    QList<QQuickItem *> named(const char *name) const
    {
        QList<QQuickItem *> out;
        for (QQuickItem *item : visibleItems(m_page.get()))
            if (item->objectName() == QLatin1String(name))
                out << item;
        return out;
    }

    void open(bool admin)
    {
        // The role is set before the page is made, so its first bindings already see it.
        m_root->diagnostics().admin = admin;
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Velmorix/screens/about/AboutPage.qml")));
        // Null when creation fails and also when the root object is not a QQuickItem.
        m_page.reset(qobject_cast<QQuickItem *>(
            m_root->createPage(component, m_engine->rootContext(), RouteId::About)));
        QVERIFY2(m_page, qPrintable(component.errorString()));
        m_page->setSize(QSizeF(420, 720));
        m_page->setParentItem(m_window->contentItem());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private Q_SLOTS:
    // Qt wants the graphics API chosen before the first window exists, so this cannot move to
    // init().
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        m_warnings.clear();
        m_root = std::make_unique<test::ViewRoot>(m_work);
        m_engine = std::make_unique<QQmlEngine>();
        m_root->prepare(*m_engine);
        // Connected before a test loads its page, so that warnings raised during creation are
        // caught too.
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                m_warnings << e.toString();
        });
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(420, 720);
    }

    void cleanup()
    {
        // The page goes while its engine and window still live, and the root with the fakes behind
        // the page goes last.
        m_page.reset();
        m_window.reset();
        m_engine.reset();
        m_root.reset();
    }

    void panelOnlyForAdministrators_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::newRow("administrator") << true;
        QTest::newRow("other user") << false;
    }
    void panelOnlyForAdministrators()
    {
        QFETCH(bool, admin);
        open(admin);
        // Polled, as the panel may need a turn of the event loop; the counts after it are read
        // once, with the panel already there.
        QTRY_COMPARE(named("diagnosticsPanel").size(), admin ? 1 : 0);
        QCOMPARE(named("infoLine").size(), admin ? 9 : 0);
        QCOMPARE(named("changeBackendButton").size(), admin ? 1 : 0);
        QCOMPARE(named("needleTestButton").size(), admin ? 1 : 0);
        // The needle page in use and the built-in one.
        QCOMPARE(named("needlePageTestButton").size(), admin ? 2 : 0);
        // The candidate, the channel's and the built-in hub host.
        QCOMPARE(named("hostProbeButton").size(), admin ? 3 : 0);
        QCOMPARE(named("hostCopyButton").size(), admin ? 5 : 0);
        QCOMPARE(named("channelName").size(), admin ? 1 : 0);
        QCOMPARE(named("launchLine").size(), admin ? 1 : 0);
        if (admin) {
            QCOMPARE(named("hostField").first()->property("text").toString(), QStringLiteral("https://api.test"));
            QVERIFY(named("infoLine").first()->property("text").toString().contains(QStringLiteral(" ==> ")));
            // This test sets no launch parameters, and the line then shows this placeholder.
            QCOMPARE(named("launchLine").first()->property("text").toString(), QStringLiteral("-- No Data --"));
        }
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // The role goes while the page is open: the panel goes with it, and comes back with it.
    void panelFollowsTheRole()
    {
        open(true);
        QTRY_COMPARE(named("diagnosticsPanel").size(), 1);
        // The flag changes before the notice, so whoever reads it on the signal gets the new role.
        m_root->diagnostics().admin = false;
        m_root->diagnostics().notifyUserChanged();
        QTRY_COMPARE(named("diagnosticsPanel").size(), 0);
        QCOMPARE(named("infoLine").size(), 0);
        m_root->diagnostics().admin = true;
        m_root->diagnostics().notifyUserChanged();
        QTRY_COMPARE(named("infoLine").size(), 9);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // A running probe shows its spinner in the result list and in every list holding its host; a
    // finished one its mark and duration.
    void probeStatesShow()
    {
        const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-04 05:06:07"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Host, start, duration in ms, mark. Mark 0 is a probe still running, shown as a spinner
        // and a bare start time; 1 and -1 are finished ones, shown with a mark and "35ms" or
        // "60000ms". Hence one spinner and two marks for three rows.
        m_root->diagnosticsHosts().lines = {{QStringLiteral("https://hub.test"), start, 0, 0},
                                            {QStringLiteral("https://api.test"), start, 35, 1},
                                            {QStringLiteral("https://gone.test"), start, 60000, -1}};
        open(true);
        QTRY_COMPARE(named("probeResultRow").size(), 3);
        QCOMPARE(named("probeResultSpinner").size(), 1);
        QCOMPARE(named("probeResultMark").size(), 2);
        QStringList times;
        for (QQuickItem *item : named("probeResultTime"))
            times << item->property("text").toString();
        QCOMPARE(times, (QStringList{"2026-03-04 05:06:07", "2026-03-04 05:06:07  35ms", "2026-03-04 05:06:07  60000ms"}));
        // "https://hub.test" is the built-in hub: its row waits too.
        QCOMPARE(named("hostRowSpinner").size(), 1);
        // Of the three probe buttons the waiting hub row has given up its own, which leaves two.
        QCOMPARE(named("hostProbeButton").size(), 2);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // The copy button puts its row's text on the clipboard and says so.
    void copyButtonCopiesItsRow()
    {
        open(true);
        QTRY_COMPARE(named("hostCopyButton").size(), 5);
        QQuickItem *button = named("hostCopyButton").first();
        // Emits the button's signal directly, so the row need not be scrolled into view for a
        // click.
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QCOMPARE(m_root->copiedTexts(), QStringList{QStringLiteral("https://api.test")});
        QVERIFY(m_root->snackBar().shown());
        QVERIFY(m_root->snackBar().text().contains(QStringLiteral("https://api.test")));
    }

    // The needle result's rows copy and probe their host through the panel, and show a host's
    // markup as text.
    void needleResultRowsActThroughThePanel()
    {
        m_root->diagnostics().admin = true;
        QStringList probed;
        // The host is taken by value, so the coroutine keeps its own copy. A QCoro task starts at
        // once and this one never suspends, so probed is filled as soon as the probe is called.
        m_root->diagnosticsHosts().probe = [&probed](QString host) -> QCoro::Task<QVariantMap> {
            probed << host;
            co_return QVariantMap{{QStringLiteral("mark"), 1}};
        };
        auto *panel = m_root->settings().diagnosticsPanel(nullptr);
        // The test owns the panel, so it can destroy it further down while the dialog still refers
        // to it.
        std::unique_ptr<QObject> owner(panel);
        QQmlComponent component(m_engine.get(),
                                QUrl(QStringLiteral("qrc:/Velmorix/screens/about/NeedleResultDialog.qml")));
        const QVariantList hosts{
            QVariantMap{{QStringLiteral("text"), QStringLiteral("https://a.test")}, {QStringLiteral("label"), QStringLiteral("https://a.test")}},
            QVariantMap{{QStringLiteral("text"), QStringLiteral("<b>b</b>")}, {QStringLiteral("label"), QStringLiteral("<b>b</b>")}}};
        // Initial properties are in place before the dialog completes, so its bindings do not
        // first run without a panel.
        m_page.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("panel"), QVariant::fromValue<QObject *>(panel)},
             {QStringLiteral("title"), QStringLiteral("https://needle.test/page")},
             {QStringLiteral("hosts"), hosts}})));
        QVERIFY2(m_page, qPrintable(component.errorString()));
        m_page->setParentItem(m_window->contentItem());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_COMPARE(named("needleResultHost").size(), 2);
        // Plain text keeps "<b>b</b>" as typed instead of drawing a bold b; the copy below must
        // hold the tags too.
        QCOMPARE(named("needleResultHost").last()->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(QMetaObject::invokeMethod(named("needleResultCopy").last(), "clicked"));
        QCOMPARE(m_root->copiedTexts(), QStringList{QStringLiteral("<b>b</b>")});
        QVERIFY(QMetaObject::invokeMethod(named("needleResultProbe").first(), "clicked"));
        QCOMPARE(probed, QStringList{QStringLiteral("https://a.test")});
        // The page, and its panel, may go while the dialog is open: the rows only show then.
        owner.reset();
        QTRY_VERIFY(!named("needleResultCopy").first()->isEnabled());
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // The signed-in administrator's token is nowhere on the page, nor one a launch link or a
    // needle page's address carries.
    void noTokenOnThePanel()
    {
        m_root->launchParameters().params = {{QStringLiteral("token"), QString::fromLatin1(kToken)}};
        m_root->diagnostics().pages = {QStringLiteral("https://needle.test/p?share_token=") + QString::fromLatin1(kToken)};
        open(true);
        QTRY_COMPARE(named("diagnosticsPanel").size(), 1);
        int texts = 0;
        for (QQuickItem *item : visibleItems(m_page.get())) {
            for (const char *property : {"text", "placeholderText", "label"}) {
                const QVariant value = item->property(property);
                // An item without the property gives an invalid value and is skipped; an empty
                // text is valid and counts.
                if (!value.isValid())
                    continue;
                ++texts;
                QVERIFY2(!value.toString().contains(QLatin1String(kToken)), property);
            }
        }
        // Without this the search would also pass on a page where the walk found nothing to read.
        QVERIFY(texts > 10);
    }
};

VX_TEST_MAIN(TestAboutPageView)
#include "tst_about_page_view.moc"
