// The settings, languages and country pages' states without a window: the routing switch against
// the tunnel controller over the simulated tunnel, the routing popup's counter, the language
// choice and the country choice.
#include "support/english_texts.h"
#include "support/config_map.h"
#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "core/async.h"
#include "core/logging.h"
#include "platform/country_flags.h"
#include "screens/settings/country_page_state.h"
#include "screens/settings/languages_page_state.h"
#include "screens/settings/settings_page_state.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_ports.h"
#include "ui/route_table.h"

#include <QFile>
#include <QSignalSpy>

using namespace vx;
using vx::test::TunnelRig;

namespace {

// Keeps the popup count in memory. Writes are counted apart from the value, so a test can tell
// "not saved yet" from "saved with the same number".
class FakeCounter final : public PopupCounter
{
public:
    int shown = 0;
    int limit = 3;
    int saves = 0;
    int shownCount() const override { return shown; }
    void saveShownCount(int count) override
    {
        shown = count;
        ++saves;
    }
    int displayLimit() const override { return limit; }
};

// Records what the pages show; the routing popup stays open until the test closes it.
class FakePrompts final : public SettingsPrompts
{
public:
    // One popup as the page asked for it: the callback for its tick box, the latch that ends the
    // page's wait, and whether the box was ticked at the start.
    struct OpenPopup
    {
        std::function<void(bool)> onNotShowAgain;
        std::shared_ptr<Latch> closed = std::make_shared<Latch>();
        bool startedTicked = false;
    };
    QList<OpenPopup> routingPopups;
    int countryExplanations = 0;
    QStringList snackBars;
    QStringList dispatched;
    QStringList tours;

    // Runs up to its wait within the call, so the popup is in the list as soon as the page has
    // asked for it. After that the page is held until close() opens the latch.
    QCoro::Task<> explainRoutingMode(bool notShowAgain, std::function<void(bool)> onNotShowAgain) override
    {
        OpenPopup popup{std::move(onNotShowAgain), std::make_shared<Latch>(), notShowAgain};
        // The coroutine keeps a share of the latch of its own, because the list entry may move
        // when another popup is added and is gone once init() clears the list.
        std::shared_ptr<Latch> closed = popup.closed;
        routingPopups << popup;
        co_await closed->wait();
    }
    void explainCountryWhileConnected() override { ++countryExplanations; }
    void showSnackBar(const QString &text) override { snackBars << text; }
    void dispatchAction(const QString &name) override { dispatched << name; }
    void showPageTour(const QString &page) override { tours << page; }

    // Ends the popup at that index of the list, which also keeps closed ones. Without a tick value
    // the box counts as untouched. The tick is reported before the latch opens, since opening it
    // lets the page go on and count.
    void close(int index, std::optional<bool> tick = std::nullopt)
    {
        if (tick)
            routingPopups[index].onNotShowAgain(*tick);
        routingPopups[index].closed->open();
    }
};

class FakeEvents final : public SettingsEvents
{
public:
    QList<QPair<QString, QVariantMap>> events;
    void logEvent(const QString &name, const QVariantMap &parameters = {}) override { events.append({name, parameters}); }
};

// Switches a real LocaleModel, so the pages' texts change with it, and stands in only for the work
// around the switch. The model is borrowed and must outlive this object.
class FakeLanguage final : public QObject, public LanguageChoice
{
    Q_OBJECT
public:
    explicit FakeLanguage(LocaleModel &locale) : m_locale(locale) {}
    QStringList reloads;
    QString language() const override { return m_locale.language(); }
    void changeLanguage(const QString &code, std::function<void(const QString &)> onSwitched) override
    {
        // The language in use and unsupported codes end here, before the callback and the reload.
        // With English set, "en" and "fr" both leave reloads empty.
        if (code == m_locale.language() || !LocaleModel::isSupportedLanguage(code))
            return;
        m_locale.setLanguage(code);
        // Called when the model already has the new language, so a message built in the callback
        // comes out in that language.
        onSwitched(code);
        m_locale.notifyListeners();
        reloads << code;
    }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        // Connected to the model and not to this object, so a language change made directly on the
        // model reaches the page too. The connection ends with its context.
        return QObject::connect(&m_locale, &LocaleModel::changed, context, std::move(listener));
    }

private:
    LocaleModel &m_locale;
};

