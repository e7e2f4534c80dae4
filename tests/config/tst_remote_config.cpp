/*
 * Drives ConfigLoader and the helpers that read RemoteConfig against fake endpoints, a fake screen
 * and session, and consumers that record their calls. Before each test init() builds a new loader
 * over the shared members, and the tests then start its coroutines detached and poll a done flag
 * while the event loop runs. Results are read back from the config, the host state, the recorded
 * calls and the stored preferences. Time comes from m_now, which stands still until a test assigns
 * it, so planned dates can be compared exactly.
 */
#include "support/test_main.h"
#include "support/config_fakes.h"
#include "support/config_map.h"
#include "support/task_runner.h"

#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "config/config_loader.h"
#include "config/translation_loader.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "core/service_locator.h"
#include "core/time_text.h"
#include "core/translation.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <memory>
#include <stdexcept>

using namespace vx;
using namespace std::chrono_literals;

namespace {

// The response and language are taken by value, so the coroutine frame holds its own copies while
// it is suspended. The loader and the flag are plain pointers and have to outlive the run, since
// the flag is written after the last await.
QCoro::Task<> runApply(ConfigLoader *loader, QJsonObject response, QString lang, bool *done)
{
    co_await loader->applyRemoteConfig(response, lang);
    *done = true;
}

// The answer is written before the flag, so a test that has seen done set can read the answer at
// once. An empty answer means the refresh ended without an error.
QCoro::Task<> runRefresh(ConfigLoader *loader, RefreshConfigOptions options,
                         std::optional<ConfigRefreshError> *answer, bool *done)
{
    *answer = co_await loader->refreshConfig(options);
    *done = true;
}

QJsonObject configResponse(const QJsonObject &config)
{
    return QJsonObject{{"config", config}};
}

// Feature switches travel as JSON text inside a config value, not as nested objects, so the record
// is flattened to a compact string here.
QString switchRecord(const QJsonObject &record)
{
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test runs every slot and data row on one instance, so the members carry over from test to
// test. Whatever a test changes and another relies on has to be put back in init().
class TestRemoteConfig : public QObject
{
    Q_OBJECT

private:
    test::FakeConfigEndpoints m_endpoint;
    test::FakeScreen m_screen;
    test::FakeSession m_session;
    test::RecordingConsumers m_consumers;
    HostState m_hosts;
    SecureStore m_secure{&createPlatformSecureStorage};
    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<LocaleModel> m_locale;
    std::unique_ptr<TranslationLoader> m_translations;
    RemoteConfig m_config;
    std::unique_ptr<ConfigLoader> m_loader;
    QDateTime m_now;
    // Reads m_now on each call, so assigning m_now moves the time for a loader that is already
    // built. It captures this and must not be used after the test object is gone.
    const ClockSource m_clock = [this] { return m_now; };

    // Runs one application to its end while the event loop turns. If the wait times out, the macro
    // returns from this helper only: the failure is recorded and the calling test goes on.
    void apply(const QJsonObject &response, const QString &lang = {})
    {
        bool done = false;
        startDetached(runApply(m_loader.get(), response, lang, &done));
        QTRY_VERIFY(done);
    }

    std::optional<ConfigRefreshError> refresh(RefreshConfigOptions options = {})
    {
        std::optional<ConfigRefreshError> answer;
        bool done = false;
        startDetached(runRefresh(m_loader.get(), options, &answer, &done));
        [&] { QTRY_VERIFY(done); }();
        return answer;
    }

    std::optional<QString> pref(const QString &key)
    {
        return m_preferences->getPrefString(key);
    }

private Q_SLOTS:
    void init()
    {
        ServiceLocator::instance().reset();
        // Each test starts from empty stored preferences.
        m_loader.reset();
        QVERIFY(test::runTaskFor(deleteSecureIn(*preferencesSecureStorage(), QStringLiteral("SharedPreferences")))
                    .value_or(false));
        // Created only after the stored record has been deleted, so the new store cannot pick up
        // preferences an earlier test left there.
        m_preferences = std::make_unique<PreferenceStore>();
        // The same RemoteConfig and HostState objects are emptied in place, not replaced, because
        // the loader built below is handed these members directly.
        m_config = RemoteConfig();
        m_hosts.freshness().clear();
        m_hosts.setChosenHost(QString(), false);
        m_endpoint.configResponses.clear();
        m_endpoint.configLanguages.clear();
        m_endpoint.translationLanguages.clear();
        m_endpoint.failConfig = false;
        m_endpoint.holdConfig = false;
        m_screen.onScreen = false;
        m_consumers = test::RecordingConsumers{};
        // Noon UTC on a fixed day is the starting time of every test; the planned dates below are
        // worked out from it.
        m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        m_loader.reset();
        // The translation loader was built on *m_locale, so it has to go before the next line
        // replaces the locale model and destroys the old one.
        m_translations.reset();
        m_locale = std::make_unique<LocaleModel>(QLocale(QLocale::English), std::make_shared<test::ConfigMap>());
        m_translations = std::make_unique<TranslationLoader>(*m_locale, m_endpoint, m_hosts, m_session, m_clock);
        m_loader = std::make_unique<ConfigLoader>(m_endpoint, m_config, m_hosts, *m_locale, *m_translations,
                                                  m_screen, m_consumers, *m_preferences, m_clock, m_secure);
        // The fake keeps a raw pointer to the locale model. The previous model was destroyed
        // above, so the pointer has to be renewed for each test.
        m_endpoint.language = m_locale.get();
    }

    void cleanup()
    {
        // Applying a config starts the refresh timer. Stopping it here keeps a tick from starting
        // a fetch after the test has ended.
        m_loader->stopRefreshTimer();
    }

    void isTruthy_data()
    {
        // Text counts as true when it is "true", "1" or "on" in any letter case. Nothing is
        // trimmed, so " on" is false, and "yes" is not an accepted word. Empty, null and invalid
        // values are false as well.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QVariant("true") << true;
        QTest::newRow("TRUE") << QVariant("TRUE") << true;
        QTest::newRow("1") << QVariant("1") << true;
        QTest::newRow("On") << QVariant("On") << true;
        QTest::newRow("bool true") << QVariant(true) << true;
        QTest::newRow("int 1") << QVariant(1) << true;
        QTest::newRow("false") << QVariant("false") << false;
        QTest::newRow("yes") << QVariant("yes") << false;
        QTest::newRow("0") << QVariant("0") << false;
        QTest::newRow("padded") << QVariant(" on") << false;
        QTest::newRow("empty") << QVariant("") << false;
        QTest::newRow("invalid") << QVariant() << false;
        QTest::newRow("null text") << QVariant(QString()) << false;
    }

    void isTruthy()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        // The vx:: prefix is needed: inside the class the plain name finds the test slot, which
        // hides the free function. The same holds for the other slots named after the function
        // they test.
        QCOMPARE(vx::isTruthy(value), expected);
    }

    void normalizeConfigEntry_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("expectNull");
        QTest::newRow("text") << QJsonValue("plain") << "plain" << false;
        // The input holds a backslash and the letter n as two characters, the way a server may
        // escape them, and a real line break is expected in their place.
        QTest::newRow("escaped newline") << QJsonValue("a\\nb\\n") << "a\nb\n" << false;
        // Each entity becomes one space and runs are not collapsed, so the two in a row before c
        // stay two.
        QTest::newRow("nbsp") << QJsonValue("a&nbsp;b&nbsp;&nbsp;c") << "a b  c" << false;
        QTest::newRow("integer") << QJsonValue(15) << "15" << false;
        QTest::newRow("fraction") << QJsonValue(1.5) << "1.5" << false;
        QTest::newRow("bool") << QJsonValue(true) << "true" << false;
        // Objects and arrays are kept as compact JSON text, the form in which the switch records
        // are read later.
        QTest::newRow("object") << QJsonValue(QJsonObject{{"status", "on"}}) << "{\"status\":\"on\"}" << false;
        QTest::newRow("array") << QJsonValue(QJsonArray{1, "a"}) << "[1,\"a\"]" << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QString() << true;
    }

