/*
 * Runs the translation loader, the locale model and the language switch together against fakes,
 * with no real server behind them. build() wires the chain: the locale model goes to the loader,
 * both go to the config loader, and all three go to the switch. The tests then steer the fake
 * endpoint, which lists the languages it was asked for and can hold or fail an answer, and read
 * the outcome from the locale model, the preferences and the fake session. The fakes live as long
 * as the test object, so init() has to put them back by hand before each run.
 */
#include "support/test_main.h"
#include "support/config_map.h"
#include "support/config_fakes.h"
#include "support/task_runner.h"

#include "api/api_exception.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "config/config_loader.h"
#include "config/language_switch.h"
#include "config/translation_loader.h"
#include "core/app_statics.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "core/service_locator.h"
#include "core/telemetry.h"
#include "core/time_text.h"
#include "support/test_analytics.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <QSignalSpy>

#include <memory>
#include <stdexcept>

using namespace vx;

namespace {

// Sets the flag after the load has ended normally; an exception out of the load would leave it
// false. The language is taken by value because a coroutine keeps its own copy of such a parameter
// across suspensions, while the loader and the flag are pointers and must outlive the task.
QCoro::Task<> runLoad(TranslationLoader *loader, QString lang, bool *done)
{
    co_await loader->loadTranslations(lang);
    *done = true;
}

} // namespace

class TestTranslationLoader : public QObject
{
    Q_OBJECT

private:
    test::FakeConfigEndpoints m_endpoint;
    test::FakeScreen m_screen;
    test::FakeSession m_session;
    test::RecordingConsumers m_consumers;
    test::TestAnalytics m_analytics;
    Telemetry m_telemetry;
    HostState m_hosts;
    SecureStore m_secure{&createPlatformSecureStorage};
    // Held by pointer so that init() and build() can replace them. Members are destroyed last to
    // first, so with this order the switch and the config loader go before the loader, the model
    // and the preferences they were given.
    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<LocaleModel> m_locale;
    std::unique_ptr<TranslationLoader> m_translations;
    RemoteConfig m_remoteConfig;
    std::unique_ptr<ConfigLoader> m_config;
    std::unique_ptr<LanguageSwitch> m_language;

    PreferenceStore &prefs() { return *m_preferences; }

    // The system locale decides the start language when no usable one is saved. It can be called
    // again within a test, which replaces the whole chain but keeps the preferences and the fakes.
    void build(const QLocale &system = QLocale("en_US"))
    {
        // The users go first: assigning the new locale model destroys the old one, and these three
        // were built on it.
        m_language.reset();
        m_config.reset();
        m_translations.reset();
        m_locale = std::make_unique<LocaleModel>(system, std::make_shared<test::ConfigMap>());
        m_translations = std::make_unique<TranslationLoader>(*m_locale, m_endpoint, m_hosts, m_session, &systemTime);
        m_config = std::make_unique<ConfigLoader>(m_endpoint, m_remoteConfig, m_hosts, *m_locale, *m_translations,
                                                  m_screen, m_consumers, prefs(), &systemTime, m_secure);
        m_language = std::make_unique<LanguageSwitch>(*m_locale, *m_translations, *m_config, m_consumers, prefs(),
                                                      m_analytics.service, m_telemetry);
    }