// Holds the country choice in plain fields. Tests set up a case by writing the fields, which emits
// nothing; the setters emit changed() only when the value differs.
class FakeCountry final : public QObject, public CountryChoiceControl
{
    Q_OBJECT
public:
    QString code;
    bool automatic = true;
    bool tunnel = false;
    int detections = 0;
    int picks = 0;
    QString country() const override { return code; }
    bool isAutoCountry() const override { return automatic; }
    void setAutoCountry(bool value) override
    {
        if (value == automatic)
            return;
        automatic = value;
        Q_EMIT changed();
    }
    // Only counted. The country code stays as it was, so a test can check that a detection was
    // asked for without a new country coming into play.
    void detectCountry() override { ++detections; }
    void setCountry(const QString &value) override
    {
        ++picks;
        // Picking the country already in use is no change and stays silent, which
        // pickingACountry() relies on.
        if (value == code)
            return;
        code = value;
        Q_EMIT changed();
    }
    bool tunnelOn() const override { return tunnel; }
    QList<QMetaObject::Connection> onChanged(QObject *context, std::function<void()> listener) override
    {
        return {QObject::connect(this, &FakeCountry::changed, context, std::move(listener))};
    }

Q_SIGNALS:
    void changed();
};

// Knows three countries, with Chinese names for simplified Chinese and English names for any other
// language. An unknown code such as "XX" gives an empty name, which the settings page has to
// replace by a text of its own.
class FakeNames final : public CountryNameSource
{
public:
    QString nameOf(const QString &code, const QString &lang) const override
    {
        for (const auto &[c, name] : countries(lang))
            if (c == code)
                return name;
        return {};
    }
    QList<QPair<QString, QString>> countries(const QString &lang) const override
    {
        if (lang == QLatin1String(kLangSimplifiedChinese))
            return {{"DE", "德国"}, {"JP", "日本"}, {"US", "美国"}};
        return {{"DE", "Germany"}, {"JP", "Japan"}, {"US", "United States"}};
    }
};

// Adds the simplified Chinese table of the source tree.
bool loadChineseTexts(LocaleModel &model)
{
    // The path is joined at compile time and points into the source tree, so the test needs that
    // tree at run time. A file that cannot be opened gives false, which the callers verify.
    QFile zh(QStringLiteral(VX_SOURCE_DIR "/lib/l10n/zh_hans.json"));
    if (!zh.open(QIODevice::ReadOnly))
        return false;
    model.mergeAssetTranslations(QString::fromLatin1(kLangSimplifiedChinese), zh.readAll());
    return true;
}

} // namespace

// Holds the fakes and texts shared by the tests. The tunnel is not shared: tests that need one
// build it locally, mostly through SettingsRig, so no routing mode or recorded call carries over
// to the next test.
class TestSettingsPages : public QObject
{
    Q_OBJECT

private:
    // The loggers are given this directory, so it is kept for the whole run and removed together
    // with the test object.
    std::unique_ptr<QTemporaryDir> m_logs;
    vx::test::EnglishTexts m_texts;
    FakeCounter m_counter;
    FakePrompts m_prompts;
    FakeEvents m_events;
    FakeCountry m_country;
    FakeNames m_names;
    CountryFlagFiles m_flags;

    // A simulated tunnel of its own, its routing switch and the language choice, for one test.
    struct SettingsRig
    {
        // Members are initialised in the order of their declaration, not of this list: first the
        // reset, then the rig, then the routing switch that refers to the rig's controller.
        explicit SettingsRig(LocaleModel &texts) : reset(resetFirst()), routing(*rig.ctl), language(texts) {}
        static bool resetFirst()
        {
            vx::test::resetTunnelServices();
            return true;
        }
        // Exists only to run resetFirst() before the rig is built. Moved below rig, it would reset
        // the tunnel services under a controller already made.
        bool reset;
        TunnelRig rig;
        VpnRoutingMode routing;
        FakeLanguage language;
    };

