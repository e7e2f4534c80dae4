/*
 * Checks how LocaleModel chooses a language, looks up a key and fills {{name}} marks in the text
 * it finds. Most tests build a model with a fixed locale and an empty config, and the lookup tests
 * hand in their own small tables, so their results don't hang on the shipped texts. Ordinary texts
 * get the user's id and name from the model itself, while links are filled from a context passed
 * with the call, which also carries the token. Before each test the service locator and the stored
 * preferences are emptied. The last test reaches the model from QML through AppServices.
 */
#include "support/test_main.h"
#include "support/config_map.h"
#include "support/task_runner.h"

#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "core/session.h"
#include "core/time_text.h"
#include "core/translation.h"

#include "app/app_services.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <stdexcept>

using namespace vx;

namespace {

// A signed-in user whose every field reads "secret-" and its name, or nobody.
class UserSession : public Session
{
public:
    // Read again at each call, so a test can switch it after construction; when false, the three
    // user fields are null strings.
    bool signedIn = true;
    QString token() const override { return field(QStringLiteral("token")); }
    QString userId() const override { return field(QStringLiteral("uid")); }
    QString userName() const override { return field(QStringLiteral("name")); }
    bool isAccountValid() const override { return signedIn; }
    bool endsSession(std::exception_ptr) override { return false; }
    QCoro::Task<> endSessionAfterDeviceLoggedOut() override { co_return; }

private:
    QString field(const QString &name) const { return signedIn ? QStringLiteral("secret-") + name : QString(); }
};

} // namespace

