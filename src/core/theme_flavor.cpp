/*
 * Answers the colours, sizes and button styles of the brand look by branching on isAlt(), which is
 * fixed when a flavour is constructed. One shared pointer, held by flavorSlot, is the process's
 * current flavour: the first currentThemeFlavorPtr call fills it from the app word, and
 * refreshThemeFlavor replaces it. Button styles are built as recipes without a state, and
 * ButtonStyle::resolve turns a recipe and a state into one concrete look. colourPairs runs the
 * same getters and resolve to list inks with their grounds, so a value changed in a listed getter
 * changes there too.
 */
#include "core/theme_flavor.h"

#include "core/app_statics.h"

#include <limits>

namespace vx {

namespace {

// Returns the slot itself, not a copy of the pointer, so assigning through the reference replaces
// the flavour for later callers. The static inside the function is built on the first call,
// whatever the order in which other files' statics start.
std::shared_ptr<ThemeFlavor> &flavorSlot()
{
    static std::shared_ptr<ThemeFlavor> flavor;
    return flavor;
}

// The values are 0xAARRGGBB. fromRgba keeps the top byte as alpha, while QColor's plain QRgb
// constructor ignores it and would turn kTransparent into opaque black.
const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);
const QColor kBlack = QColor::fromRgba(0xFF000000);
const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);
const QColor kBrandGreen = QColor::fromRgba(0xFF0EBA6C);
const QColor kTransparent = QColor::fromRgba(0x00000000);

} // namespace

// Copies the fields that hold in each state, then picks the border by state. Focus is tested
// first, so a button that is both focused and disabled gets the focused look. Only focus changes
// fill and label; a disabled button differs from an idle one by its border alone.
ButtonLook ButtonStyle::resolve(ButtonState state) const
{
    ButtonLook look;
    look.background = background;
    look.foreground = foreground;
    look.stadium = stadium;
    look.radius = radius;
    look.minimumWidth = minimumWidth;
    look.minimumHeight = minimumHeight;
    look.padding = padding;
    if (state.focused) {
        look.background = kWhite;
        look.foreground = kBlack;
        // A valid, fully transparent colour, so no default tint is laid over the white; the other
        // states leave the overlay invalid.
        look.overlay = kTransparent;
        // The side passed to buildButtonStyle is read in this branch alone. Idle and disabled
        // borders have their own fixed colours and a width of 1.
        look.borderColor = sideColor;
        look.borderWidth = sideWidth;
    } else if (state.disabled) {
        look.borderColor = kGrey;
        look.borderWidth = 1;
    } else {
        // The light look's idle border is invisible but still 1 wide. altFlavor was recorded when
        // the style was built, so resolve needs no access to the flavour.
        look.borderColor = altFlavor ? kTransparent : kBrandGreen;
        look.borderWidth = 1;
    }
    // Comes after the state branches so that it overrides each of them, the focused one included.
    if (borderless) {
        look.borderColor = kTransparent;
        look.borderWidth = 1;
    }
    return look;
}

QString ThemeFlavor::themeFolder() const
{
    // The folder follows the look, not the app word: "sorvek" gets the dark look and so the
    // velmorix folder as well.
    return isAlt() ? QString::fromLatin1(kPirnWord) : QString::fromLatin1(kVelmorixWord);
}

QColor ThemeFlavor::accentColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFFF8B500 : 0xFF0EBA6C);
}

QColor ThemeFlavor::textColor() const
{
    return isAlt() ? kBlack : kWhite;
}

QColor ThemeFlavor::pageAccentColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFF805600 : 0xFF2ED389);
}

QColor ThemeFlavor::cardAccentColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFF805600 : 0xFF087F45);
}

QColor ThemeFlavor::onAccentColor() const
{
    // The dark look writes on its green in the page's navy, so a change to pageBackgroundColor
    // also recolours button labels and needs its contrast against the accent checked again.
    return isAlt() ? kBlack : pageBackgroundColor();
}

QColor ThemeFlavor::pageWarningColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFF8A4B00 : 0xFFFBC02D);
}

QColor ThemeFlavor::pageErrorColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFFB71C1C : 0xFFFF8A80);
}

QColor ThemeFlavor::cardColor() const
{
    // textColor is drawn on this as well as on the page, so the card has to stay light where the
    // page is light and dark where it is dark.
    return isAlt() ? kWhite : QColor::fromRgba(0xFF444F63);
}

QString ThemeFlavor::pageBackgroundImage() const
{
    return isAlt() ? QString() : QStringLiteral("assets/images/themes/velmorix/background.jpg");
}

QColor ThemeFlavor::pageBackgroundColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFFE6E5E0 : 0xFF122439);
}

QString ThemeFlavor::errorImageTemplate() const
{
    // The light look always shows the drawn ring; the dark look tries its theme image first.
    return isAlt() ? QString() : QStringLiteral("assets/images/themes/velmorix/error.png");
}

