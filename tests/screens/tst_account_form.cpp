/*
 * Checks the helpers and models behind the account form against an in-memory configuration, mostly
 * as data tables. A row puts its values into the shared config map, and the helper or model under
 * test is then called with that map, so a key that is left out and a key set to an empty string
 * are different cases. One test goes through a real QML engine to show that a list created by a
 * view reaches the same configuration. The guest failure rows use only the English texts and need
 * no configuration.
 */
#include "support/config_map.h"
#include "support/english_texts.h"
#include "support/test_main.h"

#include "app/qml_module.h"
#include "core/qml_instances.h"
#include "core/remote_config.h"
#include "platform/country_flags.h"
#include "screens/account/account_form.h"
#include "screens/home/guest_mode.h"

#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

using namespace vx;

// The account form kit's rules: mail domains, the phone field's countries, guest failure texts.
class TestAccountForm : public QObject
{
    Q_OBJECT

    test::EnglishTexts m_texts;
    // The configuration the helpers read, empty before each test.
    test::ConfigMap m_config;

private Q_SLOTS:
    // Qt Test runs this before each data row as well, so a whitelist or country list set by one
    // row cannot leak into the next.
    void init() { m_config.values.clear(); }

    void domainSuggestions_data()
    {
        QTest::addColumn<QVariant>("whitelist");  // invalid: not configured
        QTest::addColumn<QStringList>("domains");
        QTest::newRow("built-in") << QVariant() << QStringList{"@gmail.com", "@outlook.com", "@yahoo.com", "@icloud.com", "@qq.com"};
        // The "@(" and ")" around the list are dropped, the names lowercased and repeats removed
        // with the first place kept: Mail.Example and mail.example become one "@mail.example"
        // ahead of "@post.example".
        QTest::newRow("wrapped, mixed case, duplicates")
            << QVariant("@(Mail.Example|post.example|mail.example)") << QStringList{"@mail.example", "@post.example"};
        QTest::newRow("plain list") << QVariant("a.example|b.example") << QStringList{"@a.example", "@b.example"};
    }

    void domainSuggestions()
    {
        QFETCH(QVariant, whitelist);
        QFETCH(QStringList, domains);
        // An invalid variant leaves the key out, which is what brings up the built-in list;
        // inserting an empty string instead would test another case.
        if (whitelist.isValid())
            m_config.values.insert(QString::fromLatin1(kEmailWhitelistKey), whitelist.toString());
        QCOMPARE(emailDomainSuggestions(m_config), domains);
    }

