#include "support/task_runner.h"
#include "support/test_main.h"

#include "app/app_root_state.h"
#include "app/app_router.h"
#include "app/qml_module.h"
#include "platform/analytics_service.h"
#include "core/async.h"
#include "platform/preference_store.h"
#include "core/service_locator.h"
#include "app/service_registration.h"
#include "platform/analytics_backend.h"
#include "platform/analytics_sink.h"
#include "store/store_model.h"

#include <QQmlComponent>
#include <QScopeGuard>
#include <QQmlEngine>
#include <QTemporaryDir>

using namespace vx;

namespace {
QCoro::Task<> setFlag(PreferenceStore *store)
{
    co_await store->setPrefBool(QString::fromLatin1(kPrefLastInterstitialAdOpened), true);
}
} // namespace

class TestAppRoot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the root starts: the default seams provide the notifiers.
    void providesTheFiveNotifiersInOrderEachMadeOnceAtItsFirstLookup()
    {
        QStringList made;
        QObject owner;
        const auto restoreFactories = qScopeGuard([] {
            for (const char *latin1 : kRootNotifierNames)
                setRootNotifierFactory(QString::fromLatin1(latin1), {});
        });
        for (const char *latin1 : kRootNotifierNames) {
            const QString name = QString::fromLatin1(latin1);
            setRootNotifierFactory(name, [&made, &owner, name] {
                made << name;
                return new QObject(&owner);
            });
        }
        const AppRootSeams defaults = appRootSeams();
        QVERIFY(defaults.provideNotifiers);
        defaults.provideNotifiers();
        const QStringList order{"LocaleModel", "UserModel", "NodeService", "StoreModel", "AccessModel"};
        QCOMPARE(providedNotifierNames(), order);
        // The root listens to the locale model; the others wait for their first page.
        QCOMPARE(made, QStringList{"LocaleModel"});

        QObject *store = lookUpNotifier(QStringLiteral("StoreModel"));
        QVERIFY(store);
        QCOMPARE(lookUpNotifier(QStringLiteral("StoreModel")), store);
        QCOMPARE(made, (QStringList{"LocaleModel", "StoreModel"}));
        for (const QString &name : order)
            QVERIFY(lookUpNotifier(name));
        QCOMPARE(made, (QStringList{"LocaleModel", "StoreModel", "UserModel", "NodeService", "AccessModel"}));
        QVERIFY(!lookUpNotifier(QStringLiteral("Router")));

        // Providing again makes nothing new.
        defaults.provideNotifiers();
        QCOMPARE(lookUpNotifier(QStringLiteral("StoreModel")), store);
        QCOMPARE(made.size(), 5);
    }

    // A QML singleton with a public default constructor would be built anew by the engine,
    // and pages would bind to a copy that the services never update.
    void theNotifiersThatPagesSeeAreTheProvidedOnes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("property");
        QTest::newRow("locale") << "LocaleModel" << "language";
        QTest::newRow("user") << "UserModel" << "hasUser";
        QTest::newRow("nodes") << "NodeService" << "objectName";
        QTest::newRow("store") << "StoreModel" << "isLoading";
        QTest::newRow("access") << "AccessModel" << "objectName";
    }

    void theNotifiersThatPagesSeeAreTheProvidedOnes()
    {
        QFETCH(QString, name);
        QFETCH(QString, property);
        provideRootNotifiers();
        QObject *provided = lookUpNotifier(name);
        QVERIFY(provided);

        QQmlEngine engine;
        prepareQmlEngine(engine);
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Velmorix\nItem { property var model: %1; "
                                         "property var value: %1.%2 }")
                              .arg(name, property)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/Velmorix/app/Probe.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("model").value<QObject *>(), provided);
        QCOMPARE(object->property("value"), provided->property(qPrintable(property)));
    }

    void startingTheRootResetsTheFlagAndShowsTheStartPage()
    {
        auto store = std::make_shared<PreferenceStore>(openPlatformPreferences());
        ServiceLocator::instance().registerSingleton<PreferenceStore>(store);
        startDetached(setFlag(store.get()));
        QTRY_COMPARE(store->getPrefBool(QString::fromLatin1(kPrefLastInterstitialAdOpened)), std::optional<bool>(true));

        int linksStarted = 0;
        int notifiersProvided = 0;
        AppRootSeams seams;
        seams.listenForAppLinks = [&] { ++linksStarted; };
        seams.provideNotifiers = [&] { ++notifiersProvided; };
        setAppRootSeams(seams);

        AppRootState *root = AppRootState::instance();
        root->initialize();
        root->initialize();
        QCOMPARE(linksStarted, 1);
        QCOMPARE(notifiersProvided, 1);
        QTRY_COMPARE(store->getPrefBool(QString::fromLatin1(kPrefLastInterstitialAdOpened)), std::optional<bool>(false));
        QCOMPARE(AppRouter::instance()->stack().size(), 1);
        QCOMPARE(AppRouter::instance()->currentLocation(), QStringLiteral("/init"));
    }

    void titleAndLocaleFollowTheLocaleModel()
    {
        QString language = QStringLiteral("en");
        AppRootSeams seams;
        seams.appDisplayName = [&] { return language == "en" ? QStringLiteral("Sorvek VPN") : QStringLiteral("索维克"); };
        seams.currentLocale = [&] { return language == "en" ? QStringLiteral("en") : QStringLiteral("zh_Hans"); };
        setAppRootSeams(seams);
        AppRootState *root = AppRootState::instance();
        QSignalSpy changed(root, &AppRootState::localeChanged);
        QCOMPARE(root->title(), QStringLiteral("Sorvek VPN"));
        language = QStringLiteral("zh_hans");
        root->notifyLocaleChanged();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(root->title(), QStringLiteral("索维克"));
        QCOMPARE(root->localeName(), QStringLiteral("zh_Hans"));
        setAppRootSeams({});
        QCOMPARE(root->title(), QStringLiteral("Velmorix"));
    }

    // The root was started by the first test; its screen observer follows the router.
    void logsAScreenViewForEachPageThatComesOnTop()
    {
        QTemporaryDir dir;
        const QString sinkPath = dir.filePath(QStringLiteral("analytics.jsonl"));
        AnalyticsBackend::instance().resetForTests();
        AnalyticsBackend::instance().setSink(std::make_unique<JsonLinesAnalyticsSink>(sinkPath));
        QVERIFY(test::runTask(initFirebaseOnce()));
        ServiceLocator::instance().registerSingleton<AnalyticsService>(std::make_shared<AnalyticsService>());
        QTRY_VERIFY(analytics());
        const auto screens = [&sinkPath] {
            QStringList names;
            for (const QVariantMap &record : test::readSinkRecords(sinkPath)) {
                if (record.value(QStringLiteral("kind")).toString() == QLatin1String("screen_view"))
                    names << record.value(QStringLiteral("screen")).toString();
            }
            return names;
        };

        AppRouter *router = AppRouter::instance();
        router->completeStartup();
        router->go(QStringLiteral("/"));
        router->push(QStringLiteral("/store?type=vip"));
        router->push(QStringLiteral("/faq?title=help"));
        router->pop();
        router->replace(QStringLiteral("/account"));
        QCOMPARE(screens(), (QStringList{"home", "store", "faq", "store", "account"}));

        // Gone with the root.
        AppRootState::instance()->dispose();
        router->push(QStringLiteral("/store"));
        QCOMPARE(screens().size(), 5);
    }
};

VX_TEST_MAIN(TestAppRoot)
#include "tst_app_root.moc"
