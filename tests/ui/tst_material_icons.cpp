/*
 * Checks that each icon code point listed here maps to the expected glyph of the system's Material
 * Icons font. Two data tables feed one shared check, verifyGlyph, which first compares the mapping
 * with the table and then, when the font is installed, asks the font file itself whether it can
 * draw that glyph. The first table goes through the named icon constants and the second through
 * literal code points. A last test covers a code point that has no mapping.
 */
#include "support/test_main.h"

#include "ui/material_icons.h"

#include <QFontDatabase>
#include <QRawFont>

using namespace vx;

// verifyGlyph stands outside the slots section because Qt Test runs every private slot as a test
// of its own, and this check has no meaning without a data row.
class TestMaterialIcons : public QObject
{
    Q_OBJECT

    static void verifyGlyph()
    {
        // The names and types fetched here must match the columns that both _data methods declare,
        // so a renamed or retyped column has to change in all three places.
        QFETCH(int, codePoint);
        QFETCH(uint, glyph);
        // Asked separately because materialGlyph also returns a glyph for an unknown code point,
        // so a usable result alone does not prove that a mapping exists.
        QVERIFY(hasMaterialGlyph(codePoint));
        // value(0) gives 0 for an empty string, so a missing glyph fails the comparison instead of
        // reading out of range.
        QCOMPARE(materialGlyph(codePoint).toUcs4().value(0), glyph);
        // The skip comes after the mapping checks, so those still run on a machine without the
        // font; only the check against the font file is left out.
        if (materialIconFontFamily().isEmpty())
            QSKIP("the Material Icons font package is not installed");
        // Loading the file directly asks this font alone. A lookup by family name could substitute
        // another font that happens to have the character.
        QRawFont font(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"), 24);
        QVERIFY(font.isValid());
        // This catches an expected glyph that the installed font lacks. It cannot tell whether the
        // glyph is the right picture, which rests on the table's values.
        QVERIFY(font.supportsCharacter(char32_t(glyph)));
    }

private Q_SLOTS:
    void everyUsedIconHasAGlyphInTheSystemFont_data()
    {
        QTest::addColumn<int>("codePoint");
        QTest::addColumn<uint>("glyph");
        // The u suffix is needed: Qt Test wants each value to have exactly its column's type, and
        // a plain 0xF066 would be an int.
        QTest::newRow("no internet") << icon::kNoInternet << 0xF066u;
        QTest::newRow("brand reset") << icon::kBrandReset << 0xE9D4u;
        QTest::newRow("close") << icon::kClose << 0xE5CDu;
        // Several code points may share a glyph: this row and the one before both expect 0xE5CD,
        // so the mapping cannot be reversed.
        QTest::newRow("close outlined") << icon::kCloseOutlined << 0xE5CDu;
        QTest::newRow("double up") << icon::kDoubleArrowUp << 0xEACFu;
        QTest::newRow("double down") << icon::kDoubleArrowDown << 0xEAD0u;
        QTest::newRow("power") << icon::kPower << 0xE8ACu;
        QTest::newRow("menu") << icon::kMenu << 0xE5D2u;
        QTest::newRow("person off") << icon::kPersonOff << 0xE510u;
        QTest::newRow("person") << icon::kPerson << 0xE7FDu;
        QTest::newRow("info") << icon::kInfo << 0xE88Eu;
        QTest::newRow("check circle") << icon::kCheckCircle << 0xE86Cu;
        QTest::newRow("visibility") << icon::kVisibility << 0xE8F4u;
        QTest::newRow("visibility off") << icon::kVisibilityOff << 0xE8F5u;
        QTest::newRow("content copy") << icon::kContentCopy << 0xE14Du;
        QTest::newRow("arrow drop down") << icon::kArrowDropDown << 0xE5C5u;
        QTest::newRow("refresh") << icon::kRefresh << 0xE5D5u;
        QTest::newRow("image") << icon::kImage << 0xE3F4u;
        QTest::newRow("arrow back") << icon::kArrowBack << 0xE5C4u;
        QTest::newRow("add") << icon::kAdd << 0xE145u;
        QTest::newRow("remove") << icon::kRemove << 0xE15Bu;
        QTest::newRow("shopping cart") << icon::kShoppingCart << 0xE8CCu;
        QTest::newRow("local offer") << icon::kLocalOffer << 0xE54Eu;
        QTest::newRow("payment") << icon::kPayment << 0xE8A1u;
        QTest::newRow("error") << icon::kError << 0xE000u;
        QTest::newRow("clear") << icon::kClear << 0xE14Cu;
        QTest::newRow("radio checked") << icon::kRadioChecked << 0xE837u;
        QTest::newRow("radio unchecked") << icon::kRadioUnchecked << 0xE836u;
    }
    void everyUsedIconHasAGlyphInTheSystemFont() { verifyGlyph(); }

    // The icons the configured menus, the home page and the popups name: each design code point
    // draws the system font's glyph of the same icon name (variants fall back to the filled
    // glyph; edit_square, absent from the system font, draws edit).
    void followsTheIconTable_data()
    {
        QTest::addColumn<int>("codePoint");
        QTest::addColumn<uint>("glyph");
        // Literal code points keep this table independent of the icon constants, so changing a
        // constant cannot alter what is checked here.
        QTest::newRow("access_alarm") << 0xE038 << 0xE190u;
        QTest::newRow("check_circle") << 0xE159 << 0xE86Cu;
        QTest::newRow("info") << 0xE33C << 0xE88Eu;
        QTest::newRow("info_outline") << 0xE33D << 0xE88Fu;
        QTest::newRow("open_in_new") << 0xE45C << 0xE89Eu;
        QTest::newRow("person") << 0xE491 << 0xE7FDu;
        QTest::newRow("person_off") << 0xE496 << 0xE510u;
        QTest::newRow("power_settings_new") << 0xE4E3 << 0xE8ACu;
        QTest::newRow("search") << 0xE567 << 0xE8B6u;
        QTest::newRow("share") << 0xE593 << 0xE80Du;
        QTest::newRow("signal_wifi_statusbar_connected_no_internet_4") << 0xE5B5 << 0xF066u;
        QTest::newRow("timelapse") << 0xE660 << 0xE422u;
        QTest::newRow("timer") << 0xE662 << 0xE425u;
        QTest::newRow("close_outlined") << 0xEF5A << 0xE5CDu;
        QTest::newRow("data_usage_rounded") << 0xF691 << 0xE1AFu;
        QTest::newRow("account_box") << 0xE042 << 0xE851u;
        QTest::newRow("account_circle") << 0xE043 << 0xE853u;
        QTest::newRow("apps") << 0xE08F << 0xE5C3u;
        QTest::newRow("bug_report") << 0xE115 << 0xE868u;
        QTest::newRow("card_giftcard") << 0xE13E << 0xE8F6u;
        QTest::newRow("cloud_download") << 0xE172 << 0xE2C0u;
        QTest::newRow("handyman") << 0xE2F2 << 0xF10Bu;
        QTest::newRow("language") << 0xE366 << 0xE894u;
        QTest::newRow("lightbulb") << 0xE37B << 0xE0F0u;
        QTest::newRow("location_pin") << 0xE3AC << 0xF1DBu;
        QTest::newRow("menu") << 0xE3DC << 0xE5D2u;
        QTest::newRow("notifications_active") << 0xE450 << 0xE7F7u;
        QTest::newRow("phone_android") << 0xE4A3 << 0xE324u;
        QTest::newRow("phone_in_talk") << 0xE4A9 << 0xE61Du;
        QTest::newRow("settings") << 0xE57F << 0xE8B8u;
        QTest::newRow("settings_applications") << 0xE581 << 0xE8B9u;
        QTest::newRow("shopping_cart") << 0xE59C << 0xE8CCu;
        QTest::newRow("smartphone") << 0xE5C6 << 0xE32Cu;
        QTest::newRow("storefront") << 0xE60C << 0xEA12u;
        QTest::newRow("support_agent") << 0xE621 << 0xF0E2u;
        QTest::newRow("toc") << 0xE669 << 0xE8DEu;
        QTest::newRow("touch_app") << 0xE670 << 0xE913u;
        QTest::newRow("upgrade") << 0xE694 << 0xF0FBu;
        QTest::newRow("web") << 0xE6DD << 0xE051u;
        // The sharp and rounded variants are separate code points with one result: 0xEAAB here and
        // 0xF88A further down both expect 0xEA77.
        QTest::newRow("login_sharp") << 0xEAAB << 0xEA77u;
        QTest::newRow("logout_sharp") << 0xEAAC << 0xE9BAu;
        QTest::newRow("contact_page_outlined") << 0xEF7A << 0xF22Eu;
        // Code points above 0xFFFF occur, so the mapping's input must not be narrowed to 16 bits:
        // 0xF00CF would become 0x00CF.
        QTest::newRow("question_answer_rounded") << 0xF00CF << 0xE8AFu;
        QTest::newRow("telegram") << 0xF0586 << 0xEA6Bu;
        QTest::newRow("edit_square") << 0xF085E << 0xE3C9u;
        QTest::newRow("forum_outlined") << 0xF0B0 << 0xE0BFu;
        QTest::newRow("shopping_bag_outlined") << 0xF37D << 0xF1CCu;
        QTest::newRow("devices_rounded") << 0xF6A8 << 0xE1B1u;
        QTest::newRow("download_rounded") << 0xF6DF << 0xF090u;
        QTest::newRow("link_rounded") << 0xF85A << 0xE157u;
        QTest::newRow("login_rounded") << 0xF88A << 0xEA77u;
        QTest::newRow("logout_rounded") << 0xF88B << 0xE9BAu;
    }
    void followsTheIconTable() { verifyGlyph(); }

    void unknownCodePointsShowTheHelpGlyph()
    {
        // 0x1234 is in neither table. hasMaterialGlyph reports it as unknown, while materialGlyph
        // still returns something drawable, 0xE887, rather than an empty string.
        QVERIFY(!hasMaterialGlyph(0x1234));
        QCOMPARE(materialGlyph(0x1234).toUcs4().value(0), 0xE887u);
    }
};

// The .moc include has to follow the class: a Q_OBJECT class defined in a .cpp file gets its
// meta-object code from there.
VX_TEST_MAIN(TestMaterialIcons)
#include "tst_material_icons.moc"
