/*
 * Checks which theme flavour an app word selects, when the current flavour changes, and whether
 * its colours and button styles hold their expected values. The app word and the current flavour
 * are shared state, and setting the word does not by itself change the current flavour: a refresh
 * has to follow. Tests of fixed values build the two flavours directly and so do not depend on
 * that state. The contrast test takes its ink and ground pairs from the flavours themselves and
 * widens those on the page colour with pixels sampled from the background pictures.
 */
#include "support/readability.h"
#include "support/test_main.h"

#include "core/alias_assets.h"
#include "support/fixed_language.h"
#include "ui/theme_bridge.h"
#include "core/theme_flavor.h"
#include "core/app_statics.h"

#include <QImage>
#include <QSignalSpy>

using namespace vx;

namespace {

double luminanceOf(QRgb pixel)
{
    // Contrast against black stands in for luminance. The result is only used to rank pixels
    // against each other, so its scale does not matter.
    return vx::test::contrastRatio(QColor(pixel), Qt::black);
}

// What the page shows behind its text: the flavour's colour, and the lightest and darkest
// pixels of each of its background pictures.
QList<QPair<QString, QColor>> pageBackgrounds(const ThemeFlavor &flavor)
{
    // The flat colour goes in first, so the list has an entry even for a flavour without pictures.
    QList<QPair<QString, QColor>> out{{QStringLiteral("page"), flavor.pageBackgroundColor()}};
    QStringList pictures;
    if (!flavor.pageBackgroundImage().isEmpty())
        pictures << flavor.pageBackgroundImage();
    // The plain picture is looked up by folder name and is optional: it is added only if the
    // resources hold it. Paths are kept without the ":/" prefix, which is put on at each use.
    const QString plain = QStringLiteral("assets/images/themes/%1/background_plain.jpg").arg(flavor.themeFolder());
    if (QFile::exists(QStringLiteral(":/") + plain))
        pictures << plain;
    for (const QString &path : pictures) {
        // Converting to RGB32 drops transparency, so the sampled pixels are opaque colours.
        const QImage image = QImage(QStringLiteral(":/") + path).convertToFormat(QImage::Format_RGB32);
        // Both extremes start from a real pixel, so a picture of one colour gives that colour
        // twice.
        QRgb lightest = image.pixel(0, 0);
        QRgb darkest = lightest;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                lightest = luminanceOf(p) > luminanceOf(lightest) ? p : lightest;
                darkest = luminanceOf(p) < luminanceOf(darkest) ? p : darkest;
            }
        // The last path section is the file name, giving labels such as "background_plain.jpg
        // darkest" in the test rows.
        const QString name = path.section(QLatin1Char('/'), -1);
        out << qMakePair(name + QStringLiteral(" lightest"), QColor(lightest))
            << qMakePair(name + QStringLiteral(" darkest"), QColor(darkest));
    }
    return out;
}

} // namespace