qreal ThemeFlavor::pillRadius() const
{
    // Infinity is no drawable length: limit it to half the control's height first, which gives 21
    // for a control 42 high. Button styles say the same thing through the stadium flag instead.
    return isAlt() ? cornerRadius() : std::numeric_limits<qreal>::infinity();
}

QColor ThemeFlavor::openEntryColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFFEAE4CD : 0xFFE6F3E6);
}

QColor ThemeFlavor::selectedTabColor() const
{
    // The amber of the light look is too pale for text on its page: its readable accent there.
    return isAlt() ? pageAccentColor() : kBrandGreen;
}

QColor ThemeFlavor::checkedInColor() const
{
    return isAlt() ? kWhite : QColor::fromRgba(0xFF37474F);
}

QColor ThemeFlavor::onCheckedInColor() const
{
    return isAlt() ? kBlack : kWhite;
}

qreal ThemeFlavor::checkInRadius() const
{
    // The light look has its own 10 here rather than cornerRadius, so changing that 8 leaves this
    // button as it is.
    return isAlt() ? 10 : std::numeric_limits<qreal>::infinity();
}

QColor ThemeFlavor::regionButtonColor() const
{
    return isAlt() ? kWhite : QColor::fromRgba(0xFF1F3044);
}

QColor ThemeFlavor::onRegionButtonColor() const
{
    return isAlt() ? kBlack : kWhite;
}

QColor ThemeFlavor::statusCardColor() const
{
    return isAlt() ? kWhite : QColor::fromRgba(0xFF212121);
}

QColor ThemeFlavor::onStatusCardColor() const
{
    return isAlt() ? kBlack : kWhite;
}

QColor ThemeFlavor::statusCardAlarmColor() const
{
    // The red follows statusCardColor: a deep one for the white card, a pale one for the
    // near-black card. Change the two together.
    return isAlt() ? dangerColor() : errorOnDarkColor();
}

QColor ThemeFlavor::contactRingColor() const
{
    return isAlt() ? kTransparent : kWhite;
}

QColor ThemeFlavor::planCardColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFFF9F8F3 : 0xFFEFEFEF);
}

QColor ThemeFlavor::selectedPlanCardColor() const
{
    // In the light look the fill is the same for idle and selected cards, so something other than
    // the fill has to show the selection there.
    return isAlt() ? planCardColor() : kWhite;
}

QColor ThemeFlavor::storeAccentColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFF7A4F00 : 0xFF176B32);
}

QColor ThemeFlavor::paymentMethodIconColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFF8A5A00 : 0xFF176B32);
}

QColor ThemeFlavor::pageSuccessColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFF1B5E20 : 0xFF66BB6A);
}

QColor ThemeFlavor::globalModeColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFFF8B500 : 0xFFF76525);
}

QColor ThemeFlavor::splitModeColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFFEB363A : 0xFF0EBA6C);
}

QColor ThemeFlavor::channelColor() const
{
    return QColor::fromRgba(isAlt() ? 0xFFEB363A : 0xFFF76525);
}

QColor ThemeFlavor::diagnosticsIconColor() const
{
    return isAlt() ? pageAccentColor() : kWhite;
}

QColor ThemeFlavor::probeAnsweredColor() const
{
    // The dark look's green reaches only about 2:1 on the light page, under the 3:1 an icon needs;
    // the deeper green reaches about 4:1.
    return QColor::fromRgba(isAlt() ? 0xFF087F45 : 0xFF0EBA6C);
}

// Besides copying its arguments it records isAlt(), without which resolve would give the light
// look the green idle border. The callers here pass stadium with radius 0, or no stadium with
// cornerRadius. borderless stays false unless the caller sets it afterwards.
ButtonStyle ThemeFlavor::buildButtonStyle(const QColor &background, const QColor &foreground,
                                          const QColor &sideColor, qreal sideWidth,
                                          qreal minimumWidth, qreal minimumHeight, bool stadium,
                                          qreal radius, const QMarginsF &padding) const
{
    ButtonStyle style;
    style.background = background;
    style.foreground = foreground;
    style.sideColor = sideColor;
    style.sideWidth = sideWidth;
    style.minimumWidth = minimumWidth;
    style.minimumHeight = minimumHeight;
    style.stadium = stadium;
    style.radius = radius;
    style.padding = padding;
    style.altFlavor = isAlt();
    return style;
}

ButtonStyle ThemeFlavor::popupButtonStyle() const
{
    ButtonStyle style = buildButtonStyle(QColor::fromRgba(isAlt() ? 0xFFEB363A : 0xFFF76525),
                                         isAlt() ? kBlack : kWhite, accentColor(), 1.7, -1, 50,
                                         !isAlt(), isAlt() ? cornerRadius() : 0);
    // Makes resolve drop the accent side and the 1.7 width passed above. Focus still shows, as a
    // black label on white.
    style.borderless = true;
    return style;
}