    void matchDomains_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("no at sign") << "someone" << QStringList{};
        QTest::newRow("bare at sign offers all") << "me@" << QStringList{"@gmail.com", "@outlook.com", "@yahoo.com", "@icloud.com", "@qq.com"};
        QTest::newRow("prefix narrows, case-blind") << "me@G" << QStringList{"@gmail.com"};
        QTest::newRow("typed part of a domain") << "me@ya" << QStringList{"@yahoo.com"};
        QTest::newRow("complete domain offers nothing") << "me@qq.com" << QStringList{};
        // Everything after the first at sign is the typed domain, here "b@gm", and no domain
        // starts with that. Counting from the last at sign would wrongly offer "@gmail.com" for
        // "gm".
        QTest::newRow("first at sign counts") << "a@b@gm" << QStringList{};
    }

    void matchDomains()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, options);
        // The configuration is empty here, so the typed text is matched against the built-in
        // domains.
        QCOMPARE(matchEmailDomains(m_config, text), options);
    }

    void withDomainKeepsTheLocalPart()
    {
        AccountForm form(m_config);
        // The chosen domain replaces the text from the at sign on, so "@gm" is not doubled; a text
        // without an at sign simply gets the domain appended.
        QCOMPARE(form.withDomain(QStringLiteral("me@gm"), QStringLiteral("@gmail.com")), QStringLiteral("me@gmail.com"));
        QCOMPARE(form.withDomain(QStringLiteral("me"), QStringLiteral("@qq.com")), QStringLiteral("me@qq.com"));
        QCOMPARE(form.digitsOnly(QStringLiteral("12a3 4-5")), QStringLiteral("12345"));
    }

    void countryOrder_data()
    {
        QTest::addColumn<QVariant>("countries");
        QTest::addColumn<QVariant>("priority");
        QTest::addColumn<QStringList>("leading");
        QTest::addColumn<int>("count");
        QTest::newRow("default: China only") << QVariant() << QVariant() << QStringList{"CN"} << 1;
        // A configured list is uppercased and keeps its own order. JP is a priority country but
        // not in the list, so it neither leads nor gets added: the count stays 3.
        QTest::newRow("configured order leads") << QVariant("us|cn|gb") << QVariant("JP") << QStringList{"US", "CN", "GB"} << 3;
        // A key set to an empty string opens the full list, unlike a missing key, which gives
        // China alone. The count of -1 tells the test to check only for more than 150 entries, so
        // the exact size of the country table is not pinned.
        QTest::newRow("empty list: every country, priority first")
            << QVariant("") << QVariant() << QStringList{"CN", "HK", "TW", "JP", "US", "KR", "GB", "AU", "CA"} << -1;
    }

    void countryOrder()
    {
        QFETCH(QVariant, countries);
        QFETCH(QVariant, priority);
        QFETCH(QStringList, leading);
        QFETCH(int, count);
        if (countries.isValid())
            m_config.values.insert(QString::fromLatin1(kPhoneCountriesKey), countries.toString());
        if (priority.isValid())
            m_config.values.insert(QString::fromLatin1(kPhoneCountriesPriorityKey), priority.toString());
        PhoneCountryModel model(m_config);
        const QStringList codes = model.isoCodes();
        QCOMPARE(codes.mid(0, leading.size()), leading);
        if (count >= 0)
            QCOMPARE(codes.size(), count);
        else
            QVERIFY(codes.size() > 150);
    }

    void countrySearchAndNames()
    {
        // The empty string opens the full list; with the key missing only China would be there and
        // the search for Germany would find nothing.
        m_config.values.insert(QString::fromLatin1(kPhoneCountriesKey), QStringLiteral(""));
        PhoneCountryModel model(m_config);
        model.setSearch(QStringLiteral("germ"));
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex row = model.index(0);
        QCOMPARE(model.data(row, PhoneCountryModel::IsoCodeRole).toString(), QStringLiteral("DE"));
        QCOMPARE(model.data(row, PhoneCountryModel::DialCodeRole).toString(), QStringLiteral("+49"));
        // The same flag images as the node lists: a file that exists, none for an unknown code.
        const QUrl flag(model.data(row, PhoneCountryModel::FlagRole).toString());
        QCOMPARE(flag.toLocalFile(), CountryFlagFiles().fileFor(QStringLiteral("de")));
        QVERIFY(QFileInfo(flag.toLocalFile()).isFile());
        QCOMPARE(model.flagOf(QStringLiteral("XQ")), QString());
        // Several countries share +44, so more than one row must remain, and GB has to come first
        // among them.
        model.setSearch(QStringLiteral("+44"));
        QCOMPARE(model.isoCodes().size() > 1, true);
        QCOMPARE(model.data(model.index(0), PhoneCountryModel::IsoCodeRole).toString(), QStringLiteral("GB"));
        // The "+44" search is still active, so DE is not among the rows: nameOf must look the
        // country up by its code and not in the filtered list.
        model.setLanguage(QStringLiteral("zh_hans"));
        QCOMPARE(model.nameOf(QStringLiteral("DE")), QStringLiteral("德国"));
        // "iw" is the older language code for Hebrew, "he" the present one; both must give the
        // same country name.
        QCOMPARE(countryDisplayName(QStringLiteral("IL"), QStringLiteral("iw")), countryDisplayName(QStringLiteral("IL"), QStringLiteral("he")));
        // The country code is uppercased, and the number is reduced to its digits and put after
        // the dial code: "415 555-0100" with +1 becomes "+14155550100".
        const QVariantMap value = model.phoneValue(QStringLiteral("us"), QStringLiteral("415 555-0100"));
        QCOMPARE(value.value("phone").toString(), QStringLiteral("+14155550100"));
        QCOMPARE(value.value("isoCode").toString(), QStringLiteral("US"));
    }

    // A list a view makes reads the configuration of its engine's account form.
    void aViewsCountryListReadsTheRootsConfiguration()
    {
        m_config.values.insert(QString::fromLatin1(kPhoneCountriesKey), QStringLiteral("us|gb"));
        AccountForm form(m_config);
        QQmlEngine engine;
        // The module has to be registered and the form provided before the component is created,
        // since the QML text imports Velmorix and the list looks for its engine's AccountForm. The
        // form is declared before the engine and so outlives it.
        registerQmlModule(engine);
        provideQmlInstance(engine, "AccountForm", &form);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velmorix\nPhoneCountryModel { language: \"en\" }",
                          QUrl(QStringLiteral("qrc:/Velmorix/app/Probe.qml")));
        // Declared after the engine, so the created object is destroyed first, while its engine
        // still exists.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        const auto *model = qobject_cast<PhoneCountryModel *>(object.get());
        QVERIFY(model);
        QCOMPARE(model->isoCodes(), (QStringList{"US", "GB"}));
    }

    void startingValue_data()
    {
        QTest::addColumn<QVariant>("countries");
        QTest::addColumn<QVariant>("defaultIso");
        QTest::addColumn<QString>("routeIso");  // "": no route value
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("iso");
        QTest::newRow("route country selectable") << QVariant("CN|US") << QVariant() << "US" << "DE" << "US";
        // FR is not in the configured list, and neither is the system's DE, so the start falls to
        // CN, the first country of that list.
        QTest::newRow("route country not selectable") << QVariant("CN|US") << QVariant() << "FR" << "DE" << "CN";
        QTest::newRow("configured default") << QVariant() << QVariant("hk") << "" << "DE" << "HK";
        // ZR is the withdrawn code of Zaire and must be turned into CD, its successor, before it
        // is used.
        QTest::newRow("system country, old code") << QVariant() << QVariant() << "" << "ZR" << "CD";
    }

    void startingValue()
    {
        QFETCH(QVariant, countries);
        QFETCH(QVariant, defaultIso);
        QFETCH(QString, routeIso);
        QFETCH(QString, system);
        QFETCH(QString, iso);
        if (countries.isValid())
            m_config.values.insert(QString::fromLatin1(kPhoneCountriesKey), countries.toString());
        if (defaultIso.isValid())
            m_config.values.insert(QString::fromLatin1(kDefaultIsoCodeKey), defaultIso.toString());
        // Left empty when the row has no route country, so that the configured default or the
        // system country gets its turn.
        std::optional<PhoneNumberValue> route;
        if (!routeIso.isEmpty())
            route = PhoneNumberValue{QStringLiteral("+15550100"), QStringLiteral("+1"), routeIso};
        QCOMPARE(startingPhoneValue(m_config, route, system).isoCode, iso);
    }

    void guestFailure_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("key");  // "": the raw text unchanged
        QTest::addColumn<bool>("marksUsed");
        QTest::newRow("redis") << "not connect redis" << "guest_mode_off_msg" << false;
        QTest::newRow("pid") << "not found pid" << "guest_mode_off_msg" << false;
        QTest::newRow("record") << "record not found" << "guest_mode_off_msg" << false;
        QTest::newRow("client ip") << "invalid client ip" << "guest_mode_limit_reached" << false;
        QTest::newRow("request") << "invalid request" << "guest_mode_limit_reached" << false;
        // Of these reasons only this one also marks the guest use as spent; the two rows above
        // show the same message but leave it unmarked.
        QTest::newRow("over limit") << "over limit guest" << "guest_mode_limit_reached" << true;
        QTest::newRow("other reason shown as sent") << "something else" << "" << false;
        // The capital O alone makes this an unknown reason, so the text is shown as sent and
        // nothing is marked as used.
        QTest::newRow("comparison is exact") << "Over limit guest" << "" << false;
    }

    void guestFailure()
    {
        QFETCH(QString, raw);
        QFETCH(QString, key);
        QFETCH(bool, marksUsed);
        const GuestFailureText text = guestFailureText(m_texts, raw);
        QCOMPARE(text.message, key.isEmpty() ? raw : m_texts.translate(key));
        QCOMPARE(text.marksGuestUsed, marksUsed);
    }
};

VX_TEST_MAIN(TestAccountForm)
#include "tst_account_form.moc"
