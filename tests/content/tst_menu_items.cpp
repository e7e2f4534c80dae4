// Menu items as configured become display-ready: glyphs, title keys, contact links, colours,
// sizes and the exclusion rules.
#include "support/menu_fakes.h"
#include "support/test_main.h"

#include "content/menu_items.h"

#include <QColor>
#include <QJsonDocument>

using namespace vx;

namespace {

// Text that is not a JSON object gives an empty map and no error, so a mistyped row shows up only
// in the comparisons of the test that uses it.
QVariantMap itemOf(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).toVariant().toMap();
}

} // namespace

// Each test calls one function of the menu item code directly, with fakes for the texts and
// surroundings, so no menu model or screen is involved.
class TestMenuItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void icons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("alt");
        // The expected glyph is a plain int because a test column cannot say "no value" as the
        // std::optional from menuIcon does.
        QTest::addColumn<int>("glyph"); // 0: none
        QTest::addColumn<bool>("mirrored");
        // The same name gives another glyph when alt is set, as the next row shows.
        QTest::newRow("account") << "account" << false << 0xE043 << false;
        QTest::newRow("account, alt") << "account" << true << 0xE042 << false;
        QTest::newRow("menu, alt, mirrored") << "menu" << true << 0xE669 << true;
        QTest::newRow("share, alt, mirrored") << "share" << true << 0xE45C << true;
        QTest::newRow("dashed form") << "repair-network" << false << 0xE2F2 << false;
        // 57344 is 0xE000 in decimal, so this row and the next name the same glyph in two
        // notations.
        QTest::newRow("decimal code point") << "57344" << false << 0xE000 << false;
        QTest::newRow("hexadecimal code point") << "0xe000" << false << 0xE000 << false;
        QTest::newRow("case matters") << "Account" << false << 0 << false;
        QTest::newRow("unknown word") << "rocket" << false << 0 << false;
        QTest::newRow("empty") << "" << false << 0 << false;
    }
    void icons()
    {
        QFETCH(QString, name);
        QFETCH(bool, alt);
        QFETCH(int, glyph);
        QFETCH(bool, mirrored);
        const std::optional<MenuGlyph> got = menuIcon(name, alt);
        // Without a glyph there is nothing to dereference, so the test has to end here, before the
        // code point and the mirroring are read.
        if (glyph == 0) {
            QVERIFY(!got);
            return;
        }
        QVERIFY(got);
        QCOMPARE(got->codePoint, glyph);
        QCOMPARE(got->mirrored, mirrored);
    }

    void titleKeys_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("key");
        // A title key need not resemble its route: "store-vip" leads to "menu_plan". That is why a
        // table is needed and the key is not built from the word.
        QTest::newRow("plans") << "store-vip" << "menu_plan";
        QTest::newRow("history") << "share-history" << "menu_history";
        QTest::newRow("tours") << "tour-reset" << "tours_reset";
        // Only "repairNetwork" is in the title table.
        QTest::newRow("repair, other form") << "repair-network" << "repair-network";
        // A route the table does not hold is returned unchanged and serves as its own key.
        QTest::newRow("unknown") << "somewhere" << "somewhere";
    }
    void titleKeys()
    {
        QFETCH(QString, route);
        QFETCH(QString, key);
        test::KeyTexts texts;
        QCOMPARE(menuTitleKey(route, texts), key);
    }

    // The key for this route depends on whether a text exists for it. The three steps go from no
    // entry, to an empty entry, to a filled one, and only the last makes "refer_app_title" the
    // key; an empty text counts as none.
    void referTitleFallsBackWithoutItsText()
    {
        test::KeyTexts texts;
        QCOMPARE(menuTitleKey("refer", texts), QStringLiteral("computer_refer_mobile"));
        texts.texts.insert("refer_app_title", "");
        QCOMPARE(menuTitleKey("refer", texts), QStringLiteral("computer_refer_mobile"));
        texts.texts.insert("refer_app_title", "Get the app");
        QCOMPARE(menuTitleKey("refer", texts), QStringLiteral("refer_app_title"));
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QVariantMap>("expected"); // the keys compared; a null value: the key is absent
        // A default QVariant is null, which the test reads as "this key must not be in the item".
        const QVariant absent;
        // With only a route given, the icon and the title are both derived from it.
        QTest::newRow("route only") << R"({"route": "faq"})"
                                    << QVariantMap{{"route", "faq"}, {"icon", 0xF00CF}, {"title", "menu_faq"},
                                                   {"is_excluded", absent}, {"external", absent}};
        // A missing route is filled in as an empty string, while the icon, which has no route to
        // be derived from, stays absent.
        QTest::newRow("no route") << R"({"title": "x"})"
                                  << QVariantMap{{"route", ""}, {"icon", absent}, {"title", "x"}};
        QTest::newRow("unknown icon falls back to the route's") << R"({"route": "about", "icon": "rocket"})"
                                                                 << QVariantMap{{"icon", 0xE33C}};
        QTest::newRow("placeholders filled") << R"({"route": "x", "title": "Hi {{name}}"})"
                                             << QVariantMap{{"title", "Hi Ann"}};
        // The route is replaced by the configured address, but the title still comes from the word
        // "live-chat". The title therefore has to be found from the original route, not from the
        // address.
        QTest::newRow("contact link swapped") << R"({"route": "live-chat"})"
                                              << QVariantMap{{"route", "https://chat.example/"}, {"external", true},
                                                             {"title", "online_support"}};
        // Without a configured address the word stays as the route, and the item still counts as
        // external.
        QTest::newRow("contact link without its key") << R"({"route": "telegram"})"
                                                      << QVariantMap{{"route", "telegram"}, {"external", true}};
        // A key that is present but empty differs from a missing one: the empty value replaces the
        // route.
        QTest::newRow("contact link configured empty") << R"({"route": "website"})"
                                                       << QVariantMap{{"route", ""}, {"external", true}};
        QTest::newRow("colour in hexadecimal") << R"({"route": "x", "color": "0xFF112233"})"
                                               << QVariantMap{{"color", QColor::fromRgba(0xFF112233)}};
        // 4279312947 is 0xFF112233 in decimal, so both notations must give the same colour, with
        // the top byte as its opacity.
        QTest::newRow("colour in decimal") << R"({"route": "x", "color": "4279312947"})"
                                           << QVariantMap{{"color", QColor::fromRgba(0xFF112233)}};
        QTest::newRow("colour word dropped") << R"({"route": "x", "color": "red"})" << QVariantMap{{"color", absent}};
        // 0x1FFFFFFFF needs 33 bits. The value is dropped and not cut down, which would have
        // turned it into opaque white.
        QTest::newRow("colour past 32 bits dropped") << R"({"route": "x", "color": "0x1FFFFFFFF"})"
                                                     << QVariantMap{{"color", absent}};
        QTest::newRow("font size") << R"({"route": "x", "font_size": "18.5"})" << QVariantMap{{"font_size", 18.5}};
        QTest::newRow("font size not a number") << R"({"route": "x", "font_size": "big"})"
                                                << QVariantMap{{"font_size", absent}};
        // Exclusion is a result, not a setting: a flag in the configuration is removed before the
        // rules are applied.
        QTest::newRow("configured exclusion ignored") << R"({"route": "faq", "is_excluded": true})"
                                                      << QVariantMap{{"is_excluded", absent}};
        // An empty title is a choice and excludes the item. It is not filled from the route as a
        // missing title is in the first row.
        QTest::newRow("empty title excluded") << R"({"route": "faq", "title": ""})"
                                              << QVariantMap{{"is_excluded", true}};
        QTest::newRow("the menu never lists itself") << R"({"route": "menu"})" << QVariantMap{{"is_excluded", true}};
        // A single word is turned into a list of one, so later code can rely on a list. The word
        // matches, because the test adds "guest" to the matching words.
        QTest::newRow("exclude, one word") << R"({"route": "faq", "exclude": "guest"})"
                                           << QVariantMap{{"exclude", QVariantList{"guest"}}, {"is_excluded", true}};
        QTest::newRow("exclude, no match") << R"({"route": "faq", "exclude": ["vip"]})"
                                           << QVariantMap{{"is_excluded", absent}};
        // Include works the other way round from exclude: here it is the lack of a match that
        // excludes the item.
        QTest::newRow("include, no match") << R"({"route": "faq", "include": "vip"})"
                                           << QVariantMap{{"include", QVariantList{"vip"}}, {"is_excluded", true}};
        QTest::newRow("include, platform word") << R"({"route": "faq", "include": ["macos"]})"
                                                << QVariantMap{{"is_excluded", absent}};
        QTest::newRow("version out of range") << R"({"route": "faq", "max_version": "1.0.0", "min_version": ""})"
                                              << QVariantMap{{"is_excluded", true}, {"max_version", "1.0.0"}};
    }
    void normalize()
    {
        QFETCH(QString, json);
        QFETCH(QVariantMap, expected);
        test::FakeMenuSurroundings around;
        around.placeholders.insert("name", "Ann");
        around.config.insert("live_chat_link", "https://chat.example/");
        // This key is present and empty, while the one for telegram is not set at all, so the rows
        // can tell the two cases apart.
        around.config.insert("contact_website", "");
        around.matchingWords.insert("guest");
        // This marks the range with a maximum of 1.0.0 and an empty minimum as not containing the
        // running version, which is the pair the last row gives.
        around.versionsOut.insert("1.0.0|");
        // The bytes from toUtf8 are a temporary that lives until the end of this statement, long
        // enough for itemOf to parse them.
        QVariantMap item = itemOf(json.toUtf8().constData());
        normalizeMenuItem(item, around);
        // Only the keys a row names are compared, so an item may carry further keys without
        // failing.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // An empty string is not null, so a row that expects "" as its route goes to the
            // comparison below and not to the check for absence.
            if (it->isNull())
                QVERIFY2(!item.contains(it.key()), qPrintable(it.key()));
            else
                QCOMPARE(item.value(it.key()), it.value());
        }
    }

    void defaultSections_data()
    {
        QTest::addColumn<bool>("review");
        QTest::addColumn<QStringList>("second");
        QTest::newRow("normal") << false << QStringList{"store", "redeem"};
        QTest::newRow("under review") << true << QStringList{"store"};
    }
    void defaultSections()
    {
        QFETCH(bool, review);
        QFETCH(QStringList, second);
        // Review mode changes the second section alone: "redeem" is left out, and there are still
        // four sections.
        const QList<QStringList> sections = defaultSideSectionRoutes(review);
        QCOMPARE(sections.size(), 4);
        QCOMPARE(sections.at(0), QStringList{"account"});
        QCOMPARE(sections.at(1), second);
        // The parentheses keep the commas inside the braces from being read as separators between
        // the macro's arguments.
        QCOMPARE(sections.at(3), (QStringList{"contact", "topSites", "setting", "about"}));
    }
};

VX_TEST_MAIN(TestMenuItems)
#include "tst_menu_items.moc"