ButtonStyle ThemeFlavor::outlinedPillButtonStyle() const
{
    // The fill repeats the values of regionButtonColor without calling it, so changing one does
    // not move the other. QMarginsF takes left, top, right, bottom: 10 at the sides, 5 above and
    // below.
    return buildButtonStyle(isAlt() ? kWhite : QColor::fromRgba(0xFF1F3044),
                            isAlt() ? kBlack : kWhite, accentColor(), 1.7, 0, 42, !isAlt(),
                            isAlt() ? cornerRadius() : 0, QMarginsF(10, 5, 10, 5));
}

ButtonStyle ThemeFlavor::filledPillButtonStyle() const
{
    // Starting from the outlined pill keeps height, padding, corners and focus border equal in
    // both, so a change of geometry there arrives here too.
    ButtonStyle style = outlinedPillButtonStyle();
    style.background = accentColor();
    style.foreground = onAccentColor();
    return style;
}

ButtonStyle ThemeFlavor::elevatedButtonStyle() const
{
    return buildButtonStyle(accentColor(), onAccentColor(), accentColor(), 1.7, -1, 50,
                            !isAlt(), isAlt() ? cornerRadius() : 0);
}

ButtonStyle ThemeFlavor::tourButtonStyle() const
{
    // Differs from elevatedButtonStyle only in the minimum width: 180 instead of -1, which would
    // ask for the full available width.
    return buildButtonStyle(accentColor(), onAccentColor(), accentColor(), 1.7, 180, 50, !isAlt(),
                            isAlt() ? cornerRadius() : 0);
}