class TestThemeFlavor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // Runs after each test, also a failed one, so the next test starts from the word "pirn".
        // The refresh is needed because the current flavour would otherwise stay as the last test
        // left it.
        setAppWord(QStringLiteral("pirn"));
        refreshThemeFlavor();
    }

    void flavorFollowsAppWord_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("alt");
        // The match is exact and case-sensitive: only "pirn" gives the alternative flavour, while
        // "Pirn" and the longer "pirn2" fall back to the default.
        QTest::newRow("pirn") << "pirn" << true;
        QTest::newRow("Pirn") << "Pirn" << false;
        QTest::newRow("PIRN") << "PIRN" << false;
        QTest::newRow("velmorix") << "velmorix" << false;
        QTest::newRow("sorvek") << "sorvek" << false;
        QTest::newRow("pirn-like") << "pirn2" << false;
        // An empty word is refused by setAppWord, so it never reaches the flavour.
    }
    void flavorFollowsAppWord()
    {
        QFETCH(QString, word);
        QFETCH(bool, alt);
        setAppWord(word);
        // The first check builds a flavour straight from the word. The current flavour is checked
        // last because it follows the word only after the refresh on the line before it.
        QCOMPARE(themeFlavorForAppWord()->isAlt(), alt);
        QCOMPARE(refreshThemeFlavor()->isAlt(), alt);
        QCOMPARE(currentThemeFlavor().isAlt(), alt);
    }

    void currentFlavorKeepsItsVariantUntilRefreshed()
    {
        // Starts from a known alternative flavour, so that the later change to the default one is
        // a real change.
        setAppWord(QStringLiteral("pirn"));
        refreshThemeFlavor();
        QVERIFY(currentThemeFlavor().isAlt());
        setAppWord(QStringLiteral("velmorix"));
        QVERIFY(currentThemeFlavor().isAlt());
        // The root's theme re-reads it and tells the views.
        test::FixedLanguage language;
        AliasAssets aliases(&AliasAssets::isBundledAsset, language);
        ThemeBridge theme(aliases, nullptr);
        // The spy is attached after the bridge is built and before the refresh, so it counts only
        // signals sent from here on.
        QSignalSpy told(&theme, &ThemeBridge::flavorChanged);
        theme.refresh();
        QVERIFY(!currentThemeFlavor().isAlt());
        QVERIFY(!theme.isAlt());
        QCOMPARE(told.count(), 1);
    }

    void flavorValues()
    {
        const DefaultThemeFlavor dark;
        const AltThemeFlavor light;
        // Colours are compared as 0xAARRGGBB. 0xFF0EBA6C is opaque, with red 14, green 186 and
        // blue 108, so a change in alpha fails the check as well.
        QCOMPARE(dark.accentColor().rgba(), 0xFF0EBA6Cu);
        QCOMPARE(light.accentColor().rgba(), 0xFFF8B500u);
        QCOMPARE(dark.themeFolder(), QStringLiteral("velmorix"));
        QCOMPARE(light.themeFolder(), QStringLiteral("pirn"));
        QCOMPARE(dark.textColor().rgba(), 0xFFFFFFFFu);
        QCOMPARE(light.textColor().rgba(), 0xFF000000u);
        QCOMPARE(dark.pageBackgroundImage(), QStringLiteral("assets/images/themes/velmorix/background.jpg"));
        QVERIFY(QFile::exists(QStringLiteral(":/") + dark.pageBackgroundImage()));
        // An empty path means the flavour has no main picture; pageBackgrounds then skips it and
        // tries only the plain one.
        QVERIFY(light.pageBackgroundImage().isEmpty());
        QCOMPARE(dark.pageBackgroundColor().rgba(), 0xFF122439u);
        QCOMPARE(light.pageBackgroundColor().rgba(), 0xFFE6E5E0u);
        QVERIFY(dark.stadiumButtons());
        QVERIFY(!light.stadiumButtons());
        QCOMPARE(dark.cornerRadius(), 8.0);
        QCOMPARE(light.brandBorderColor().rgba(), 0xFF0EBA6Cu);
    }

    void focusedButtonsAreWhiteWithBlackText_data()
    {
        QTest::addColumn<bool>("alt");
        QTest::addColumn<QString>("style");
        // Two flavours times five styles give ten rows, named like "alt-popup".
        for (bool alt : {false, true})
            for (const char *s : {"popup", "outlinedPill", "filledPill", "elevated", "custom"})
                QTest::addRow("%s-%s", alt ? "alt" : "default", s) << alt << QString::fromLatin1(s);
    }
    void focusedButtonsAreWhiteWithBlackText()
    {
        QFETCH(bool, alt);
        QFETCH(QString, style);
        std::unique_ptr<ThemeFlavor> flavor;
        if (alt)
            flavor = std::make_unique<AltThemeFlavor>();
        else
            flavor = std::make_unique<DefaultThemeFlavor>();
        // Any style name not matched above ends in the last branch, which is how "custom" gets
        // there. Its red, blue and green arguments differ from the expected white and black, so
        // those must come from the focus rule. A misspelt name in the data would silently test
        // this branch too.
        ButtonStyle s = style == "popup"          ? flavor->popupButtonStyle()
                        : style == "outlinedPill" ? flavor->outlinedPillButtonStyle()
                        : style == "filledPill"   ? flavor->filledPillButtonStyle()
                        : style == "elevated"     ? flavor->elevatedButtonStyle()
                                                  : flavor->buildButtonStyle(Qt::red, Qt::blue, Qt::green, 2, 0, 40, false, 4);
        // The state holds focused first and disabled second, so this is a focused, enabled button.
        const ButtonLook look = s.resolve({true, false});
        QCOMPARE(look.background.rgba(), 0xFFFFFFFFu);
        QCOMPARE(look.foreground.rgba(), 0xFF000000u);
        // Alpha zero makes the overlay fully transparent, so it cannot tint the white background.
        QCOMPARE(look.overlay.rgba(), 0x00000000u);
    }

    // Every text and icon colour of the theme on what the views draw it on, in both flavours:
    // 4.5:1 for text, 3:1 for large text and icons. Colours on the page are checked on the
    // lightest and darkest pixels of its pictures too.
    void textAndIconsStandOut_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("needed");
        const DefaultThemeFlavor dark;
        const AltThemeFlavor light;
        // The casts give both list items one pointer type; without them the type of the braced
        // list could not be deduced.
        for (const ThemeFlavor *flavor : {static_cast<const ThemeFlavor *>(&dark), static_cast<const ThemeFlavor *>(&light)}) {
            const char *name = flavor->isAlt() ? "alt" : "default";
            for (const ColourPair &pair : flavor->colourPairs()) {
                const double needed = pair.use == InkUse::Text ? 4.5 : 3.0;
                // Whether a pair sits on the page is decided by comparing colour values. A pair on
                // another ground gives one row; a pair on the page gives one row per background,
                // so five when there are two pictures: the flat colour plus two pixels from each.
                if (pair.ground != flavor->pageBackgroundColor()) {
                    QTest::addRow("%s: %s", name, qPrintable(pair.role)) << pair.ink << pair.ground << needed;
                    continue;
                }
                for (const auto &[where, background] : pageBackgrounds(*flavor)) {
                    QTest::addRow("%s: %s, %s", name, qPrintable(pair.role), qPrintable(where))
                        << pair.ink << background << needed;
                }
            }
        }
    }
    void textAndIconsStandOut()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, needed);
        const double contrast = vx::test::contrastRatio(foreground, background);
        // The comparison uses the unrounded ratio while the message shows two decimals, so a ratio
        // of 4.496 fails against 4.5 although it prints as 4.50.
        QVERIFY2(contrast >= needed, qPrintable(QStringLiteral("%1 on %2: %3")
                                                    .arg(foreground.name(), background.name())
                                                    .arg(contrast, 0, 'f', 2)));
    }

    void buttonSides()
    {
        const DefaultThemeFlavor dark;
        const AltThemeFlavor light;
        // The colours are all different, so each check below shows which argument was used: red is
        // the background and green the focused border, whose width is the 2.
        const ButtonStyle d = dark.buildButtonStyle(Qt::red, Qt::blue, Qt::green, 2, 0, 40, true, 0);
        const ButtonStyle a = light.buildButtonStyle(Qt::red, Qt::blue, Qt::green, 2, 0, 40, false, 8);
        // Disabled and unfocused: the grey hairline whatever the flavour.
        for (const ButtonStyle &s : {d, a}) {
            const ButtonLook disabled = s.resolve({false, true});
            QCOMPARE(disabled.borderColor.rgba(), 0xFF9E9E9Eu);
            QCOMPARE(disabled.borderWidth, 1.0);
            QCOMPARE(disabled.background, QColor(Qt::red));
            // With both flags set, focus wins over disabled: the border is green and 2 wide, not
            // grey and 1 wide.
            const ButtonLook focused = s.resolve({true, true});
            QCOMPARE(focused.borderColor, QColor(Qt::green));
            QCOMPARE(focused.borderWidth, 2.0);
        }
        // At rest the two styles part: the first shows an opaque brand green border, the second a
        // fully transparent one.
        QCOMPARE(d.resolve({}).borderColor.rgba(), 0xFF0EBA6Cu);
        QCOMPARE(a.resolve({}).borderColor.rgba(), 0x00000000u);
        // Popup buttons show no border in any state.
        for (const ButtonStyle &s : {dark.popupButtonStyle(), light.popupButtonStyle()})
            for (ButtonState st : {ButtonState{false, false}, ButtonState{true, false}, ButtonState{false, true}})
                QCOMPARE(s.resolve(st).borderColor.alpha(), 0);
        // These read the style's own fields without resolving a state, so they check the base
        // values before focus or disabling alters them.
        QCOMPARE(dark.popupButtonStyle().background.rgba(), 0xFFF76525u);
        QCOMPARE(light.popupButtonStyle().background.rgba(), 0xFFEB363Au);
        QCOMPARE(dark.filledPillButtonStyle().background.rgba(), 0xFF0EBA6Cu);
        QCOMPARE(light.outlinedPillButtonStyle().background.rgba(), 0xFFFFFFFFu);
        QCOMPARE(dark.outlinedPillButtonStyle().minimumHeight, 42.0);
    }
};

VX_TEST_MAIN(TestThemeFlavor)
#include "tst_theme_flavor.moc"