class TestLocaleModel : public QObject
{
    Q_OBJECT

private:
    // Only "hello" exists in both languages. The other keys are English alone, which lets tests
    // show that a lookup doesn't cross over to another language.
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
        QVERIFY(test::runTaskFor(deleteSecureIn(*preferencesSecureStorage(), QStringLiteral("SharedPreferences")))
                    .value_or(false));
        // The store is created after the deletion, so it can't start with preferences left by an
        // earlier test.
        locator.registerSingleton(std::make_shared<PreferenceStore>());
    }

    void systemLocaleMapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US") << "en_US" << "en";
        QTest::newRow("en_Latn_GB") << "en_Latn_GB" << "en";
        // Traditional Chinese locales also map to zh_hans, the one Chinese table there is here.
        QTest::newRow("zh_TW") << "zh_TW" << "zh_hans";
        QTest::newRow("zh_Hant_TW") << "zh_Hant_TW" << "zh_hans";
        QTest::newRow("zh_Hant") << "zh_Hant" << "zh_hans";
        QTest::newRow("zh_Hans_CN") << "zh_Hans_CN" << "zh_hans";
        QTest::newRow("zh") << "zh" << "zh_hans";
        // Letter case is ignored in the language part.
        QTest::newRow("ZH_hans") << "ZH_hans" << "zh_hans";
        // A language without a table falls back to English, and so do "C", empty text and unknown
        // codes.
        QTest::newRow("fr_FR") << "fr_FR" << "en";
        QTest::newRow("C") << "C" << "en";
        QTest::newRow("empty") << "" << "en";
        QTest::newRow("unknown") << "xx_YY" << "en";
    }

    void systemLocaleMapping()
    {
        QFETCH(QString, text);
        // QTEST compares with the named column of the current row, so "expected" must match the
        // name given to addColumn.
        QTEST(languageForLocaleText(text), "expected");
    }

    void systemLocaleObjects_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        // The same rule starting from a QLocale, which brings its own script and territory: Taiwan
        // still gives zh_hans.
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

    void assetTablesAreLoaded()
    {
        LocaleModel model(QLocale("en_US"), std::make_shared<test::ConfigMap>());
        QVERIFY(model.tables().value("en").contains("unexpected_error"));
        QVERIFY(model.tables().value("zh_hans").contains("unexpected_error"));
        // A missing key comes back as the key itself, so a different answer proves that a text was
        // found.
        QVERIFY(model.translate("unexpected_error") != QStringLiteral("unexpected_error"));
    }

    void translate_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("expected");
        // Qt Test calls a data function once, ahead of the init() of its rows, so values computed
        // here can't count on what init() registers.
        const QString app = appWord();
        QTest::newRow("filled") << "hello" << QString() << QString() << QVariantMap{} << "Hello " + app;
        // The lang option picks the table for this call alone; a null one, as in the other rows,
        // means the model's own language.
        QTest::newRow("other lang") << "hello" << QString() << "zh_hans" << QVariantMap{} << "你好 " + app;
        QTest::newRow("param") << "param" << QString() << QString() << QVariantMap{{"count", 3}} << "3 days left";
        // Parameters of the call win over built-in values of the same name.
        QTest::newRow("param overrides app") << "hello" << QString() << QString()
                                             << QVariantMap{{"app", "Mine"}} << "Hello Mine";
        // A default is returned exactly as given, with its marks unfilled, whereas in the next row
        // the key stands in for the text and does get filled.
        QTest::newRow("missing, default unfilled") << "nope" << "Hi {{app}}" << QString() << QVariantMap{}
                                                   << "Hi {{app}}";
        QTest::newRow("missing, key filled") << "key {{app}}" << QString() << QString() << QVariantMap{}
                                             << "key " + app;
        // An empty string is not a null one: "" is a given default and is returned, while
        // QString() means no default and leads to the key.
        QTest::newRow("empty default") << "nope" << "" << QString() << QVariantMap{} << "";
        // An entry with empty text counts as found, so the default is not used.
        QTest::newRow("empty text kept") << "empty" << "fallback" << QString() << QVariantMap{} << "";
        // No fallback to the other language.
        QTest::newRow("missing in zh") << "plain" << QString() << "zh_hans" << QVariantMap{} << "plain";
        // An unknown language does not fall back to English, though "plain" exists there; the key
        // is returned.
        QTest::newRow("unknown lang") << "plain" << QString() << "fr" << QVariantMap{} << "plain";
    }

    void translate()
    {
        QFETCH(QString, key);
        QFETCH(QString, defaultText);
        QFETCH(QString, lang);
        QFETCH(QVariantMap, params);
        LocaleModel model(QLocale("en_US"), std::make_shared<test::ConfigMap>());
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
        // A mark must match exactly: blanks inside, a third brace, a single brace or a line break
        // leave the text untouched.
        QTest::newRow("blanks") << "{{ app }}" << QVariantMap{} << "{{ app }}" << true;
        QTest::newRow("triple") << "{{{app}}}" << QVariantMap{} << "{{{app}}}" << true;
        // Unknown names stay visible as typed instead of turning into empty text.
        QTest::newRow("unknown") << "{{nobody}}" << QVariantMap{} << "{{nobody}}" << true;
        QTest::newRow("single") << "{app}" << QVariantMap{} << "{app}" << true;
        QTest::newRow("line break") << "{{ap\np}}" << QVariantMap{} << "{{ap\np}}" << true;
        QTest::newRow("param") << "{{x}}-{{x}}" << QVariantMap{{"x", "y"}} << "y-y" << true;
        // The signed-in user's uid and name are shown; the token never is.
        QTest::newRow("signed in") << "t={{token}}&u={{uid}}&n={{name}}" << QVariantMap{}
                                   << "t={{token}}&u=secret-uid&n=secret-name" << true;
        // Signed out, uid and name are still known marks and become empty. The token mark stays as
        // typed in both cases, because ordinary texts don't know it.
        QTest::newRow("signed out") << "t={{token}}&u={{uid}}&n={{name}}" << QVariantMap{}
                                    << "t={{token}}&u=&n=" << false;
    }

    void fillPlaceholders()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, params);
        QFETCH(bool, signedIn);
        UserSession session;
        session.signedIn = signedIn;
        LocaleModel model(QLocale("en_US"), std::make_shared<test::ConfigMap>());
        // The model is given the id and the name only, so it has no token to put into a text.
        model.setSignedInUser(session.userId(), session.userName());
        QTEST(model.fillPlaceholders(text, params), "expected");
        // The same must hold for tr, which looks the text up as a key before filling it.
        QVERIFY(!model.tr(text, params).contains("secret-token"));
        // Null text stays null and does not become an empty string.
        QVERIFY(model.fillPlaceholders(QString()).isNull());
    }

    void linkPlaceholdersOnlyForOwnHosts_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        // The context names port 8443 and the link has none, yet the link is accepted: the host
        // name is compared without the port.
        QTest::newRow("api host") << "https://api.example/pay?t={{token}}&u={{uid}}"
                                  << "https://api.example/pay?t=secret-token&u=secret-uid";
        // This host comes from official_web_domain in the config and matches in spite of the
        // capital letters.
        QTest::newRow("official web") << "https://WEB.example/me?n={{name}}" << "https://WEB.example/me?n=secret-name";
        // An own host is not enough: over plain http the token is replaced by nothing.
        QTest::newRow("plain http") << "http://api.example/pay?t={{token}}" << "http://api.example/pay?t=";
        // For a foreign host the user's values become empty, but harmless ones such as the
        // platform are still filled.
        QTest::newRow("other host") << "https://evil.example/?t={{token}}&p={{platform}}"
                                    << "https://evil.example/?t=&p=macos";
        // The whole host name has to match; beginning with an own host's name doesn't count.
        QTest::newRow("look-alike") << "https://api.example.evil.example/?t={{token}}"
                                    << "https://api.example.evil.example/?t=";
    }

    void linkPlaceholdersOnlyForOwnHosts()
    {
        QFETCH(QString, link);
        auto config = std::make_shared<RemoteConfig>();
        // Without this entry web.example would not be known as an own host.
        config->apply(QJsonObject{{"config", QJsonObject{{"official_web_domain", "web.example"}}}}, QStringLiteral("en"));
        // Here the token is passed in for one call, so the model need not keep it.
        const LinkContext context{QStringLiteral("https://api.example:8443"), QStringLiteral("secret-token"),
                                  QStringLiteral("secret-uid"), QStringLiteral("secret-name")};
        LocaleModel model(QLocale("en_US"), config);
        QTEST(model.fillLinkPlaceholders(link, context), "expected");
    }

    void translateFirstOf_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first has text") << QStringList{"plain", "hello"} << QString() << "Plain";
        // The missing first key is skipped. The found text keeps its {{count}} because the call
        // brings no such parameter.
        QTest::newRow("skips missing") << QStringList{"guest_x", "param"} << QString() << "{{count}} days left";
        // As with a single key, a default is returned unfilled.
        QTest::newRow("none, default") << QStringList{"a", "b"} << "Dflt {{app}}" << "Dflt {{app}}";
        // With no text and no default the last key is the answer, so callers should put the most
        // general key last.
        QTest::newRow("none, last key") << QStringList{"a", "b"} << QString() << "b";
        // With neither keys nor a default there is nothing to fall back on, and the result is
        // empty.
        QTest::newRow("empty list") << QStringList{} << QString() << "";
        QTest::newRow("empty list, default") << QStringList{} << "d" << "d";
    }

    void translateFirstOf()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, defaultText);
        LocaleModel model(QLocale("en_US"), std::make_shared<test::ConfigMap>());
        QTEST(model.translateFirstOf(keys, {defaultText, QString(), {}}, sampleTables()), "expected");
    }

    void trFirstOfLooksInCurrentLanguageOnly()
    {
        LocaleModel model(QLocale("zh_CN"), std::make_shared<test::ConfigMap>());
        // Stored preferences are empty at this point, so the language follows from the zh_CN
        // locale.
        QCOMPARE(model.language(), QStringLiteral("zh_hans"));
        // "plain" exists only in English; the lang option does not change the lookup.
        QCOMPARE(model.translateFirstOf({"plain", "hello"}, {QString(), "en", {}}, sampleTables()),
                 QStringLiteral("你好 ") + appWord());
    }

    void appDisplayName()
    {
        LocaleModel model(QLocale("en_US"), std::make_shared<test::ConfigMap>());
        // Neither name key has a text yet, so the built-in name is returned.
        QCOMPARE(model.appDisplayName(), QStringLiteral("SorvekVPN"));
        // The list runs from the preferred key to the most general one; only its last two entries
        // are fixed here.
        QCOMPARE(model.appNameKeys().mid(model.appNameKeys().size() - 2), (QStringList{"app_name_sorvek", "app_name_pirn"}));
        // The less preferred key is merged first, so its text shows only as long as
        // app_name_sorvek has none. The merge below then takes over because of the key order, not
        // because it came later.
        model.mergeAssetTranslations("en", R"({"app_name_pirn": "Pirn VPN"})");
        QCOMPARE(model.appDisplayName(), QStringLiteral("Pirn VPN"));
        model.mergeAssetTranslations("en", R"({"app_name_sorvek": "Sorvek Secure"})");
        QCOMPARE(model.appDisplayName(), QStringLiteral("Sorvek Secure"));
    }

    void currentLocale_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<QLocale::Script>("script");
        QTest::newRow("en") << "en" << QLocale::English << QLocale::LatinScript;
        // The script is checked as well, since Chinese alone doesn't tell Simplified from
        // Traditional.
        QTest::newRow("zh_hans") << "zh_hans" << QLocale::Chinese << QLocale::SimplifiedHanScript;
    }

    void currentLocale()
    {
        QFETCH(QString, lang);
        LocaleModel model(QLocale("en_US"), std::make_shared<test::ConfigMap>());
        model.setLanguage(lang);
        const QLocale locale = model.currentLocale();
        QTEST(locale.language(), "language");
        QTEST(locale.script(), "script");
    }

    void answersThroughTheTranslatorInterface()
    {
        LocaleModel model(QLocale("en_US"), std::make_shared<test::ConfigMap>());
        // Calls go through the base class, as in code that knows only Translator, and use the
        // model's own tables instead of the sample ones.
        const Translator &texts = model;
        // The key is missing, so it serves as the text and its platform mark is filled.
        QCOMPARE(texts.translate("no_such_key_{{platform}}"), QStringLiteral("no_such_key_macos"));
        QCOMPARE(texts.translate("no_such_key", {"Fallback", QString(), {}}), QStringLiteral("Fallback"));
        QCOMPARE(texts.translateFirstOf({}), QString(""));
        // tr takes the parameters directly, without the options that translate needs.
        QCOMPARE(model.tr("no_such_key_{{x}}", {{"x", "y"}}), QStringLiteral("no_such_key_y"));
    }

    void qmlReadsTheRootsModel()
    {
        // Declared before the engine and so destroyed after it: QML must not outlive the model it
        // reads.
        AppServices services;
        QQmlEngine engine;
        // Has to come before the component is loaded, so that its code finds the LocaleModel of
        // these services.
        services.prepareQmlEngine(engine);
        QQmlComponent component(&engine);
        // Reading revision ahead of the comma ties the binding to that property. A call to tr
        // alone gives QML nothing to watch, and the text would stay the same after a language
        // change.
        component.setData("import QtQuick\nimport Velmorix\nItem {\n"
                          "  property string text: LocaleModel.revision, LocaleModel.tr(\"unexpected_error\")\n"
                          "  property string filled: LocaleModel.tr(\"x_{{n}}\", {\"n\": 2})\n}\n",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        // create() returns null when the QML has errors, and otherwise hands the object over to
        // the caller.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("text").toString(), services.locale().translate("unexpected_error"));
        // The number 2 from JavaScript is filled in as "2", with no decimal part.
        QCOMPARE(object->property("filled").toString(), QStringLiteral("x_2"));
        // If the text were missing, QML and C++ would both answer with the key and the first
        // comparison would still pass; this one excludes that.
        QVERIFY(object->property("text").toString() != QStringLiteral("unexpected_error"));
    }
};

VX_TEST_MAIN(TestLocaleModel)
#include "tst_locale_model.moc"