    void normalizeConfigEntry()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QFETCH(bool, expectNull);
        const auto [key, text] = vx::normalizeConfigEntry(QStringLiteral("k"), value);
        QCOMPARE(key, QStringLiteral("k"));
        // QString compares a null string equal to an empty one, so a plain QCOMPARE on the text
        // would not tell a JSON null from "". Nullness is therefore checked by itself.
        QCOMPARE(text.isNull(), expectNull);
        if (!expectNull)
            QCOMPARE(text, expected);
    }

    void applyReadsBothResponseShapes_data()
    {
        QTest::addColumn<QJsonObject>("response");
        QTest::addColumn<QStringList>("expectedKeys");
        // The same entries are offered under "config" and under "const" / "kv" and must give the
        // same keys. Under an unknown name they are ignored, which leaves only currentLang, the
        // key the loader adds from the language it was given.
        const QJsonObject entries{{"a", "1"}, {"b", "x\\ny"}};
        QTest::newRow("config") << QJsonObject{{"config", entries}} << QStringList{"a", "b", "currentLang"};
        QTest::newRow("const kv") << QJsonObject{{"const", QJsonObject{{"kv", entries}}}}
                                  << QStringList{"a", "b", "currentLang"};
        QTest::newRow("neither") << QJsonObject{{"other", entries}} << QStringList{"currentLang"};
    }

    void applyReadsBothResponseShapes()
    {
        QFETCH(QJsonObject, response);
        QFETCH(QStringList, expectedKeys);
        // An entry from before the application. It is in none of the expected key lists, so the
        // application has to replace the old entries and not merge into them, even when the
        // response brings none.
        test::insertConfigValue(m_config, QStringLiteral("stale"), QStringLiteral("old"));
        bool done = false;
        startDetached(runApply(m_loader.get(), response, QStringLiteral("zh_hans"), &done));
        QTRY_VERIFY(done);
        QStringList keys = m_config.keys();
        // The order of the keys is not part of what is tested, so they are sorted to match the
        // expected lists.
        keys.sort();
        QCOMPARE(keys, expectedKeys);
        QCOMPARE(m_config.value("currentLang"), QStringLiteral("zh_hans"));
        if (expectedKeys.contains("b"))
            QCOMPARE(m_config.value("b"), QStringLiteral("x\ny"));
    }

    void applyKeepsIsUpdating()
    {
        // This flag is local state that no response here carries. It has to survive both
        // applications, although the rest of the update record is replaced.
        m_config.updateInfo().insert(QStringLiteral("isUpdating"), true);
        bool done = false;
        const QJsonObject response{{"const", QJsonObject{{"update", QJsonObject{{"version", "2.0.0"}}}}}};
        startDetached(runApply(m_loader.get(), response, QString(), &done));
        QTRY_VERIFY(done);
        QCOMPARE(m_config.updateInfo().value("isUpdating").toBool(), true);
        QCOMPARE(m_config.updateInfo().value("version").toString(), QStringLiteral("2.0.0"));

        // The second response brings its update record under "app_update" and has no version. The
        // version "2.0.0" from the first one must be gone, which shows that the record is replaced
        // as a whole with only isUpdating carried over.
        done = false;
        startDetached(runApply(m_loader.get(), QJsonObject{{"app_update", QJsonObject{{"url", "u"}}}}, QString(), &done));
        QTRY_VERIFY(done);
        QCOMPARE(m_config.updateInfo().value("isUpdating").toBool(), true);
        QVERIFY(!m_config.updateInfo().contains("version"));
    }

    void applyDerivesValues_data()
    {
        QTest::addColumn<QJsonObject>("config");
        QTest::addColumn<QString>("apiVersion");
        QTest::addColumn<bool>("coupon");
        QTest::addColumn<QString>("officialWeb");
        QTest::addColumn<int>("popupLimit");
        QTest::addColumn<bool>("review");
        // With an empty config the defaults show: API version "3", coupons off, no official site,
        // a popup limit of 3 and review mode off. The two "bad" rows further down must end in
        // these same values, so unreadable input counts as absent input.
        QTest::newRow("defaults") << QJsonObject{} << "3" << false << "" << 3 << false;
        // The version is sent as the number 1 and read back as the text "1", while the limit is
        // sent as the text "7" and read back as the number 7. The review switch is a JSON string
        // inside the config.
        QTest::newRow("set") << QJsonObject{{"api_version", 1},
                                            {"enable_coupon", "on"},
                                            {"official_web_domain", "https://web.example"},
                                            {"popup_display_limit", "7"},
                                            {"app_review_switch",
                                             switchRecord({{"status", "1"}, {"macos", "all"}})}}
                             << "1" << true << "https://web.example" << 7 << true;
        QTest::newRow("bad limit") << QJsonObject{{"popup_display_limit", "many"}} << "3" << false << "" << 3
                                   << false;
        QTest::newRow("bad switch") << QJsonObject{{"app_review_switch", "{not json"}} << "3" << false << ""
                                    << 3 << false;
    }

    void applyDerivesValues()
    {
        QFETCH(QJsonObject, config);
        bool done = false;
        startDetached(runApply(m_loader.get(), configResponse(config), QString(), &done));
        QTRY_VERIFY(done);
        QTEST(m_hosts.apiVersion(), "apiVersion");
        QTEST(vx::couponEnabled(m_config), "coupon");
        QTEST(vx::officialWeb(m_config), "officialWeb");
        QTEST(vx::popupDisplayLimit(m_config), "popupLimit");
        QTEST(vx::appReviewMode(m_config), "review");
    }

    void applyComputesApiModeFromChosenHost()
    {
        bool done = false;
        // Both halves apply api_version 3 and differ only in the chosen host. An IP address with a
        // port gives the mode "vuq", and an https host name gives the version itself. The mode is
        // read after an application each time, because the host alone is set beforehand.
        m_hosts.setChosenHost(QStringLiteral("10.0.0.1:8080"), true);
        startDetached(runApply(m_loader.get(), configResponse({{"api_version", "3"}}), QString(), &done));
        QTRY_VERIFY(done);
        QCOMPARE(m_hosts.apiMode(), QStringLiteral("vuq"));

        done = false;
        m_hosts.setChosenHost(QStringLiteral("https://api.example"), true);
        startDetached(runApply(m_loader.get(), configResponse({{"api_version", "3"}}), QString(), &done));
        QTRY_VERIFY(done);
        QCOMPARE(m_hosts.apiMode(), QStringLiteral("3"));
    }

    // The consequences follow in their fixed order; language-bound content only
    // with a page on screen and a chosen host.
    void applyFansOutInOrder_data()
    {
        QTest::addColumn<bool>("onScreen");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no page") << false
                                 << QStringList{"internet test", "menus", "stamps", "hubs", "session", "notifications"};
        // Compared with the row above, a page on screen adds the regions, adverts and tours
        // between the stamps and the hubs; the order of the other steps stays the same. The host
        // is chosen in both rows, so the screen is the only difference.
        QTest::newRow("page and host") << true
                                       << QStringList{"internet test", "menus", "stamps", "regions:zh_hans", "adverts:zh_hans", "tours", "hubs", "session",
                                                      "notifications"};
    }

    void applyFansOutInOrder()
    {
        QFETCH(bool, onScreen);
        QFETCH(QStringList, expected);
        // The stamps go straight to the freshness cache: the first step that
        // finds them there notes them, so their place in the order shows. The
        // newer stamp held before only gives way to a reset.
        m_hosts.freshness().applyServerStamps(QJsonObject{{"config", 9}}, false);
        // The hook runs before a consumer notes its own call. The first consumer to find stamp 5
        // in the cache adds "stamps" ahead of its own name, and the contains() check keeps later
        // ones from adding it again.
        m_consumers.beforeNote = [this] {
            if (!m_consumers.calls.contains("stamps") && m_hosts.freshness().serverStamp("config") == 5)
                m_consumers.calls << "stamps";
        };
        m_screen.onScreen = onScreen;
        m_hosts.setChosenHost(QStringLiteral("https://api.example"), true);
        apply(QJsonObject{{"config", QJsonObject{}}, {"last_modified", QJsonObject{{"config", 5}}}},
              QStringLiteral("zh_hans"));
        QCOMPARE(m_consumers.calls, expected);
    }

    void applyWithoutStampsKeepsTheHeldOnes()
    {
        // The response below has no "last_modified". The held stamp 9 must stay, unlike in the
        // test above, where a response that does bring stamps resets the cache first.
        m_hosts.freshness().applyServerStamps(QJsonObject{{"config", 9}}, false);
        bool done = false;
        startDetached(runApply(m_loader.get(), configResponse({}), QString(), &done));
        QTRY_VERIFY(done);
        QCOMPARE(m_hosts.freshness().serverStamp("config"), std::optional<qint64>(9));
    }

    void applyLoadsTranslationsWithPageAndHost()
    {
        m_screen.onScreen = true;
        // The spy is attached before the first application, so the total of two checked at the end
        // covers both applications together.
        QSignalSpy changed(m_locale.get(), &LocaleModel::changed);

        // No host chosen yet: nothing language-bound is loaded.
        apply(configResponse({}), QStringLiteral("zh_hans"));
        QVERIFY(m_endpoint.translationLanguages.isEmpty());

        m_hosts.setChosenHost(QStringLiteral("https://api.example"), true);
        apply(configResponse({}), QStringLiteral("zh_hans"));
        QTRY_COMPARE(m_endpoint.translationLanguages, QStringList{"zh_hans"});
        QTRY_COMPARE(m_locale->serverTables().value("zh_hans").value("greeting"), QStringLiteral("server zh_hans"));
        // One notification for the applied content, one for the translations.
        QTRY_COMPARE(changed.count(), 2);
    }

    void applyLoadsNoTranslationsWithoutPage()
    {
        // The host is chosen and init() has left the screen empty, so the missing page is the only
        // thing that can hold the load back. The test above covers the opposite case with its
        // first application, a page without a host.
        m_hosts.setChosenHost(QStringLiteral("https://api.example"), true);
        apply(configResponse({}), QStringLiteral("zh_hans"));
        // A translations load starts within the application, and asks the endpoint first.
        QVERIFY(m_endpoint.translationLanguages.isEmpty());
        QVERIFY(!m_hosts.freshness().isInFlight(QString::fromLatin1(kTranslationPath)));
    }

    void isVersionListed_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<bool>("expected");
        // The rows are built from the running version, so they stay right when the version
        // changes. Only the row "not listed" relies on it being neither 0.0.1 nor 0.0.2.
        const QString v = appVersion();
        QTest::newRow("missing") << QJsonObject{{"other", "all"}} << false;
        QTest::newRow("all") << QJsonObject{{"k", "all"}} << true;
        QTest::newRow("ALL") << QJsonObject{{"k", "ALL"}} << true;
        QTest::newRow("listed") << QJsonObject{{"k", "0.0.1|" + v}} << true;
        QTest::newRow("only") << QJsonObject{{"k", v}} << true;
        QTest::newRow("not listed") << QJsonObject{{"k", "0.0.1|0.0.2"}} << false;
        QTest::newRow("prefix only") << QJsonObject{{"k", v + ".1"}} << false;
        QTest::newRow("empty") << QJsonObject{{"k", ""}} << false;
    }

    void isVersionListed()
    {
        QFETCH(QJsonObject, record);
        QFETCH(bool, expected);
        QCOMPARE(vx::isVersionListed(QStringLiteral("k"), record), expected);
    }

    void isRemoteFeatureEnabled_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("expected");
        const QString v = appVersion();
        // A record can name its target in several ways: by platform, by channel, by bundle id, or
        // by platform or channel joined to the bundle id with "::". The rows use each form once
        // with a status that is on, and the version list under the matching key then decides.
        const QString pair = channel() + "::" + bundleId();
        QTest::newRow("on, macos all") << switchRecord({{"status", "on"}, {"macos", "all"}}) << true;
        QTest::newRow("1, pair lists version") << switchRecord({{"status", "1"}, {pair, "0.0.1|" + v}}) << true;
        QTest::newRow("1, pair lists others") << switchRecord({{"status", "1"}, {pair, "0.0.1|0.0.2"}}) << false;
        QTest::newRow("channel") << switchRecord({{"status", true}, {channel(), v}}) << true;
        QTest::newRow("bundle") << switchRecord({{"status", "true"}, {bundleId(), "all"}}) << true;
        QTest::newRow("macos bundle") << switchRecord({{"status", "on"}, {"macos::" + bundleId(), "all"}})
                                      << true;
        // A switch needs both a true status and a matching target. This row has the status but
        // only another platform as target; the next two have the target but a status that is off
        // or missing.
        QTest::newRow("other platform") << switchRecord({{"status", "on"}, {"android", "all"}}) << false;
        QTest::newRow("status off") << switchRecord({{"status", "off"}, {"macos", "all"}}) << false;
        QTest::newRow("no status") << switchRecord({{"macos", "all"}}) << false;
        // The text "on" would pass isTruthy(), but a switch has to be a JSON object. Other text
        // and a JSON array both leave the feature off.
        QTest::newRow("not json") << "on" << false;
        QTest::newRow("array") << "[1]" << false;
        QTest::newRow("absent") << QString() << false;
    }

    void isRemoteFeatureEnabled()
    {
        QFETCH(QString, value);
        QFETCH(bool, expected);
        // A null value stands for a key the server never sent, so nothing is inserted. An empty
        // string would be a different case, a key that is present without content.
        if (!value.isNull())
            test::insertConfigValue(m_config, QStringLiteral("feature"), value);
        QCOMPARE(vx::isRemoteFeatureEnabled(m_config, QStringLiteral("feature")), expected);
    }

    void configPatternFallsBackWhenInvalid_data()
    {
        QTest::addColumn<QString>("serverPattern");
        QTest::addColumn<QString>("expected");
        QTest::newRow("valid") << "^a+$" << "^a+$";
        // The group and the bracket are never closed, so this cannot compile as a pattern and the
        // default passed by the caller is used, just as for an absent key. Callers thus get a
        // valid expression in all three rows.
        QTest::newRow("invalid") << "([a-" << "[#&;]";
        QTest::newRow("absent") << QString() << "[#&;]";
    }

    void configPatternFallsBackWhenInvalid()
    {
        QFETCH(QString, serverPattern);
        if (!serverPattern.isNull())
            test::insertConfigValue(m_config, QStringLiteral("pattern"), serverPattern);
        const QRegularExpression re = configPattern(m_config, QStringLiteral("pattern"), QStringLiteral("[#&;]"));
        QVERIFY(re.isValid());
        QTEST(re.pattern(), "expected");
    }

    // A run without a window ends its refresh only once the notifications are planned; the
    // client does not wait for them.
    void refreshAwaitsNotificationsWhenAsked_data()
    {
        QTest::addColumn<bool>("awaitNotifications");
        QTest::newRow("client") << false;
        QTest::newRow("background run") << true;
    }

    void refreshAwaitsNotificationsWhenAsked()
    {
        QFETCH(bool, awaitNotifications);
        m_endpoint.configResponses << configResponse({{"greeting", "hello"}});
        // The fake notes the "notifications" call and then waits until releaseNotifications is
        // notified, which keeps the planning open while the refresh is looked at.
        m_consumers.holdNotifications = true;
        RefreshConfigOptions options;
        options.awaitNotifications = awaitNotifications;
        std::optional<ConfigRefreshError> answer;
        bool done = false;
        startDetached(runRefresh(m_loader.get(), options, &answer, &done));
        QTRY_VERIFY(m_consumers.calls.contains("notifications"));
        // With the planning still held, the client row has to finish its refresh anyway, while the
        // background row must still be waiting. After the release both end, and in the client row
        // the planning may complete later than the refresh, hence the polling below.
        QTRY_COMPARE(done, !awaitNotifications);
        QCOMPARE(m_consumers.notificationsPlanned, 0);
        m_consumers.releaseNotifications.notifyAll();
        QTRY_VERIFY(done);
        QTRY_COMPARE(m_consumers.notificationsPlanned, 1);
        QVERIFY(!answer);
    }

    void refreshFetchesSavesAndApplies()
    {
        m_endpoint.configResponses << configResponse({{"greeting", "hello"}});
        std::optional<ConfigRefreshError> answer;
        bool done = false;
        startDetached(runRefresh(m_loader.get(), {}, &answer, &done));
        QTRY_VERIFY(done);
        QVERIFY(!answer);
        QCOMPARE(m_config.value("greeting"), QStringLiteral("hello"));
        // The response is also kept per language under the language of the locale model, which
        // init() sets to English.
        QVERIFY(m_config.byLanguage().contains("en"));
        QVERIFY(!m_hosts.freshness().isInFlight("config"));

        QJsonValue saved;
        bool read = false;
        // The lambda captures nothing and gets all it needs as arguments. Arguments are copied
        // into the coroutine frame, whereas captures stay in the lambda object and would be lost
        // with it if the coroutine were still suspended.
        auto readSaved = [](SecureValues *secure, QJsonValue *out, bool *flag) -> QCoro::Task<> {
            *out = co_await secure->readJson(QStringLiteral("serverConfig"));
            *flag = true;
        };
        startDetached(readSaved(&m_secure, &saved, &read));
        QTRY_VERIFY(read);
        // The saved value is the whole response with its "config" wrapper, not only the entries,
        // so it has the shape applyRemoteConfig() takes.
        QCOMPARE(saved.toObject(), configResponse({{"greeting", "hello"}}));
    }

    void refreshAnswersErrorAndKeepsConfig()
    {
        test::insertConfigValue(m_config, QStringLiteral("kept"), QStringLiteral("yes"));
        // A failed fetch does not throw out of the refresh: it comes back as the answer, with the
        // error and its message, and the entries applied before stay in place.
        m_endpoint.failConfig = true;
        std::optional<ConfigRefreshError> answer;
        bool done = false;
        startDetached(runRefresh(m_loader.get(), {}, &answer, &done));
        QTRY_VERIFY(done);
        QVERIFY(answer.has_value());
        QVERIFY(answer->error);
        QCOMPARE(answer->message, QStringLiteral("server unavailable"));
        QCOMPARE(m_config.value("kept"), QStringLiteral("yes"));
        // The in-flight mark has to be cleared on failure as well, because a refresh that finds a
        // fetch under way does not start one of its own.
        QVERIFY(!m_hosts.freshness().isInFlight("config"));
    }

    void refreshWhileInFlightFetchesNothing()
    {
        // Puts a response in the per-language cache without applying it. Its key shows up in
        // m_config only if a refresh applies the cached copy.
        m_config.byLanguage().insert(QStringLiteral("en"), configResponse({{"cached", "1"}}));
        m_endpoint.holdConfig = true;
        m_endpoint.configResponses << configResponse({{"fresh", "1"}});
        std::optional<ConfigRefreshError> first, second, third;
        bool firstDone = false, secondDone = false, thirdDone = false;
        startDetached(runRefresh(m_loader.get(), {}, &first, &firstDone));
        // Waits until the first fetch is really held inside the endpoint; only then do the next
        // refreshes meet one in flight.
        QTRY_COMPARE(m_endpoint.configsInProgress, 1);

        startDetached(runRefresh(m_loader.get(), {}, &second, &secondDone));
        QTRY_VERIFY(secondDone);
        QVERIFY(!second);
        QVERIFY(!m_config.keys().contains("cached"));

        // With reapplyCached the refresh applies the cached response for the language while the
        // first fetch is still held. The endpoint has still been asked just once.
        RefreshConfigOptions reapply;
        reapply.reapplyCached = true;
        startDetached(runRefresh(m_loader.get(), reapply, &third, &thirdDone));
        QTRY_VERIFY(thirdDone);
        QCOMPARE(m_config.value("cached"), QStringLiteral("1"));
        QCOMPARE(m_endpoint.configLanguages.size(), 1);

        // The first refresh now gets its response and applies it over the cached entries. The
        // count checked at the end shows that the two refreshes in between did not queue a fetch
        // for later.
        m_endpoint.releaseConfig.notifyAll();
        QTRY_VERIFY(firstDone);
        QVERIFY(!first);
        QCOMPARE(m_config.value("fresh"), QStringLiteral("1"));
        QCOMPARE(m_endpoint.configLanguages.size(), 1);
    }

    void refreshRepeatsForLanguageChangedDuringFetch()
    {
        m_endpoint.holdConfig = true;
        // The responses are handed out in this order, so the first fetch gets "en" and the
        // repeated one "zh".
        m_endpoint.configResponses << configResponse({{"which", "en"}}) << configResponse({{"which", "zh"}});
        std::optional<ConfigRefreshError> answer;
        bool done = false;
        startDetached(runRefresh(m_loader.get(), {}, &answer, &done));
        QTRY_COMPARE(m_endpoint.configsInProgress, 1);
        // The language changes while the English fetch is held. When that response arrives it no
        // longer fits, so the same refresh fetches again for zh_hans, and done is set only after
        // the second round.
        m_locale->setLanguage(QStringLiteral("zh_hans"));
        // The hold has to be lifted before the waiting fetch is released. Otherwise the repeated
        // fetch would be held too, with nothing left to release it, and the wait for done would
        // time out.
        m_endpoint.holdConfig = false;
        m_endpoint.releaseConfig.notifyAll();
        QTRY_VERIFY(done);
        QVERIFY(!answer);
        QCOMPARE(m_endpoint.configLanguages, (QStringList{"en", "zh_hans"}));
        QCOMPARE(m_config.value("which"), QStringLiteral("zh"));
        QCOMPARE(m_config.value("currentLang"), QStringLiteral("zh_hans"));
        // Both responses are cached under the language they were fetched for, including the
        // English one that was overtaken.
        QVERIFY(m_config.byLanguage().contains("en"));
        QVERIFY(m_config.byLanguage().contains("zh_hans"));
    }

    void scheduleSetsIntervalAndNextConfig_data()
    {
        // The next fetch is planned three minutes before the interval is over: 5 gives 2 minutes
        // after the fetch and 30 gives 27. Without a usable interval 15 minutes apply, which gives
        // 12.
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("nextAfterFetchMinutes");
        QTest::newRow("5") << "5" << 5 << 2;
        QTest::newRow("30") << "30" << 30 << 27;
        QTest::newRow("absent") << QString() << 15 << 12;
        // Zero, negative numbers and text that is not a number count as absent and fall back to 15
        // minutes, so the timer never gets an interval of zero or less.
        QTest::newRow("0") << "0" << 15 << 12;
        QTest::newRow("-5") << "-5" << 15 << 12;
        QTest::newRow("text") << "soon" << 15 << 12;
        // Never before the fetch itself.
        QTest::newRow("1") << "1" << 1 << 0;
        QTest::newRow("2") << "2" << 2 << 0;
        QTest::newRow("3") << "3" << 3 << 0;
    }

    void scheduleSetsIntervalAndNextConfig()
    {
        QFETCH(QString, interval);
        QFETCH(int, minutes);
        QFETCH(int, nextAfterFetchMinutes);
        QJsonObject config;
        if (!interval.isNull())
            config.insert("config_update_interval", interval);
        m_endpoint.configResponses << configResponse(config);
        const QDateTime fetchedAt = m_now;
        std::optional<ConfigRefreshError> answer;
        bool done = false;
        startDetached(runRefresh(m_loader.get(), {}, &answer, &done));
        QTRY_VERIFY(done);
        QCOMPARE(m_loader->refreshMinutes(), minutes);
        QVERIFY(m_loader->refreshTimerActive());
        // The date is polled for, not read once, so the test does not depend on the preference
        // being written before the refresh ends.
        QTRY_VERIFY(pref("nextConfig").has_value());
        const auto next = parseTimeText(*pref("nextConfig"));
        QVERIFY(next.has_value());
        QCOMPARE(*next, fetchedAt.addSecs(nextAfterFetchMinutes * 60));
    }

    void scheduleUsesFetchTimeNotNow()
    {
        m_hosts.setChosenHost(QStringLiteral("https://api.example"), true);
        m_endpoint.configResponses << configResponse({{"config_update_interval", "10"}});
        const QDateTime fetchedAt = m_now;
        bool done = false;
        std::optional<ConfigRefreshError> answer;
        startDetached(runRefresh(m_loader.get(), {}, &answer, &done));
        QTRY_VERIFY(done);

        // A later re-application keeps the date of the fetch.
        m_now = m_now.addSecs(240);
        done = false;
        startDetached(runApply(m_loader.get(), configResponse({{"config_update_interval", "10"}}), QString(), &done));
        QTRY_VERIFY(done);
        // The fetch was at 12:00 and the re-application at 12:04, both with an interval of 10
        // minutes. The plan has to stay at 12:07; counted from the later time it would be 12:11.
        QTRY_COMPARE(*pref("nextConfig"), formatTimeText(fetchedAt.addSecs(7 * 60)));
    }

    void scheduleWithoutFetchCountsFromNow()
    {
        bool done = false;
        startDetached(runApply(m_loader.get(), configResponse({{"config_update_interval", "20"}}), QString(), &done));
        QTRY_VERIFY(done);
        // Nothing has been fetched in this test, so the plan counts from the current time: 12:00
        // plus 20 minutes less 3 gives 12:17.
        QTRY_COMPARE(*pref("nextConfig"), formatTimeText(m_now.addSecs(17 * 60)));
    }

    void timerTickRefreshes()
    {
        // With a check every 30 ms the ticks arrive within the test. The clock stands still and
        // the interval is 5 minutes, so waiting for the interval would never bring a fetch. Two
        // fetches are awaited to show that the timer goes on after the first.
        m_loader->setCheckPeriod(30ms);
        bool done = false;
        startDetached(runApply(m_loader.get(), configResponse({{"config_update_interval", "5"}}), QString(), &done));
        QTRY_VERIFY(done);
        QVERIFY(m_loader->refreshTimerActive());
        QTRY_VERIFY(m_endpoint.configLanguages.size() >= 2);
        m_loader->setCheckPeriod(0ms);
    }

    void telemetryTokenStartsAgentOnce()
    {
        // These are references into the recording consumer, so the checks after the second run see
        // its new state without fetching the lists again.
        const QStringList &tokens = m_consumers.telemetryTokens;
        const QVariantMap &events = m_consumers.telemetryEvents;
        // Both settings are JSON text. The agent gets the value of the macosToken field, "abc",
        // and not the whole record.
        test::insertConfigValue(m_config, "new_relic_token", "{\"macosToken\":\"abc\"}");
        test::insertConfigValue(m_config, "new_relic_log_events", "{\"api_error\":\"0\"}");
        bool done = false;
        auto run = [](ConfigLoader *loader, bool *flag) -> QCoro::Task<> {
            co_await loader->applyTelemetryConfig();
            *flag = true;
        };
        startDetached(run(m_loader.get(), &done));
        QTRY_VERIFY(done);
        QCOMPARE(tokens, QStringList{"abc"});
        QCOMPARE(events.value("api_error").toString(), QStringLiteral("0"));

        // The same token again starts nothing; a bad events map keeps the last one.
        test::insertConfigValue(m_config, "new_relic_log_events", "[]");
        done = false;
        startDetached(run(m_loader.get(), &done));
        QTRY_VERIFY(done);
        // Still one token after two runs with the same value, so a repeated application does not
        // start the agent a second time.
        QCOMPARE(tokens.size(), 1);
        QCOMPARE(events.value("api_error").toString(), QStringLiteral("0"));
    }

    void timeTextRoundTrips_data()
    {
        // An expected value of -1 marks text that must not parse; the test then stops after
        // checking that there is no result.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("msecs");
        QTest::newRow("iso ms") << "2026-03-01T12:00:00.250Z" << qint64(1772366400250);
        // 13:00 at an offset of one hour is 12:00 UTC, so this row has the same milliseconds as
        // the first.
        QTest::newRow("iso offset") << "2026-03-01T13:00:00.250+01:00" << qint64(1772366400250);
        QTest::newRow("epoch ms") << "1772366400250" << qint64(1772366400250);
        QTest::newRow("garbage") << "tomorrow" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }

    void timeTextRoundTrips()
    {
        QFETCH(QString, text);
        QFETCH(qint64, msecs);
        const auto parsed = parseTimeText(text);
        QCOMPARE(parsed.has_value(), msecs >= 0);
        if (!parsed)
            return;
        QCOMPARE(parsed->toMSecsSinceEpoch(), msecs);
        // Whichever form was read, ISO text with an offset or plain milliseconds, the written form
        // is UTC with three decimals and a Z.
        QCOMPARE(formatTimeText(*parsed), QStringLiteral("2026-03-01T12:00:00.250Z"));
    }
};

VX_TEST_MAIN(TestRemoteConfig)
#include "tst_remote_config.moc"