    void load(const QString &lang)
    {
        // The detached task writes to this local, so the event loop is run below until it does. A
        // load that fails still sets it, because the loader hands the failure to the session and
        // does not throw.
        bool done = false;
        startDetached(runLoad(m_translations.get(), lang, &done));
        QTRY_VERIFY(done);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // see what an earlier one stored.
    void init()
    {
        auto &locator = ServiceLocator::instance();
        locator.reset();
        // Each test starts from empty stored preferences.
        m_language.reset();
        // The switch and the config loader were given the preference store that is replaced below,
        // so both are dropped before it. On the first run the pointers are null and the resets do
        // nothing.
        m_config.reset();
        // The stored entry is deleted before the new store is made, so the store cannot pick up
        // values from the previous run. A task without a result counts as a failure too.
        QVERIFY(test::runTaskFor(deleteSecureIn(*preferencesSecureStorage(), QStringLiteral("SharedPreferences")))
                    .value_or(false));
        m_preferences = std::make_unique<PreferenceStore>();
        m_remoteConfig = RemoteConfig();
        m_hosts.freshness().clear();
        m_hosts.setChosenHost(QString(), false);
        m_endpoint.translationLanguages.clear();
        m_endpoint.translationFailure = nullptr;
        m_endpoint.holdTranslations = false;
        m_endpoint.failConfig = false;
        m_screen.onScreen = true;
        m_session.accountValid = true;
        m_session.ends = false;
        m_session.handed.clear();
        // Comes last, since it passes on the new preference store.
        build();
    }

    void cleanup()
    {
        // Stops the timer while the config loader still exists, so a refresh cannot start between
        // this test and the next init().
        m_config->stopRefreshTimer();
    }

    void startLanguageFromPreferenceOrSystem_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QLocale>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("saved zh") << "zh_hans" << QLocale("en_US") << "zh_hans";
        QTest::newRow("saved en") << "en" << QLocale("zh_CN") << "en";
        // Saved "fr" is not supported, so the system locale decides, and zh_TW leads to zh_hans.
        // In the next row neither source gives a supported language and "en" is the fallback.
        QTest::newRow("saved unsupported") << "fr" << QLocale("zh_TW") << "zh_hans";
        QTest::newRow("none") << QString() << QLocale("fr_FR") << "en";
    }

    void startLanguageFromPreferenceOrSystem()
    {
        QFETCH(QString, saved);
        QFETCH(QLocale, system);
        // A null string stands for nothing saved, so the key is then not written at all.
        if (!saved.isNull())
            QVERIFY(test::runTask(prefs().setPrefString(QStringLiteral("langCode"), saved)));
        // Built again because init() used en_US, and so that the objects start with the saved
        // preference already in place.
        build(system);
        m_language->applySavedLanguage();
        QTEST(m_locale->language(), "expected");
        // The language also has to reach analytics and telemetry, under the same key as the
        // preference but in stores of their own.
        QTEST(m_analytics.service.defaultParameters().value("lang_code").toString(), "expected");
        QTEST(m_telemetry.attributes().value("lang_code").toString(), "expected");
    }

    void assetMergeKeepsServerEntries()
    {
        load("en");
        QCOMPARE(m_locale->translate("greeting"), QStringLiteral("server en"));
        // The merge works key by key: "greeting" is already in the server table and stays,
        // "only_asset" is new and is added.
        m_locale->mergeAssetTranslations("en", R"({"greeting": "asset", "only_asset": "A"})");
        QCOMPARE(m_locale->translate("greeting"), QStringLiteral("server en"));
        QCOMPARE(m_locale->translate("only_asset"), QStringLiteral("A"));
        // Broken tables change nothing.
        m_locale->mergeAssetTranslations("en", R"({"only_asset": 5})");
        m_locale->mergeAssetTranslations("en", "not json");
        QCOMPARE(m_locale->translate("only_asset"), QStringLiteral("A"));
        QVERIFY(m_locale->isReady());
    }

    // A switch in the middle of a fetch does not start a second one. The running load notices the
    // new language when its answer arrives and goes on to fetch that table itself, so one call
    // asks for "en" and then "zh_hans".
    void languageSwitchDuringFetchLoadsNewTable()
    {
        QSignalSpy changed(m_locale.get(), &LocaleModel::changed);
        m_endpoint.holdTranslations = true;
        bool done = false;
        // An empty language means the current one, which is why the endpoint is asked for "en".
        startDetached(runLoad(m_translations.get(), QString(), &done));
        QTRY_COMPARE(m_endpoint.translationLanguages, QStringList{"en"});

        QString reported;
        m_language->changeLanguage("zh_hans", [&](const QString &lang) { reported = lang; });
        // Checked without waiting: the callback and the model change happen inside
        // changeLanguage(). The preference is written by a task, so that check has to wait.
        QCOMPARE(reported, QStringLiteral("zh_hans"));
        QCOMPARE(m_locale->language(), QStringLiteral("zh_hans"));
        QTRY_COMPARE(prefs().getPrefString("langCode").value_or(QString()), QStringLiteral("zh_hans"));
        QVERIFY(changed.count() >= 1);
        // Still one request, as the first fetch is being held.
        QCOMPARE(m_endpoint.translationLanguages, QStringList{"en"});
        QVERIFY(m_consumers.calls.contains("regions:zh_hans"));

        // The flag is cleared before the waiters are woken. The load goes straight on to ask for
        // zh_hans, and with the flag still set that request would be held as well and done would
        // stay false.
        m_endpoint.holdTranslations = false;
        m_endpoint.releaseTranslations.notifyAll();
        QTRY_VERIFY(done);
        QCOMPARE(m_endpoint.translationLanguages, (QStringList{"en", "zh_hans"}));
        QCOMPARE(m_locale->serverTables().value("zh_hans").value("greeting"), QStringLiteral("server zh_hans"));
        QCOMPARE(m_locale->translate("greeting"), QStringLiteral("server zh_hans"));
    }

