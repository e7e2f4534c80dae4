/*
 * Tests the root of the app: the objects QML pages get as singletons, the startup that shows the
 * first page and resets a stored flag, the title and locale, and the logging of screen views. All
 * tests but one build a whole AppServices and reach the router, root state and analytics through
 * it; the title test puts an AppRootState together by hand. Preference writes finish
 * asynchronously, so the tests first bring the flag to true, then start the root and poll until it
 * turns false. Order matters throughout: spies and sinks are attached before the step they watch.
 */
#include "support/task_runner.h"
#include "support/config_map.h"
#include "support/route_tables.h"
#include "support/test_main.h"
#include "support/test_analytics.h"

#include "account/user_model.h"
#include "ui/app_root_state.h"
#include "ui/app_router.h"
#include "app/app_services.h"
#include "ui/dialog_host.h"
#include "ui/texts_bridge.h"
#include "core/locale_model.h"
#include "store/access_model.h"
#include "vpn/node_service.h"
#include "platform/analytics_service.h"
#include "core/async.h"
#include "platform/preference_store.h"
#include "core/service_locator.h"
#include "app/service_registration.h"
#include "platform/analytics_backend.h"
#include "platform/analytics_sink.h"
#include "store/store_model.h"

#include <QQmlComponent>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QQmlEngine>
#include <QTemporaryDir>

using namespace vx;

namespace {

// Gives the hand-built router a sign-in state with no valid account, so that test needs no user
// model.
class FakeSignIn : public SignInState
{
public:
    bool isAccountValid() const override { return false; }
};

// Wraps the awaited write in a coroutine, since a test slot can't use co_await itself. The callers
// start it detached and poll the store for the value. It holds a bare pointer, so the store must
// outlive the write; the callers keep it in a shared_ptr.
QCoro::Task<> setFlag(PreferenceStore *store)
{
    co_await store->set(pref::lastInterstitialAdOpened, true);
}
} // namespace