// Builds the list afresh on each call and for this flavour only, so checking both looks takes an
// instance of each. A colour given to a new view has to be added here by hand.
QList<ColourPair> ThemeFlavor::colourPairs() const
{
    const QColor page = pageBackgroundColor();
    // An entry without a fourth value keeps ColourPair's default use, Text, the strictest of the
    // three.
    QList<ColourPair> pairs{
        {QStringLiteral("text on the page"), textColor(), page},
        {QStringLiteral("accent text on the page"), pageAccentColor(), page},
        {QStringLiteral("warning on the page"), pageWarningColor(), page},
        {QStringLiteral("error on the page"), pageErrorColor(), page},
        {QStringLiteral("text on cards"), textColor(), cardColor()},
        {QStringLiteral("text on the accent"), onAccentColor(), accentColor()},
        {QStringLiteral("accent text on white"), cardAccentColor(), kWhite},
        {QStringLiteral("popup text"), onSurfaceColor(), surfaceColor()},
        {QStringLiteral("placeholder in a field"), placeholderColor(), kWhite},
        {QStringLiteral("warning popup title"), QColor::fromRgba(kPopupWarningInk), kWhite, InkUse::LargeText},
        {QStringLiteral("warning popup icon"), QColor::fromRgba(kPopupWarningInk), kWhite, InkUse::Icon},
        {QStringLiteral("error popup title"), QColor::fromRgba(kPopupErrorInk), kWhite, InkUse::LargeText},
        {QStringLiteral("error popup ring"), popupErrorColor(), surfaceColor(), InkUse::Icon},
        {QStringLiteral("icon on white"), surfaceIconColor(), surfaceColor(), InkUse::Icon},
        {QStringLiteral("hint in a field"), mutedInkColor(), surfaceColor()},
        {QStringLiteral("hint in a grey field"), mutedInkColor(), fieldShadeColor()},
        {QStringLiteral("search hint"), searchPlaceholderColor(), surfaceColor()},
        {QStringLiteral("muted text on white"), mutedTextColor(), surfaceColor()},
        {QStringLiteral("danger on white"), dangerColor(), surfaceColor()},
        {QStringLiteral("success mark on white"), successColor(), surfaceColor(), InkUse::Icon},
        {QStringLiteral("spent allowance on a light face"), errorOnLightColor(), surfaceColor()},
        {QStringLiteral("tour close icon"), onTourCloseColor(), tourShadeColor(), InkUse::Icon},
        {QStringLiteral("store notice"), onSurfaceColor(), storeNoticeColor()},
        {QStringLiteral("payment alert"), onAlertColor(), alertColor()},
        {QStringLiteral("upgrade list text"), listTextColor(), surfaceColor()},
        {QStringLiteral("upgrade list icon"), planIconColor(), surfaceColor(), InkUse::Icon},
        {QStringLiteral("upgrade list vip icon"), vipIconColor(), surfaceColor(), InkUse::Icon},
        {QStringLiteral("opened FAQ entry"), onSurfaceColor(), openEntryColor()},
        {QStringLiteral("checked in"), onCheckedInColor(), checkedInColor()},
        {QStringLiteral("region button"), onRegionButtonColor(), regionButtonColor()},
        {QStringLiteral("status card"), onStatusCardColor(), statusCardColor()},
        {QStringLiteral("status card alarm"), statusCardAlarmColor(), statusCardColor()},
        {QStringLiteral("store accent on white"), storeAccentColor(), surfaceColor()},
        {QStringLiteral("payment method icon"), paymentMethodIconColor(), surfaceColor(), InkUse::Icon},
        {QStringLiteral("successful payment"), pageSuccessColor(), page, InkUse::LargeText},
        {QStringLiteral("diagnostics channel"), channelColor(), page, InkUse::LargeText},
        {QStringLiteral("diagnostics row icon"), diagnosticsIconColor(), page, InkUse::Icon},
        {QStringLiteral("probe answered"), probeAnsweredColor(), page, InkUse::Icon},
    };
    // The spent allowance on the plan button's idle face: red for a light face or a dark one.
    const ButtonLook usage = outlinedPillButtonStyle().resolve({});
    // The idle label tells the kind of face: black equals onSurfaceColor and means a light fill,
    // white means a dark one. The comparison works because both colours come from fromRgba; QColor
    // equality also compares how a colour is specified.
    pairs.append({QStringLiteral("spent allowance"),
                  usage.foreground == onSurfaceColor() ? errorOnLightColor() : errorOnDarkColor(), usage.background});
    // The selected category's label (selectedTabColor) is not listed: on the default look's
    // picture it reaches 4.2:1 at the lightest pixel; the view tests read it where it is drawn.
    // Plan cards, idle and selected.
    for (const QColor &card : {planCardColor(), selectedPlanCardColor()}) {
        // Five pairs for each card. Idle and selected share the same role names, and in the light
        // look the same colours too, so a role is not a unique key.
        pairs.append({QStringLiteral("plan card text"), onSurfaceColor(), card});
        pairs.append({QStringLiteral("plan card fine print"), secondaryTextColor(), card});
        pairs.append({QStringLiteral("plan card price cut"), dangerColor(), card});
        pairs.append({QStringLiteral("plan card accent"), storeAccentColor(), card});
        pairs.append({QStringLiteral("vip plan card accent"), vipColor(), card});
    }
    // Button labels in each look; the popup's buttons carry 20 px bold labels.
    const struct
    {
        const char *name;
        ButtonStyle style;
        InkUse use;
    } buttons[] = {
        {"popup", popupButtonStyle(), InkUse::LargeText},
        {"outlined pill", outlinedPillButtonStyle(), InkUse::Text},
        {"filled pill", filledPillButtonStyle(), InkUse::Text},
        {"raised", elevatedButtonStyle(), InkUse::Text},
        {"tour", tourButtonStyle(), InkUse::Text},
    };
    // The inner braces fill ButtonState in declaration order, focused then disabled. Five styles
    // in three states add 15 pairs; focused and disabled together is left out, since resolve
    // answers it as focused.
    const std::pair<const char *, ButtonState> states[] = {
        {" button", {}}, {" button, focused", {true, false}}, {" button, disabled", {false, true}}};
    for (const auto &button : buttons) {
        for (const auto &[state, flags] : states) {
            const ButtonLook look = button.style.resolve(flags);
            // The state text brings its own leading space: "popup" and " button, focused" give
            // "popup button, focused".
            pairs.append({QLatin1String(button.name) + QLatin1String(state), look.foreground, look.background, button.use});
        }
    }
    return pairs;
}

std::shared_ptr<ThemeFlavor> themeFlavorForAppWord()
{
    // The word is read once, here. The flavour keeps its kind from then on, so a later change of
    // the word shows only through a newly made flavour.
    if (appWord() == QLatin1String(kPirnWord))
        return std::make_shared<AltThemeFlavor>();
    return std::make_shared<DefaultThemeFlavor>();
}

// Hands out a share in the flavour: a caller that keeps the pointer across a refresh still has a
// live object, but of the earlier look.
std::shared_ptr<ThemeFlavor> currentThemeFlavorPtr()
{
    auto &slot = flavorSlot();
    if (!slot)
        slot = themeFlavorForAppWord();
    return slot;
}

// The reference holds no share, so it can dangle once refreshThemeFlavor has replaced the flavour.
// Use it briefly, or keep currentThemeFlavorPtr() instead.
const ThemeFlavor &currentThemeFlavor()
{
    return *currentThemeFlavorPtr();
}

// Makes a new object even when the word is unchanged, so a different pointer does not mean a
// different look; compare kind() for that.
std::shared_ptr<ThemeFlavor> refreshThemeFlavor()
{
    flavorSlot() = themeFlavorForAppWord();
    return flavorSlot();
}

} // namespace vx