    // The page belongs to the owner and refers to parts of the world through its ports. Tests
    // therefore declare the owner after the world, so that the page is destroyed first.
    SettingsPageState *makeSettings(SettingsRig &world, QObject *owner)
    {
        auto *page = new SettingsPageState(SettingsPageState::Ports{world.routing, world.language, m_country, m_names, m_counter,
                                                                    m_prompts, m_events, m_texts},
                                           owner);
        page->start();
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_logs = std::make_unique<QTemporaryDir>();
        createLoggers(m_logs->path());
        // Loaded once into the shared model; init() sets the language back but leaves the tables
        // in place.
        QVERIFY(loadChineseTexts(m_texts));
    }

    void init()
    {
        m_counter = FakeCounter();
        m_prompts.routingPopups.clear();
        m_prompts.snackBars.clear();
        m_prompts.dispatched.clear();
        m_prompts.tours.clear();
        m_prompts.countryExplanations = 0;
        m_events.events.clear();
        // FakeCountry is a QObject and cannot be replaced by assignment like the counter, so its
        // fields are reset one by one. A field added to it needs a line here.
        m_country.code.clear();
        m_country.automatic = true;
        m_country.tunnel = false;
        m_country.detections = 0;
        m_country.picks = 0;
        // The model is shared, so a test that switched to Chinese would otherwise change the texts
        // and the language the next one starts with.
        m_texts.setLanguage(QString::fromLatin1(kLangEnglish));
    }

    // The row shows the new mode at once; the tunnel gets it, and the event follows the push.
    void routingSwitchReachesTheTunnel()
    {
        SettingsRig world(m_texts);
        TunnelRig &rig = world.rig;
        QObject owner;
        SettingsPageState *page = makeSettings(world, &owner);
        QVERIFY(page->globalMode());
        QSignalSpy changed(page, &SettingsPageState::changed);

        page->setRoutingMode(false);
        // Page and controller must have the new mode when the call returns. The command to the
        // tunnel goes out asynchronously, so the recorded call and the event are polled for.
        QVERIFY(!page->globalMode());
        QVERIFY(!rig.ctl->globalMode());
        QVERIFY(changed.count() > 0);
        QTRY_VERIFY(rig.rec->callLines().contains(QStringLiteral("set_force_routing {state=off}")));
        QTRY_COMPARE(m_events.events.size(), 1);
        QCOMPARE(m_events.events[0].first, QStringLiteral("global_mode_change"));
        QCOMPARE(m_events.events[0].second.value(QStringLiteral("value")), QVariant(false));

        // The next connect, which pushes the saved mode before switching on, hands the tunnel the
        // split mode.
        rig.rec->clear();
        // The recording was emptied just before, so the "state=off" found below must come from
        // this push or connect and not from the switch tested above. waitFor runs the event loop
        // until the task is done.
        QCoro::waitFor(rig.ctl->pushRoutingMode());
        QCoro::waitFor(rig.ctl->connectTunnel());
        QVERIFY(rig.rec->methods().contains(QStringLiteral("on")));
        QVERIFY(rig.rec->callLines().contains(QStringLiteral("set_force_routing {state=off}")));
        // Rules out that the mode was first sent as global and then corrected.
        QVERIFY(!rig.rec->callLines().contains(QStringLiteral("set_force_routing {state=on}")));
    }

