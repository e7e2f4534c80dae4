#include "support/test_main.h"
#include "support/task_runner.h"

#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/config_fanout.h"
#include "core/locale_model.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "core/time_text.h"
#include "core/translation.h"

#include "app/app_services.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <stdexcept>

using namespace vx;

namespace {

// A translations endpoint under the test's control.
struct FakeTranslations
{
    QStringList asked;
    bool hold = false;
    bool fail = false;
    QString failure = QStringLiteral("invalid token");
    Notifier release;
};

QCoro::Task<QVariantMap> fakeFetch(FakeTranslations *endpoint, QString lang)
{
    endpoint->asked << lang;
    if (endpoint->hold)
        co_await endpoint->release.wait();
    if (endpoint->fail)
        throw std::runtime_error(endpoint->failure.toStdString());
    co_return QVariantMap{{"greeting", "server " + lang}, {"farewell", "server bye " + lang}};
}

QCoro::Task<> runLoad(LocaleModel *model, QString lang, bool *done)
{
    co_await model->loadTranslations(lang);
    *done = true;
}

QCoro::Task<> runHandle(LocaleModel *model, QString message, bool *done)
{
    co_await model->handleLocaleError(std::make_exception_ptr(std::runtime_error(message.toStdString())));
    *done = true;
}

QCoro::Task<> runApply(QJsonObject response, bool *done)
{
    co_await applyRemoteConfig(response);
    *done = true;
}

QCoro::Task<> noOp()
{
    co_return;
}

} // namespace

class TestLocaleModel : public QObject
{
    Q_OBJECT

private:
    FakeTranslations m_endpoint;
    QDateTime m_now;

    PreferenceStore &prefs() { return preferences(); }

    void setPref(const QString &key, const QString &value)
    {
        startDetached(prefs().setPrefString(key, value));
    }

    LocaleModel::Tables sampleTables() const
    {
        LocaleModel::Tables tables;
        tables["en"] = {{"hello", "Hello {{app}}"},
                        {"plain", "Plain"},
                        {"param", "{{count}} days left"},
                        {"empty", ""}};
        tables["zh_hans"] = {{"hello", "你好 {{app}}"}};
        return tables;
    }

private Q_SLOTS:
    void init()
    {
        auto &locator = ServiceLocator::instance();
        locator.reset();
        // Each test starts from empty stored preferences.
        QVERIFY(test::runTaskFor(deleteSecure(QStringLiteral("SharedPreferences"))).value_or(false));
        locator.registerSingleton(std::make_shared<PreferenceStore>());
        locator.registerSingleton(std::make_shared<AnalyticsService>());
        resetConfigFanout();
        resetRemoteConfigState();
        HostState::instance().setChosenHost(QString(), false);
        m_endpoint.asked.clear();
        m_endpoint.hold = false;
        m_endpoint.fail = false;
        configFanout().fetchTranslations = [this](QString lang) { return fakeFetch(&m_endpoint, lang); };
        m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        setClockSource([this] { return m_now; });
    }

    void cleanup()
    {
        stopConfigRefreshTimer();
        setClockSource({});
        resetConfigFanout();
    }