    void changeLanguageIgnoresSameOrUnsupported_data()
    {
        QTest::addColumn<QString>("lang");
        // build() starts from en_US with nothing saved, so "en" is the current language here.
        QTest::newRow("same") << "en";
        QTest::newRow("unsupported") << "fr";
    }

    void changeLanguageIgnoresSameOrUnsupported()
    {
        QFETCH(QString, lang);
        QSignalSpy changed(m_locale.get(), &LocaleModel::changed);
        bool called = false;
        m_language->changeLanguage(lang, [&](const QString &) { called = true; });
        QVERIFY(!called);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_locale->language(), QStringLiteral("en"));
        // A language that was turned down is not saved either.
        QVERIFY(!prefs().hasPref("langCode"));
    }

    void changeLanguageReappliesCachedConfig()
    {
        m_remoteConfig.byLanguage().insert("zh_hans", QJsonObject{{"config", QJsonObject{{"which", "zh"}}}});
        // With the endpoint failing, the value checked below can come from the cached copy alone.
        m_endpoint.failConfig = true;
        // A fetch already in flight: the cached copy is applied instead.
        QVERIFY(m_hosts.freshness().beginInFlight("config"));
        m_language->changeLanguage("zh_hans");
        QTRY_COMPARE(m_remoteConfig.value("which"), QStringLiteral("zh"));
        // The cached object holds no such key; it is added when the copy is applied.
        QCOMPARE(m_remoteConfig.value("currentLang"), QStringLiteral("zh_hans"));
        // Pairs with the mark set by hand above.
        m_hosts.freshness().endInFlight("config");
    }

    // A failed load goes to the session, which alone decides whether it ends the session; the
    // load ends either way, the model ready and nothing kept of the failed table.
    void failedServerLoadGoesToTheSession_data()
    {
        QTest::addColumn<QString>("kind");
        // What the fake session answers. The checks at the end are the same for both values, since
        // the loader cleans up either way.
        QTest::addColumn<bool>("ends");
        QTest::newRow("refusal that ends the session") << "refusal" << true;
        QTest::newRow("refusal that does not") << "refusal" << false;
        QTest::newRow("transport failure") << "runtime" << false;
        QTest::newRow("error answer") << "answer" << false;
    }

    void failedServerLoadGoesToTheSession()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ends);
        m_session.ends = ends;
        // Kept as an exception_ptr so that it can be compared later: two of them are equal when
        // they refer to the same exception object.
        std::exception_ptr failure;
        if (kind == QLatin1String("refusal"))
            failure = std::make_exception_ptr(MessageError(QStringLiteral("invalid token")));
        else if (kind == QLatin1String("runtime"))
            failure = std::make_exception_ptr(std::runtime_error("timeout"));
        else
            failure = std::make_exception_ptr(
                ApiException(*m_locale, QVariantMap{{"code", 401}, {"reason", "Server Error"}, {"message", "invalid token"}}));
        m_endpoint.translationFailure = failure;
        load("en");
        QCOMPARE(m_session.handed.size(), 1);
        // The session gets the very exception the endpoint raised, not a new one built from its
        // text, so it can still tell a refusal from a transport failure.
        QVERIFY(m_session.handed.first() == failure);
        QVERIFY(m_locale->isReady());
        // A mark left behind would make later loads believe a fetch is still running.
        QVERIFY(!m_hosts.freshness().isInFlight("translation"));
        QVERIFY(m_locale->serverTables().isEmpty());
    }
};

VX_TEST_MAIN(TestTranslationLoader)
#include "tst_translation_loader.moc"
