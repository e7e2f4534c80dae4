/*
 * Checks the mapping from icon constants to Material glyphs: each row sends a constant through
 * materialGlyph and compares the resulting character with the expected one. Where the icon font is
 * installed, the row also checks that the font file can draw that character. A second test covers
 * the glyph given for codes outside the mapping.
 */
#include "support/test_main.h"

#include "ui/material_icons.h"

#include <QFontDatabase>
#include <QRawFont>

using namespace vx;

class TestMaterialIcons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyUsedIconHasAGlyphInTheSystemFont_data()
    {
        QTest::addColumn<int>("codePoint");
        // The data must match the column types exactly, hence the u suffix: a plain 0xF066 is an
        // int, and QTest would reject it for a uint column.
        QTest::addColumn<uint>("glyph");
        QTest::newRow("no internet") << icon::kNoInternet << 0xF066u;
        QTest::newRow("brand reset") << icon::kBrandReset << 0xE9D4u;
        QTest::newRow("close") << icon::kClose << 0xE5CDu;
        // Two constants may share a glyph; this one and the row above both give 0xE5CD.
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
    void everyUsedIconHasAGlyphInTheSystemFont()
    {
        QFETCH(int, codePoint);
        QFETCH(uint, glyph);
        QVERIFY(hasMaterialGlyph(codePoint));
        const QString text = materialGlyph(codePoint);
        // An empty string yields 0 here and fails the comparison, with no read past the end.
        QCOMPARE(text.toUcs4().value(0), glyph);
        // The mapping has been checked by this point, so a machine without the font skips only the
        // font part of each row.
        if (materialIconFontFamily().isEmpty())
            QSKIP("the Material Icons font package is not installed");
        // Loaded straight from the file, so no substitute font can supply a missing glyph.
        QRawFont font(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"), 24);
        QVERIFY(font.isValid());
        QVERIFY(font.supportsCharacter(char32_t(glyph)));
    }

    void unknownCodePointsShowTheHelpGlyph()
    {
        // 0x1234 is not in the mapping, and the caller still gets a character to draw, 0xE887,
        // instead of an empty text.
        QVERIFY(!hasMaterialGlyph(0x1234));
        QCOMPARE(materialGlyph(0x1234).toUcs4().value(0), 0xE887u);
    }
};

VX_TEST_MAIN(TestMaterialIcons)
#include "tst_material_icons.moc"
