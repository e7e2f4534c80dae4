#include "support/test_main.h"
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
#include "core/time_text.h"
#include "platform/analytics_service.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <QSignalSpy>

#include <memory>
#include <stdexcept>

using namespace vx;

namespace {

QCoro::Task<> runLoad(TranslationLoader *loader, QString lang, bool *done)
{
    co_await loader->loadTranslations(lang);
    *done = true;
}

QCoro::Task<> runHandle(TranslationLoader *loader, std::exception_ptr error, bool *done)
{
    co_await loader->handleLoadError(error);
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
    AnalyticsService m_analytics;
    std::unique_ptr<LocaleModel> m_locale;
    std::unique_ptr<TranslationLoader> m_translations;
    std::unique_ptr<ConfigLoader> m_config;
    std::unique_ptr<LanguageSwitch> m_language;

    PreferenceStore &prefs() { return preferences(); }

    void build(const QLocale &system = QLocale("en_US"))
    {
        m_language.reset();
        m_config.reset();
        m_translations.reset();
        m_locale = std::make_unique<LocaleModel>(system);
        m_translations = std::make_unique<TranslationLoader>(*m_locale, m_endpoint, m_screen, m_session);
        m_config = std::make_unique<ConfigLoader>(m_endpoint, HostState::instance(), *m_locale, *m_translations,
                                                  m_screen, m_consumers, prefs());
        m_language = std::make_unique<LanguageSwitch>(*m_locale, *m_translations, *m_config, m_consumers, prefs(),
                                                      m_analytics);
    }

    void load(const QString &lang)
    {
        bool done = false;
        startDetached(runLoad(m_translations.get(), lang, &done));
        QTRY_VERIFY(done);
    }

private Q_SLOTS:
    void init()
    {
        auto &locator = ServiceLocator::instance();
        locator.reset();
        // Each test starts from empty stored preferences.
        QVERIFY(test::runTaskFor(deleteSecure(QStringLiteral("SharedPreferences"))).value_or(false));
        locator.registerSingleton(std::make_shared<PreferenceStore>());
        resetRemoteConfigState();
        clearApiCaches();
        HostState::instance().setChosenHost(QString(), false);
        m_endpoint.translationLanguages.clear();
        m_endpoint.translationFailure = nullptr;
        m_endpoint.holdTranslations = false;
        m_endpoint.failConfig = false;
        m_screen.onScreen = true;
        m_session.accountValid = true;
        m_session.signOuts = 0;
        build();
    }

    void cleanup()
    {
        m_config->stopRefreshTimer();
    }

    void startLanguageFromPreferenceOrSystem_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QLocale>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("saved zh") << "zh_hans" << QLocale("en_US") << "zh_hans";
        QTest::newRow("saved en") << "en" << QLocale("zh_CN") << "en";
        QTest::newRow("saved unsupported") << "fr" << QLocale("zh_TW") << "zh_hans";
        QTest::newRow("none") << QString() << QLocale("fr_FR") << "en";
    }

    void startLanguageFromPreferenceOrSystem()
    {
        QFETCH(QString, saved);
        QFETCH(QLocale, system);
        if (!saved.isNull())
            QVERIFY(test::runTask(prefs().setPrefString(QStringLiteral("langCode"), saved)));
        build(system);
        m_language->applySavedLanguage();
        QTEST(m_locale->language(), "expected");
        QTEST(currentLanguage(), "expected");
        QTEST(m_analytics.defaultParameters().value("lang_code").toString(), "expected");
    }

    void assetMergeKeepsServerEntries()
    {
        load("en");
        QCOMPARE(m_locale->translate("greeting"), QStringLiteral("server en"));
        m_locale->mergeAssetTranslations("en", R"({"greeting": "asset", "only_asset": "A"})");
        QCOMPARE(m_locale->translate("greeting"), QStringLiteral("server en"));
        QCOMPARE(m_locale->translate("only_asset"), QStringLiteral("A"));
        // Broken tables change nothing.
        m_locale->mergeAssetTranslations("en", R"({"only_asset": 5})");
        m_locale->mergeAssetTranslations("en", "not json");
        QCOMPARE(m_locale->translate("only_asset"), QStringLiteral("A"));
        QVERIFY(m_locale->isReady());
    }