class TestAppRoot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A QML singleton built anew by the engine would be a copy that the services never update:
    // what pages see is the root's own object.
    void theSingletonsThatPagesSeeAreTheRootsObjects_data()
    {
        // The property column names something to read through the singleton in QML. Rows with
        // objectName use a property that any QObject has, so they mainly check that the name leads
        // to an object.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("property");
        QTest::newRow("router") << "Router" << "startupCompleted";
        QTest::newRow("dialogs") << "DialogHost" << "objectName";
        QTest::newRow("root") << "AppRootState" << "initialized";
        QTest::newRow("texts") << "Texts" << "revision";
        QTest::newRow("theme") << "Theme" << "isAlt";
        QTest::newRow("page frame") << "PageFrame" << "showHostWarning";
        QTest::newRow("locale") << "LocaleModel" << "language";
        QTest::newRow("user") << "UserModel" << "hasUser";
        QTest::newRow("nodes") << "NodeService" << "objectName";
        QTest::newRow("store") << "StoreModel" << "isLoading";
        QTest::newRow("access") << "AccessModel" << "objectName";
        QTest::newRow("account form") << "AccountForm" << "objectName";
    }

    // Compiles a small QML item that stores the singleton in a property, then compares that
    // pointer with the object the services hold. Comparing pointers matters, because a second
    // instance could have the same property values and still miss later updates.
    void theSingletonsThatPagesSeeAreTheRootsObjects()
    {
        QFETCH(QString, name);
        QFETCH(QString, property);
        AppServices services;
        // The domain models are built over the registered services.
        QVERIFY(test::runTask(services.registerServices()));
        // Theme, PageFrame and AccountForm are in the table but not in this map; for them the test
        // compares the property value and what two engines see.
        QHash<QString, QObject *> expected;
        expected.insert("Router", &services.router());
        expected.insert("DialogHost", &services.dialogs());
        expected.insert("AppRootState", &services.rootState());
        expected.insert("Texts", &services.texts());
        expected.insert("LocaleModel", &services.locale());
        expected.insert("UserModel", &services.user());
        expected.insert("NodeService", &services.nodes());
        expected.insert("StoreModel", &services.store());
        expected.insert("AccessModel", &services.access());

        // Declared after services and therefore destroyed before it, so the objects the engine
        // refers to outlive it.
        QQmlEngine engine;
        services.prepareQmlEngine(engine);
        QQmlComponent component(&engine);
        // The two-argument arg() fills both %1 and the %2 in one pass; the router row reads Router
        // and Router.startupCompleted. The URL serves as the base address of the text, which comes
        // from the string and not from a file.
        component.setData(QStringLiteral("import QtQuick\nimport Velmorix\nItem { property var model: %1; "
                                         "property var value: %1.%2 }")
                              .arg(name, property)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/Velmorix/app/Probe.qml")));
        // The caller owns what create() returns. It is null if the text doesn't compile, for
        // example when the import fails, and the next line then prints the reason.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QObject *seen = object->property("model").value<QObject *>();
        QVERIFY(seen);
        if (expected.contains(name))
            QCOMPARE(seen, expected.value(name));
        QCOMPARE(object->property("value"), seen->property(qPrintable(property)));

        // A second engine of the same root sees the same object.
        QQmlEngine other;
        services.prepareQmlEngine(other);
        QQmlComponent again(&other);
        again.setData(QStringLiteral("import QtQuick\nimport Velmorix\nItem { property var model: %1 }").arg(name).toUtf8(),
                      QUrl(QStringLiteral("qrc:/Velmorix/app/Probe2.qml")));
        std::unique_ptr<QObject> second(again.create());
        QVERIFY2(second, qPrintable(again.errorString()));
        // The first engine and its object are still alive here, so an equal pointer can't come
        // from a new object placed at a freed address.
        QCOMPARE(second->property("model").value<QObject *>(), seen);
    }

    void startingTheRootResetsTheFlagAndShowsTheStartPage()
    {
        auto store = std::make_shared<PreferenceStore>(openPlatformPreferences());
        // The flag has to be true first; otherwise the false expected later could have been there
        // from the start.
        startDetached(setFlag(store.get()));
        QTRY_COMPARE(store->get(pref::lastInterstitialAdOpened), std::optional<bool>(true));

        AppServices::Options options;
        // The services share the test's own store, so the reset shows up in the very object polled
        // below.
        options.preferences = store;
        AppServices services(std::move(options));
        AppRootState &root = services.rootState();
        QSignalSpy initialized(&root, &AppRootState::initializedChanged);
        root.initialize();
        // The second call must change nothing: one initializedChanged signal in all, and a single
        // page on the router's stack.
        root.initialize();
        QCOMPARE(initialized.size(), 1);
        // No window was passed, so there is no frame to wait for, but the write itself is
        // asynchronous and has to be polled.
        QTRY_COMPARE(store->get(pref::lastInterstitialAdOpened), std::optional<bool>(false));
        QCOMPARE(services.router().stack().size(), 1);
        QCOMPARE(services.router().currentLocation(), QStringLiteral("/init"));
    }

    // The reset writes the preferences file and syncs it to disk: with a window it waits for the
    // window's first frame.
    void theFlagResetWaitsForTheWindowsFirstFrame()
    {
        auto store = std::make_shared<PreferenceStore>(openPlatformPreferences());
        const QString flag = pref::lastInterstitialAdOpened.key();
        startDetached(setFlag(store.get()));
        QTRY_COMPARE(store->getPrefBool(flag), std::optional<bool>(true));

        AppServices::Options options;
        options.preferences = store;
        AppServices services(std::move(options));
        QQuickWindow window;
        window.resize(40, 40);
        window.show();
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        services.rootState().initialize(&window);
        // The start page is there as soon as initialize returns; the frame holds back the reset
        // alone.
        QCOMPARE(services.router().currentLocation(), QStringLiteral("/init"));
        // Nothing since initialize has run the event loop in this test, so a false here would mean
        // that the reset was done or begun too early.
        QCOMPARE(store->getPrefBool(flag), std::optional<bool>(true));
        // Polling runs the event loop, which lets the window draw; the reset may follow from then
        // on.
        QTRY_VERIFY(!swapped.isEmpty());
        QTRY_COMPARE(store->getPrefBool(flag), std::optional<bool>(false));
    }

    void titleAndLocaleFollowTheLocaleModel()
    {
        LocaleModel locale{QLocale(QLocale::English), std::make_shared<test::ConfigMap>()};
        FakeSignIn signIn;
        AppRouter router(test::appRoutesWithoutPages(), signIn, &systemTime);
        PreferenceStore prefs;
        test::TestAnalytics analytics;
        // Created last and so destroyed first, before the router, locale model, preferences and
        // analytics it was given.
        AppRootState root(router, locale, prefs, analytics.service);
        QSignalSpy changed(&root, &AppRootState::localeChanged);
        QCOMPARE(root.localeName(), QStringLiteral("en"));
        const QString english = root.title();
        QCOMPARE(english, locale.appDisplayName());
        // Without this check, two empty strings would satisfy the comparison above.
        QVERIFY(!english.isEmpty());
        locale.setLanguage(QStringLiteral("zh_hans"));
        root.notifyLocaleChanged();
        // Changing the language and then notifying must add up to exactly one signal.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(root.title(), locale.appDisplayName());
        // The language was set as zh_hans; the locale name comes back with the script capitalised,
        // as zh_Hans.
        QCOMPARE(root.localeName(), QStringLiteral("zh_Hans"));
    }

    // The root's screen observer follows the router.
    void logsAScreenViewForEachPageThatComesOnTop()
    {
        AppServices services;
        // The start page is shown before the sink is attached, and the expected list begins with
        // home.
        services.rootState().initialize();
        QTemporaryDir dir;
        const QString sinkPath = dir.filePath(QStringLiteral("analytics.jsonl"));
        services.analyticsBackend().setSink(std::make_unique<JsonLinesAnalyticsSink>(sinkPath));
        QVERIFY(test::runTask(services.analytics().start()));
        // Reads the file afresh on each call and keeps the screen_view records, so records of
        // other kinds don't disturb the comparison.
        const auto screens = [&sinkPath] {
            QStringList names;
            for (const QVariantMap &record : test::readSinkRecords(sinkPath)) {
                if (record.value(QStringLiteral("kind")).toString() == QLatin1String("screen_view"))
                    names << record.value(QStringLiteral("screen")).toString();
            }
            return names;
        };

        AppRouter *router = &services.router();
        router->completeStartup();
        router->go(QStringLiteral("/"));
        router->push(QStringLiteral("/nodes?type=vip"));
        router->push(QStringLiteral("/login?name=amy"));
        // Closing the login page brings nodes back on top, which counts as a new view; that is why
        // nodes appears twice in the list.
        router->pop();
        router->replace(QStringLiteral("/code"));
        // The steps give home, nodes, login, nodes after the pop, and code after the replace. The
        // names carry no query, so type=vip and name=amy stay out. There is no polling, so the
        // records must be readable once the navigation calls return.
        QCOMPARE(screens(), (QStringList{"home", "nodes", "login", "nodes", "code"}));

        // Gone with the root.
        services.rootState().dispose();
        // The router still navigates after dispose, but the observer is gone and the count stays
        // at five.
        router->push(QStringLiteral("/nodes"));
        QCOMPARE(screens().size(), 5);
    }
};

VX_TEST_MAIN(TestAppRoot)
#include "tst_app_root.moc"
