#include "support/test_main.h"

#include "app/app_root_state.h"
#include "app/app_router.h"
#include "core/async.h"
#include "core/preference_store.h"
#include "core/service_locator.h"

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
};

VX_TEST_MAIN(TestAppRoot)
#include "tst_app_root.moc"