    void languageSwitchDuringFetchLoadsNewTable()
    {
        QSignalSpy changed(m_locale.get(), &LocaleModel::changed);
        m_endpoint.holdTranslations = true;
        bool done = false;
        startDetached(runLoad(m_translations.get(), QString(), &done));
        QTRY_COMPARE(m_endpoint.translationLanguages, QStringList{"en"});

        QString reported;
        m_language->changeLanguage("zh_hans", [&](const QString &lang) { reported = lang; });
        QCOMPARE(reported, QStringLiteral("zh_hans"));
        QCOMPARE(currentLanguage(), QStringLiteral("zh_hans"));
        QTRY_COMPARE(prefs().getPrefString("langCode").value_or(QString()), QStringLiteral("zh_hans"));
        QVERIFY(changed.count() >= 1);
        QCOMPARE(m_endpoint.translationLanguages, QStringList{"en"});
        QVERIFY(m_consumers.calls.contains("regions:zh_hans"));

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
        QVERIFY(!prefs().hasPref("langCode"));
    }

    void changeLanguageReappliesCachedConfig()
    {
        configByLanguage().insert("zh_hans", QJsonObject{{"config", QJsonObject{{"which", "zh"}}}});
        m_endpoint.failConfig = true;
        // A fetch already in flight: the cached copy is applied instead.
        QVERIFY(beginInFlight("config"));
        m_language->changeLanguage("zh_hans");
        QTRY_COMPARE(configValue("which"), QStringLiteral("zh"));
        QCOMPARE(configValue("currentLang"), QStringLiteral("zh_hans"));
        endInFlight("config");
    }

    void loadErrorSignsOutOnlyForInvalidSession_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("refusal");
        QTest::addColumn<bool>("accountValid");
        QTest::addColumn<bool>("onScreen");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("invalid token") << "invalid token" << false << true << true << true;
        QTest::newRow("invalid user") << "invalid user" << false << true << true << true;
        QTest::newRow("refused token") << "invalid token" << true << true << true << true;
        QTest::newRow("not signed in") << "invalid token" << false << false << true << false;
        QTest::newRow("no page") << "invalid token" << false << true << false << false;
        QTest::newRow("other error") << "timeout" << false << true << true << false;
        QTest::newRow("near miss") << "Invalid token" << false << true << true << false;
        QTest::newRow("empty") << "" << false << true << true << false;
    }

    void loadErrorSignsOutOnlyForInvalidSession()
    {
        QFETCH(QString, message);
        QFETCH(bool, refusal);
        QFETCH(bool, accountValid);
        QFETCH(bool, onScreen);
        QFETCH(bool, signedOut);
        m_session.accountValid = accountValid;
        m_screen.onScreen = onScreen;
        const std::exception_ptr error = refusal ? std::make_exception_ptr(MessageError(message))
                                                 : std::make_exception_ptr(std::runtime_error(message.toStdString()));
        bool done = false;
        startDetached(runHandle(m_translations.get(), error, &done));
        QTRY_VERIFY(done);
        QCOMPARE(m_session.signOuts, signedOut ? 1 : 0);
    }

    // An "error" answer reads as its full text: no transport or server failure signs out.
    void serverErrorAnswerNeverSignsOut()
    {
        const ApiException answer(QVariantMap{{"code", 401}, {"reason", "Server Error"}, {"message", "invalid token"}});
        bool done = false;
        startDetached(runHandle(m_translations.get(), std::make_exception_ptr(answer), &done));
        QTRY_VERIFY(done);
        QCOMPARE(m_session.signOuts, 0);
    }

    void failedServerLoadGoesToErrorHandler()
    {
        m_endpoint.translationFailure = std::make_exception_ptr(std::runtime_error("invalid token"));
        load("en");
        QCOMPARE(m_session.signOuts, 1);
        QVERIFY(m_locale->isReady());
        QVERIFY(!isInFlight("translation"));
        QVERIFY(m_locale->serverTables().isEmpty());
    }
};

VX_TEST_MAIN(TestTranslationLoader)
#include "tst_translation_loader.moc"