    void systemLocaleMapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US") << "en_US" << "en";
        QTest::newRow("en_Latn_GB") << "en_Latn_GB" << "en";
        QTest::newRow("zh_TW") << "zh_TW" << "zh_hans";
        QTest::newRow("zh_Hant_TW") << "zh_Hant_TW" << "zh_hans";
        QTest::newRow("zh_Hant") << "zh_Hant" << "zh_hans";
        QTest::newRow("zh_Hans_CN") << "zh_Hans_CN" << "zh_hans";
        QTest::newRow("zh") << "zh" << "zh_hans";
        QTest::newRow("ZH_hans") << "ZH_hans" << "zh_hans";
        QTest::newRow("fr_FR") << "fr_FR" << "en";
        QTest::newRow("C") << "C" << "en";
        QTest::newRow("empty") << "" << "en";
        QTest::newRow("unknown") << "xx_YY" << "en";
    }

    void systemLocaleMapping()
    {
        QFETCH(QString, text);
        QTEST(languageForLocaleText(text), "expected");
    }

    void systemLocaleObjects_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh_TW") << QLocale("zh_TW") << "zh_hans";
        QTest::newRow("zh_CN") << QLocale("zh_CN") << "zh_hans";
        QTest::newRow("en_US") << QLocale("en_US") << "en";
        QTest::newRow("fr_FR") << QLocale("fr_FR") << "en";
        QTest::newRow("C") << QLocale::c() << "en";
    }

    void systemLocaleObjects()
    {
        QFETCH(QLocale, locale);
        QTEST(languageForSystemLocale(locale), "expected");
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
            setPref("langCode", saved);
        LocaleModel model(system);
        QTEST(model.language(), "expected");
        QTEST(currentLanguage(), "expected");
        QTEST(analytics()->defaultParameters().value("lang_code").toString(), "expected");
    }

    void assetTablesAreLoaded()
    {
        LocaleModel model(QLocale("en_US"));
        QVERIFY(model.tables().value("en").contains("unexpected_error"));
        QVERIFY(model.tables().value("zh_hans").contains("unexpected_error"));
        QVERIFY(model.translate("unexpected_error") != QStringLiteral("unexpected_error"));
    }

    void translate_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("expected");
        const QString app = appWord();
        QTest::newRow("filled") << "hello" << QString() << QString() << QVariantMap{} << "Hello " + app;
        QTest::newRow("other lang") << "hello" << QString() << "zh_hans" << QVariantMap{} << "你好 " + app;
        QTest::newRow("param") << "param" << QString() << QString() << QVariantMap{{"count", 3}} << "3 days left";
        QTest::newRow("param overrides app") << "hello" << QString() << QString()
                                             << QVariantMap{{"app", "Mine"}} << "Hello Mine";
        QTest::newRow("missing, default unfilled") << "nope" << "Hi {{app}}" << QString() << QVariantMap{}
                                                   << "Hi {{app}}";
        QTest::newRow("missing, key filled") << "key {{app}}" << QString() << QString() << QVariantMap{}
                                             << "key " + app;
        QTest::newRow("empty default") << "nope" << "" << QString() << QVariantMap{} << "";
        QTest::newRow("empty text kept") << "empty" << "fallback" << QString() << QVariantMap{} << "";
        // No fallback to the other language.
        QTest::newRow("missing in zh") << "plain" << QString() << "zh_hans" << QVariantMap{} << "plain";
        QTest::newRow("unknown lang") << "plain" << QString() << "fr" << QVariantMap{} << "plain";
    }

    void translate()
    {
        QFETCH(QString, key);
        QFETCH(QString, defaultText);
        QFETCH(QString, lang);
        QFETCH(QVariantMap, params);
        LocaleModel model(QLocale("en_US"));
        QTEST(model.translate(key, {defaultText, lang, params}, sampleTables()), "expected");
    }

    void fillPlaceholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("signedIn");
        const QString app = appWord();
        QTest::newRow("none") << "no braces" << QVariantMap{} << "no braces" << true;
        QTest::newRow("app") << "{{app}}!" << QVariantMap{} << app + "!" << true;
        QTest::newRow("several") << "{{platform}}/{{source}}/{{version}}" << QVariantMap{}
                                 << "macos/sorvek/" + appVersion() << true;
        QTest::newRow("blanks") << "{{ app }}" << QVariantMap{} << "{{ app }}" << true;
        QTest::newRow("triple") << "{{{app}}}" << QVariantMap{} << "{{{app}}}" << true;
        QTest::newRow("unknown") << "{{nobody}}" << QVariantMap{} << "{{nobody}}" << true;
        QTest::newRow("single") << "{app}" << QVariantMap{} << "{app}" << true;
        QTest::newRow("line break") << "{{ap\np}}" << QVariantMap{} << "{{ap\np}}" << true;
        QTest::newRow("param") << "{{x}}-{{x}}" << QVariantMap{{"x", "y"}} << "y-y" << true;
        // The signed-in user's uid and name are shown; the token never is.
        QTest::newRow("signed in") << "t={{token}}&u={{uid}}&n={{name}}" << QVariantMap{}
                                   << "t={{token}}&u=secret-uid&n=secret-name" << true;
        QTest::newRow("signed out") << "t={{token}}&u={{uid}}&n={{name}}" << QVariantMap{}
                                    << "t={{token}}&u=&n=" << false;
    }

    void fillPlaceholders()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, params);
        QFETCH(bool, signedIn);
        configFanout().currentUserField = [signedIn](const QString &f) {
            return signedIn ? "secret-" + f : QString();
        };
        LocaleModel model(QLocale("en_US"));
        QTEST(model.fillPlaceholders(text, params), "expected");
        QVERIFY(!model.tr(text, params).contains("secret-token"));
        QVERIFY(model.fillPlaceholders(QString()).isNull());
    }

    void linkPlaceholdersOnlyForOwnHosts_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        QTest::newRow("api host") << "https://api.example/pay?t={{token}}&u={{uid}}"
                                  << "https://api.example/pay?t=secret-token&u=secret-uid";
        QTest::newRow("official web") << "https://WEB.example/me?n={{name}}" << "https://WEB.example/me?n=secret-name";
        QTest::newRow("plain http") << "http://api.example/pay?t={{token}}" << "http://api.example/pay?t=";
        QTest::newRow("other host") << "https://evil.example/?t={{token}}&p={{platform}}"
                                    << "https://evil.example/?t=&p=macos";
        QTest::newRow("look-alike") << "https://api.example.evil.example/?t={{token}}"
                                    << "https://api.example.evil.example/?t=";
    }

    void linkPlaceholdersOnlyForOwnHosts()
    {
        QFETCH(QString, link);
        configFanout().currentUserField = [](const QString &f) { return "secret-" + f; };
        HostState::instance().setChosenHost(QStringLiteral("https://api.example:8443"), true);
        bool done = false;
        const QJsonObject config{{"official_web_domain", "web.example"}};
        startDetached(runApply(QJsonObject{{"config", config}}, &done));
        QTRY_VERIFY(done);
        LocaleModel model(QLocale("en_US"));
        QTEST(model.fillLinkPlaceholders(link), "expected");
    }

    void translateFirstOf_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first has text") << QStringList{"plain", "hello"} << QString() << "Plain";
        QTest::newRow("skips missing") << QStringList{"guest_x", "param"} << QString() << "{{count}} days left";
        QTest::newRow("none, default") << QStringList{"a", "b"} << "Dflt {{app}}" << "Dflt {{app}}";
        QTest::newRow("none, last key") << QStringList{"a", "b"} << QString() << "b";
        QTest::newRow("empty list") << QStringList{} << QString() << "";
        QTest::newRow("empty list, default") << QStringList{} << "d" << "d";
    }

    void translateFirstOf()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, defaultText);
        LocaleModel model(QLocale("en_US"));
        QTEST(model.translateFirstOf(keys, {defaultText, QString(), {}}, sampleTables()), "expected");
    }

    void trFirstOfLooksInCurrentLanguageOnly()
    {
        LocaleModel model(QLocale("zh_CN"));
        QCOMPARE(model.language(), QStringLiteral("zh_hans"));
        // "plain" exists only in English; the lang option does not change the lookup.
        QCOMPARE(model.translateFirstOf({"plain", "hello"}, {QString(), "en", {}}, sampleTables()),
                 QStringLiteral("你好 ") + appWord());
    }

    void appDisplayName()
    {
        LocaleModel model(QLocale("en_US"));
        QCOMPARE(model.appDisplayName(), QStringLiteral("SorvekVPN"));
        QCOMPARE(model.appNameKeys().mid(model.appNameKeys().size() - 2), (QStringList{"app_name_sorvek", "app_name_pirn"}));
        model.mergeAssetTranslations("en", R"({"app_name_pirn": "Pirn VPN"})");
        QCOMPARE(model.appDisplayName(), QStringLiteral("Pirn VPN"));
        model.mergeAssetTranslations("en", R"({"app_name_sorvek": "Sorvek Secure"})");
        QCOMPARE(model.appDisplayName(), QStringLiteral("Sorvek Secure"));
    }

    void assetMergeKeepsServerEntries()
    {
        LocaleModel model(QLocale("en_US"));
        bool done = false;
        startDetached(runLoad(&model, "en", &done));
        QTRY_VERIFY(done);
        QCOMPARE(model.translate("greeting"), QStringLiteral("server en"));
        model.mergeAssetTranslations("en", R"({"greeting": "asset", "only_asset": "A"})");
        QCOMPARE(model.translate("greeting"), QStringLiteral("server en"));
        QCOMPARE(model.translate("only_asset"), QStringLiteral("A"));
        // Broken tables change nothing.
        model.mergeAssetTranslations("en", R"({"only_asset": 5})");
        model.mergeAssetTranslations("en", "not json");
        QCOMPARE(model.translate("only_asset"), QStringLiteral("A"));
        QVERIFY(model.isReady());
    }

    void languageSwitchDuringFetchLoadsNewTable()
    {
        LocaleModel model(QLocale("en_US"));
        QSignalSpy changed(&model, &LocaleModel::changed);
        m_endpoint.hold = true;
        bool done = false;
        startDetached(runLoad(&model, QString(), &done));
        QTRY_COMPARE(m_endpoint.asked, QStringList{"en"});

        QString reported;
        model.changeLanguage("zh_hans", [&](const QString &lang) { reported = lang; });
        QCOMPARE(reported, QStringLiteral("zh_hans"));
        QCOMPARE(currentLanguage(), QStringLiteral("zh_hans"));
        QCOMPARE(*prefs().getPrefString("langCode"), QStringLiteral("zh_hans"));
        QVERIFY(changed.count() >= 1);
        QCOMPARE(m_endpoint.asked, QStringList{"en"});

        m_endpoint.hold = false;
        m_endpoint.release.notifyAll();
        QTRY_VERIFY(done);
        QCOMPARE(m_endpoint.asked, (QStringList{"en", "zh_hans"}));
        QCOMPARE(model.serverTables().value("zh_hans").value("greeting"), QStringLiteral("server zh_hans"));
        QCOMPARE(model.translate("greeting"), QStringLiteral("server zh_hans"));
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
        LocaleModel model(QLocale("en_US"));
        QSignalSpy changed(&model, &LocaleModel::changed);
        bool called = false;
        model.changeLanguage(lang, [&](const QString &) { called = true; });
        QVERIFY(!called);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.language(), QStringLiteral("en"));
        QVERIFY(!prefs().hasPref("langCode"));
    }

    void changeLanguageReappliesCachedConfig()
    {
        configByLanguage().insert("zh_hans", QJsonObject{{"config", QJsonObject{{"which", "zh"}}}});
        configFanout().fetchConfigurations = [](QString, std::optional<bool>, QString) -> QCoro::Task<QJsonObject> {
            throw std::runtime_error("offline");
        };
        LocaleModel model(QLocale("en_US"));
        // A fetch already in flight: the cached copy is applied instead.
        QVERIFY(beginInFlight("config"));
        model.changeLanguage("zh_hans");
        QTRY_COMPARE(configValue("which"), QStringLiteral("zh"));
        QCOMPARE(configValue("currentLang"), QStringLiteral("zh_hans"));
        endInFlight("config");
    }

    void localeErrorSignsOutOnlyForInvalidSession_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("accountValid");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("invalid token") << "invalid token" << true << true;
        QTest::newRow("invalid user") << "invalid user" << true << true;
        QTest::newRow("not signed in") << "invalid token" << false << false;
        QTest::newRow("other error") << "timeout" << true << false;
        QTest::newRow("near miss") << "Invalid token" << true << false;
        QTest::newRow("empty") << "" << true << false;
    }

    void localeErrorSignsOutOnlyForInvalidSession()
    {
        QFETCH(QString, message);
        QFETCH(bool, accountValid);
        QFETCH(bool, signedOut);
        QStringList calls;
        ConfigFanout &f = configFanout();
        f.hasNavigatorContext = [] { return true; };
        f.isAccountValid = [=] { return accountValid; };
        f.showDeviceLoggedOutPopup = [&](QString title, QString msg) {
            calls << "popup:" + title + "|" + msg;
            return noOp();
        };
        f.logout = [&](bool keepToken) {
            calls << QStringLiteral("logout:%1").arg(keepToken);
            return noOp();
        };
        LocaleModel model(QLocale("en_US"));
        bool done = false;
        startDetached(runHandle(&model, message, &done));
        QTRY_VERIFY(done);
        if (!signedOut) {
            QVERIFY(calls.isEmpty());
            return;
        }
        const QString expectedPopup = "popup:" + model.translate("device_logged_out_title") + "|"
                                      + model.translate("device_logged_out_msg");
        QCOMPARE(calls, (QStringList{expectedPopup, "logout:1"}));
    }

    void failedServerLoadGoesToErrorHandler()
    {
        m_endpoint.fail = true;
        bool loggedOut = false;
        ConfigFanout &f = configFanout();
        f.hasNavigatorContext = [] { return true; };
        f.isAccountValid = [] { return true; };
        f.logout = [&](bool) {
            loggedOut = true;
            return noOp();
        };
        LocaleModel model(QLocale("en_US"));
        bool done = false;
        startDetached(runLoad(&model, "en", &done));
        QTRY_VERIFY(done);
        QVERIFY(loggedOut);
        QVERIFY(model.isReady());
        QVERIFY(!isInFlight("translation"));
        QVERIFY(model.serverTables().isEmpty());
    }

    void currentLocale_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<QLocale::Script>("script");
        QTest::newRow("en") << "en" << QLocale::English << QLocale::LatinScript;
        QTest::newRow("zh_hans") << "zh_hans" << QLocale::Chinese << QLocale::SimplifiedHanScript;
    }

    void currentLocale()
    {
        QFETCH(QString, lang);
        setPref("langCode", lang);
        LocaleModel model(QLocale("en_US"));
        const QLocale locale = model.currentLocale();
        QTEST(locale.language(), "language");
        QTEST(locale.script(), "script");
    }

    void countrySettingsFromPreference_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("manual");
        QTest::addColumn<QString>("detected");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("absent") << QString() << "" << "" << true;
        QTest::newRow("manual auto") << "US_auto" << "US" << "US" << true;
        QTest::newRow("manual and detected") << "US_JP" << "US" << "JP" << false;
        QTest::newRow("detected auto") << "JP_auto" << "JP" << "JP" << true;
        QTest::newRow("no manual") << "_auto" << "" << "" << true;
        QTest::newRow("one part") << "DE" << "DE" << "" << false;
    }

    void countrySettingsFromPreference()
    {
        QFETCH(QString, saved);
        if (!saved.isNull())
            setPref("countryCode", saved);
        LocaleModel model(QLocale("en_US"));
        QTEST(model.manualCountry(), "manual");
        QTEST(model.detectedCountry(), "detected");
        QTEST(model.isAutoCountry(), "automatic");
        QCOMPARE(model.countryCodeParts().has_value(), !saved.isNull());
    }

    void saveCountryCodeWritesManualAndMode()
    {
        setPref("countryCode", "US_JP");
        LocaleModel model(QLocale("en_US"));
        model.setManualCountry("GB");
        QTRY_COMPARE(*prefs().getPrefString("countryCode"), QStringLiteral("GB_JP"));
        QCOMPARE(analytics()->defaultParameters().value("country_manual").toString(), QStringLiteral("GB"));
        model.setIsAutoCountry(true);
        model.saveCountryCode();
        QTRY_COMPARE(*prefs().getPrefString("countryCode"), QStringLiteral("GB_auto"));
    }

    void sameManualCountryChangesNothing()
    {
        setPref("countryCode", "US_JP");
        LocaleModel model(QLocale("en_US"));
        QSignalSpy changed(&model, &LocaleModel::changed);
        model.setManualCountry("US");
        QCOMPARE(changed.count(), 0);
        QVERIFY(!analytics()->defaultParameters().contains("country_manual"));
        model.setManualCountry("CA");
        QCOMPARE(changed.count(), 1);
    }

    void detectedCountryRecordsLastCheck()
    {
        setPref("countryCode", "US_JP");
        LocaleModel model(QLocale("en_US"));
        const qint64 start = m_now.toMSecsSinceEpoch();

        model.setDetectedCountry("FR");
        QTRY_COMPARE(prefs().getPrefInt("lastCCC").value_or(0), start);
        QCOMPARE(model.detectedCountry(), QStringLiteral("FR"));
        QTRY_COMPARE(*prefs().getPrefString("countryCode"), QStringLiteral("US_FR"));
        QCOMPARE(analytics()->defaultParameters().value("country").toString(), QStringLiteral("FR"));

        // The same country within three seconds leaves "lastCCC" alone.
        m_now = m_now.addMSecs(3000);
        model.setDetectedCountry("FR");
        QTest::qWait(10);
        QCOMPARE(prefs().getPrefInt("lastCCC").value_or(0), start);

        // After four seconds it is recorded again.
        m_now = m_now.addMSecs(1000);
        model.setDetectedCountry("FR");
        QTRY_COMPARE(prefs().getPrefInt("lastCCC").value_or(0), start + 4000);
    }

    void detectedCountryInAutoModeKeepsSavedCode()
    {
        setPref("countryCode", "US_auto");
        LocaleModel model(QLocale("en_US"));
        model.setDetectedCountry("FR");
        QCOMPARE(model.detectedCountry(), QStringLiteral("FR"));
        QTRY_VERIFY(prefs().getPrefInt("lastCCC").has_value());
        QCOMPARE(*prefs().getPrefString("countryCode"), QStringLiteral("US_auto"));
    }

    void freeTrUsesProcessModel()
    {
        // The free functions answer from the process instance.
        QCOMPARE(vx::tr("no_such_key_{{platform}}"), QStringLiteral("no_such_key_macos"));
        QCOMPARE(vx::tr("no_such_key", {"Fallback", QString(), {}}), QStringLiteral("Fallback"));
        QCOMPARE(vx::trFirstOf({}), QString(""));
        QCOMPARE(LocaleModel::instance().tr("no_such_key_{{x}}", {{"x", "y"}}), QStringLiteral("no_such_key_y"));
    }

    void qmlReadsTheProcessModel()
    {
        AppServices services;
        QQmlEngine engine;
        services.prepareQmlEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velmorix\nItem {\n"
                          "  property string text: LocaleModel.revision, LocaleModel.tr(\"unexpected_error\")\n"
                          "  property string filled: LocaleModel.tr(\"x_{{n}}\", {\"n\": 2})\n}\n",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("text").toString(), LocaleModel::instance().translate("unexpected_error"));
        QCOMPARE(object->property("filled").toString(), QStringLiteral("x_2"));
        QVERIFY(object->property("text").toString() != QStringLiteral("unexpected_error"));
    }
};

VX_TEST_MAIN(TestLocaleModel)
#include "tst_locale_model.moc"