    void routingPopupCounts_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("stored");
        // A variant because the box has three cases: left alone, ticked, and ticked then cleared.
        // It becomes an optional bool for close().
        QTest::addColumn<QVariant>("tick");  // invalid: the box is left alone
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("countAfter");
        QTest::newRow("first flip") << 3 << 0 << QVariant() << true << 1;
        // The comparison is strict: 2 is below 3, so the popup shows and the count becomes 3. In
        // the next row 3 is not below 3 and nothing shows.
        QTest::newRow("last one under the limit") << 3 << 2 << QVariant() << true << 3;
        QTest::newRow("limit reached") << 3 << 3 << QVariant() << false << 3;
        // A tick saves the limit itself, 3, and not 0 + 1, which keeps later popups away.
        QTest::newRow("ticked: counter to the limit") << 3 << 0 << QVariant(true) << true << 3;
        // A cleared box counts like one left alone: 1 becomes 2.
        QTest::newRow("ticked and cleared") << 3 << 1 << QVariant(false) << true << 2;
        // The count is compared with the limit in force now. A user who had reached 3 sees the
        // popup again under a limit of 5, and the count goes on to 4.
        QTest::newRow("limit raised above the counter") << 5 << 3 << QVariant() << true << 4;
        QTest::newRow("limit 0: never") << 0 << 0 << QVariant() << false << 0;
    }
    void routingPopupCounts()
    {
        QFETCH(int, limit);
        QFETCH(int, stored);
        QFETCH(QVariant, tick);
        QFETCH(bool, shown);
        QFETCH(int, countAfter);
        SettingsRig world(m_texts);
        TunnelRig &rig = world.rig;
        m_counter.limit = limit;
        m_counter.shown = stored;
        QObject owner;
        SettingsPageState *page = makeSettings(world, &owner);
        QCOMPARE(page->routeModePopupCount(), stored);

        page->setRoutingMode(false);
        // Checked without waiting, because the popup is asked for within setRoutingMode().
        QCOMPARE(m_prompts.routingPopups.size(), shown ? 1 : 0);
        if (shown) {
            QVERIFY(!m_prompts.routingPopups[0].startedTicked);
            // Nothing is counted while it is open.
            QCOMPARE(m_counter.saves, 0);
            m_prompts.close(0, tick.isValid() ? std::optional<bool>(tick.toBool()) : std::nullopt);
            QTRY_COMPARE(m_counter.saves, 1);
        }
        QCOMPARE(m_counter.shown, countAfter);
        // The page's own number and the stored one must agree after the save, and also in rows
        // where nothing was shown or saved.
        QCOMPARE(page->routeModePopupCount(), countAfter);
        // The switch has also started a push to the tunnel. The rig is a local here, so the test
        // lets it settle before it is destroyed.
        QTRY_VERIFY(rig.settle());
    }

    // Ticking the box in one popup keeps it ticked for the next while the page lives; a new
    // visit starts unticked.
    void theBoxLastsForTheVisit()
    {
        SettingsRig world(m_texts);
        TunnelRig &rig = world.rig;
        // High enough to tell the outcomes apart: two plain closings would give 2, a tick gives
        // 10.
        m_counter.limit = 10;
        {
            QObject owner;
            SettingsPageState *page = makeSettings(world, &owner);
            page->setRoutingMode(false);
            // A second flip while the first popup is open shows a second one.
            page->setRoutingMode(true);
            QCOMPARE(m_prompts.routingPopups.size(), 2);
            m_prompts.close(0, false);
            m_prompts.routingPopups[1].onNotShowAgain(true);
            m_prompts.close(1);
            // Both popups are counted, one save each. The box is ticked by the end, so the count
            // stands at the limit.
            QTRY_COMPARE(m_counter.saves, 2);
            QCOMPARE(m_counter.shown, 10);
        }
        // Back under the limit, or the new page would show no popup at all. The old page has gone
        // with its owner.
        m_counter.shown = 0;
        QObject owner;
        SettingsPageState *page = makeSettings(world, &owner);
        page->setRoutingMode(false);
        // The list still holds the two popups of the first visit, so the new one is number three,
        // at index 2.
        QCOMPARE(m_prompts.routingPopups.size(), 3);
        QVERIFY(!m_prompts.routingPopups[2].startedTicked);
        m_prompts.close(2);
        QTRY_COMPARE(m_counter.saves, 3);
        // A plain 0 + 1: the tick of the first visit would have saved 10 again.
        QCOMPARE(m_counter.shown, 1);
        QTRY_VERIFY(rig.settle());
    }

    // A popup closed after its page has gone is still counted.
    void aPopupOutlivingThePageIsCounted()
    {
        SettingsRig world(m_texts);
        TunnelRig &rig = world.rig;
        {
            QObject owner;
            SettingsPageState *page = makeSettings(world, &owner);
            page->setRoutingMode(false);
            // The page is disposed and then deleted with its owner while its popup is still open.
            page->dispose();
        }
        QCOMPARE(m_prompts.routingPopups.size(), 1);
        // Both the tick and the closing now arrive without a page. They must still be handled from
        // what the pending wait keeps itself, and the tick takes the count to the limit of 3.
        m_prompts.close(0, true);
        QTRY_COMPARE(m_counter.saves, 1);
        QCOMPARE(m_counter.shown, 3);
        QTRY_VERIFY(rig.settle());
    }

    void rowsLeadToTheirPages()
    {
        SettingsRig world(m_texts);
        QObject owner;
        SettingsPageState *page = makeSettings(world, &owner);
        page->openLanguages();
        page->openCountry();
        page->openDevices();
        // Expected names come from the route table, so a renamed route does not break the test.
        // The devices row leads to the Unbind route.
        QCOMPARE(m_prompts.dispatched, QStringList({routeName(RouteId::Languages), routeName(RouteId::Country),
                                                    routeName(RouteId::Unbind)}));
    }

    // The page asks for its guided tour when it starts, and not again while it stays: neither a
    // second start nor a change of language, country or mode asks anew.
    void asksForItsTourOnceWhenShown()
    {
        SettingsRig world(m_texts);
        QObject owner;
        // Built by hand, because makeSettings() also starts the page and the test first has to
        // show that construction alone asks for no tour.
        auto *page = new SettingsPageState(SettingsPageState::Ports{world.routing, world.language, m_country, m_names,
                                                                    m_counter, m_prompts, m_events, m_texts},
                                           &owner);
        QVERIFY(m_prompts.tours.isEmpty());
        page->start();
        QCOMPARE(m_prompts.tours, QStringList{"setting"});
        page->start();
        // Three real changes, each differing from what init() set, so each one gives its signal.
        // Setting the same values again would prove nothing.
        world.language.changeLanguage(QString::fromLatin1(kLangSimplifiedChinese), [](const QString &) {});
        m_country.setCountry(QStringLiteral("DE"));
        m_country.setAutoCountry(false);
        QCOMPARE(m_prompts.tours, QStringList{"setting"});
        page->dispose();
        QCOMPARE(m_prompts.tours, QStringList{"setting"});
    }

    void rowTextsFollowLanguageAndCountry_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("languageName");
        QTest::addColumn<QString>("countryName");
        // An empty code and the unknown "XX" of the next row must both show the fallback text and
        // not an empty row.
        QTest::newRow("english, none") << "en" << "" << "English" << "Not available";
        QTest::newRow("english, unknown code") << "en" << "XX" << "English" << "Not available";
        QTest::newRow("english, japan") << "en" << "JP" << "English" << "Japan";
        QTest::newRow("chinese, japan") << "zh_hans" << "JP" << "简体中文" << "日本";
    }
    void rowTextsFollowLanguageAndCountry()
    {
        QFETCH(QString, lang);
        QFETCH(QString, country);
        QFETCH(QString, languageName);
        QFETCH(QString, countryName);
        // Same order as in SettingsRig: the services are reset before the rig is built. This test
        // does without SettingsRig because it uses a language model of its own.
        vx::test::resetTunnelServices();
        TunnelRig rig;
        VpnRoutingMode routing(*rig.ctl);
        LocaleModel locale{QLocale(QLocale::English), std::make_shared<test::ConfigMap>()};
        QVERIFY(vx::test::loadEnglishTexts(locale));
        QVERIFY(loadChineseTexts(locale));
        FakeLanguage language(locale);
        m_country.code = country;
        QObject owner;
        auto *page = new SettingsPageState(
            SettingsPageState::Ports{routing, language, m_country, m_names, m_counter, m_prompts, m_events, locale},
            &owner);
        page->start();
        QSignalSpy changed(page, &SettingsPageState::changed);
        language.changeLanguage(lang, [](const QString &) {});
        // Asking for English while it is already set is ignored by the fake, so no signal may
        // come. Chinese must give at least one.
        QCOMPARE(changed.isEmpty(), lang == QLatin1String(kLangEnglish));
        QCOMPARE(page->languageName(), languageName);
        QCOMPARE(page->countryName(), countryName);
    }

    void languagesAreNamedInThemselves()
    {
        FakeLanguage language(m_texts);
        LanguagesPageState page(language, m_prompts, m_events, m_texts);
        page.start();
        const QVariantList list = page.languages();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].toMap().value("code").toString(), QStringLiteral("en"));
        QCOMPARE(list[0].toMap().value("current").toBool(), true);
        QCOMPARE(list[1].toMap().value("code").toString(), QStringLiteral("zh_hans"));
        QCOMPARE(list[1].toMap().value("current").toBool(), false);
        QCOMPARE(list[0].toMap().value("name").toString(), QStringLiteral("English"));
        // English is the current language here, yet the Chinese entry carries its Chinese name:
        // names do not follow the language of the page.
        QCOMPARE(list[1].toMap().value("name").toString(), QStringLiteral("简体中文"));
    }

    void switchingLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("switches");
        QTest::newRow("the other one") << "zh_hans" << true;
        QTest::newRow("the current one") << "en" << false;
        QTest::newRow("unsupported") << "fr" << false;
    }
    void switchingLanguage()
    {
        QFETCH(QString, code);
        QFETCH(bool, switches);
        FakeLanguage language(m_texts);
        LanguagesPageState page(language, m_prompts, m_events, m_texts);
        page.start();
        QSignalSpy changed(&page, &LanguagesPageState::changed);
        page.switchLanguage(code);
        QCOMPARE(m_texts.language(), switches ? code : QStringLiteral("en"));
        // One reload and one message for a real switch, none for the current or an unsupported
        // language.
        QCOMPARE(language.reloads.size(), switches ? 1 : 0);
        QCOMPARE(m_prompts.snackBars.size(), switches ? 1 : 0);
        QCOMPARE(changed.isEmpty(), !switches);
        // The event is logged whatever was tapped.
        QCOMPARE(m_events.events.size(), 1);
        QCOMPARE(m_events.events[0].first, QStringLiteral("lang_code_switch"));
        QCOMPARE(m_events.events[0].second.value("type").toString(), code);
        if (switches) {
            // The message is in the new language and names it.
            QVERIFY2(m_prompts.snackBars[0].contains(QStringLiteral("简体中文")), qPrintable(m_prompts.snackBars[0]));
            QVERIFY(page.languages()[1].toMap().value("current").toBool());
        }
    }

    void automaticCountry_data()
    {
        QTest::addColumn<bool>("startAutomatic");
        QTest::addColumn<bool>("tunnelOn");
        QTest::addColumn<bool>("turnOn");
        QTest::addColumn<bool>("automaticAfter");
        QTest::addColumn<int>("detections");
        QTest::addColumn<int>("explanations");
        QTest::newRow("on, tunnel off: detects") << false << false << true << true << 1 << 0;
        // Turning the automatic choice on is refused while the tunnel is on: the user gets the
        // explanation and no detection is started.
        QTest::newRow("on, tunnel on: refused") << false << true << true << false << 0 << 1;
        // The tunnel blocks one direction only; switching to a manual choice goes through without
        // an explanation.
        QTest::newRow("off, tunnel on: allowed") << true << true << false << false << 0 << 0;
        QTest::newRow("off, tunnel off") << true << false << false << false << 0 << 0;
    }
    void automaticCountry()
    {
        QFETCH(bool, startAutomatic);
        QFETCH(bool, tunnelOn);
        QFETCH(bool, turnOn);
        QFETCH(bool, automaticAfter);
        QFETCH(int, detections);
        QFETCH(int, explanations);
        m_country.automatic = startAutomatic;
        m_country.tunnel = tunnelOn;
        m_country.code = QStringLiteral("DE");
        CountryPageState page(m_country, m_names, m_flags, m_prompts, m_texts);
        page.start();
        QSignalSpy changed(&page, &CountryPageState::changed);
        page.setAutomatic(turnOn);
        QCOMPARE(page.autoCountry(), automaticAfter);
        QCOMPARE(m_country.detections, detections);
        QCOMPARE(m_prompts.countryExplanations, explanations);
        // A refused switch is told to the view, which shows it off again.
        QVERIFY(!changed.isEmpty());
        // The fake's detection changes no code, so a different country here would mean that the
        // switch itself had altered it.
        QCOMPARE(page.country(), QStringLiteral("DE"));
    }

    void pickingACountry_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("countryAfter");
        QTest::addColumn<QString>("nameAfter");
        // The page turns "jp" into "JP" before passing it on, since the fake stores codes as they
        // come and its names are looked up by exact code.
        QTest::newRow("manual") << false << "jp" << "JP" << "Japan";
        QTest::newRow("the one in use") << false << "DE" << "DE" << "Germany";
        // While the country is chosen automatically a pick is ignored and "DE" stays.
        QTest::newRow("automatic: no picker") << true << "JP" << "DE" << "Germany";
    }
    void pickingACountry()
    {
        QFETCH(bool, automatic);
        QFETCH(QString, picked);
        QFETCH(QString, countryAfter);
        QFETCH(QString, nameAfter);
        m_country.automatic = automatic;
        m_country.code = QStringLiteral("DE");
        CountryPageState page(m_country, m_names, m_flags, m_prompts, m_texts);
        page.start();
        QSignalSpy changed(&page, &CountryPageState::changed);
        page.pickCountry(picked);
        QCOMPARE(page.country(), countryAfter);
        QCOMPARE(page.countryName(), nameAfter);
        // Two rows end at "DE", one by picking it again and one by a refused pick. Neither may
        // announce a change.
        QCOMPARE(changed.isEmpty(), countryAfter == QLatin1String("DE"));
    }

    void searchingTheList_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("everything") << "" << QStringList{"DE", "JP", "US"};
        // Blanks at the ends and upper or lower case do not matter: "  jAp " finds Japan by its
        // name.
        QTest::newRow("part of a name, any case") << "  jAp " << QStringList{"JP"};
        // None of the three names contains "us", so this hit can only come from the code.
        QTest::newRow("a code") << "us" << QStringList{"US"};
        QTest::newRow("nothing") << "zz" << QStringList{};
    }
    void searchingTheList()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, codes);
        CountryPageState page(m_country, m_names, m_flags, m_prompts, m_texts);
        page.start();
        page.setSearch(search);
        QStringList found;
        for (const QVariant &row : page.countries()) {
            found << row.toMap().value("code").toString();
            QVERIFY(!row.toMap().value("name").toString().isEmpty());
        }
        // Compared as a list, so the order has to be that of the name source as well.
        QCOMPARE(found, codes);
    }

    // Nothing of a disposed page acts.
    void aDisposedPageDoesNothing()
    {
        SettingsRig world(m_texts);
        TunnelRig &rig = world.rig;
        QObject owner;
        SettingsPageState *settings = makeSettings(world, &owner);
        settings->dispose();
        // A real change for a living page: the mode is global, so it would flip the controller and
        // show the popup, the count being under the limit.
        settings->setRoutingMode(false);
        QVERIFY(rig.ctl->globalMode());
        QVERIFY(m_prompts.routingPopups.isEmpty());
        LanguagesPageState languages(world.language, m_prompts, m_events, m_texts);
        languages.start();
        languages.dispose();
        // Chinese is supported and not in use, so a living page would switch to it and log the
        // event. Neither may happen after dispose().
        languages.switchLanguage(QStringLiteral("zh_hans"));
        QCOMPARE(m_texts.language(), QStringLiteral("en"));
        QVERIFY(m_events.events.isEmpty());
    }
};

// The test class and two of the fakes have Q_OBJECT in this source file, so the .moc include after
// this line has to stay.
VX_TEST_MAIN(TestSettingsPages)
#include "tst_settings_pages.moc"
