#pragma once

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QString>

#include <functional>
#include <memory>

namespace vx {

// The word of the light brand look; every other app word gets the dark look.
inline constexpr auto kPirnWord = "pirn";
inline constexpr auto kSorvekWord = "sorvek";
inline constexpr auto kVelmorixWord = "velmorix";

// Titles and header icons of warning popups, on the popup's white; the same in both looks.
inline constexpr QRgb kPopupWarningInk = 0xFFA66300;
// Titles and rings of error popups, on the popup's white.
inline constexpr QRgb kPopupErrorInk = 0xFFF44336;

// How a colour is read, which sets the contrast it needs against its ground: 4.5:1 for text,
// 3:1 for large text (24 px, or 18.66 px bold) and icons.
enum class InkUse { Text, LargeText, Icon };

// A colour of the theme and what the views draw it on.
struct ColourPair
{
    QString role;
    QColor ink;
    QColor ground;
    InkUse use = InkUse::Text;
};

// Interaction states a button style answers for.
struct ButtonState
{
    bool focused = false;
    bool disabled = false;
};

// What one button looks like in one state.
struct ButtonLook
{
    QColor background;
    QColor foreground;
    QColor overlay;            // invalid: the toolkit's default
    QColor borderColor;
    qreal borderWidth = 0;
    qreal radius = 0;          // corner radius; see stadium
    bool stadium = false;      // ends fully rounded (radius = height / 2)
    qreal minimumWidth = 0;    // -1: the full available width
    qreal minimumHeight = 0;
    QMarginsF padding;
};

// A state-dependent button style (the four styles of the brand share one recipe).
struct ButtonStyle
{
    QColor background;
    QColor foreground;
    QColor sideColor;
    qreal sideWidth = 0;
    qreal minimumWidth = 0;
    qreal minimumHeight = 0;
    bool stadium = false;
    qreal radius = 0;
    QMarginsF padding;
    bool borderless = false;   // the side is transparent in every state
    bool altFlavor = false;

    ButtonLook resolve(ButtonState state) const;
};

// The brand look: one of two variants, decided by the app word.
class ThemeFlavor
{
public:
    enum class Kind { Default, Alt };

    virtual ~ThemeFlavor() = default;

    Kind kind() const { return m_kind; }
    bool isAlt() const { return m_kind == Kind::Alt; }

    QString themeFolder() const;
    QColor accentColor() const;
    QColor textColor() const;                 // on the page background
    // Text and icons in the accent's hue that read on the page background (links, the bar's
    // title and icons): the accent itself is too light on the light look's page and too dark
    // for small text on the dark look's picture.
    QColor pageAccentColor() const;
    // The same on the white of cards, popups and fields (titles, text buttons, header icons).
    QColor cardAccentColor() const;
    // Labels and spinners on a fill of the accent colour.
    QColor onAccentColor() const;
    // Warnings and errors written on the page background.
    QColor pageWarningColor() const;
    QColor pageErrorColor() const;
    // The hint inside an empty white field.
    QColor placeholderColor() const { return QColor::fromRgba(0xFF6B6B6B); }
    // Cards on the page (the nodes page's notice bar); text on them is textColor.
    QColor cardColor() const;
    QString pageBackgroundImage() const;      // empty: none
    QColor pageBackgroundColor() const;
    qreal cornerRadius() const { return 8; }
    bool stadiumButtons() const { return !isAlt(); }
    QColor brandBorderColor() const { return QColor::fromRgba(0xFF0EBA6C); }
    // Error popups put this at their head: the theme image, or the red ring with a cross.
    QString errorImageTemplate() const;

    // The white of popups, cards, fields and tiles, and the text and icons on it.
    QColor surfaceColor() const { return QColor::fromRgba(0xFFFFFFFF); }
    QColor onSurfaceColor() const { return QColor::fromRgba(0xFF000000); }
    // Tints over the white: hovered or pressed, and keyboard focus.
    QColor surfaceHoverColor() const { return QColor::fromRgba(0x14000000); }
    QColor surfaceFocusColor() const { return QColor::fromRgba(0x12000000); }
    // Secondary marks on white: a popup's close icon, field icons and hints, fine print.
    QColor surfaceIconColor() const { return QColor::fromRgba(0xFF424242); }
    QColor mutedInkColor() const { return QColor::fromRgba(0xFF616161); }
    QColor secondaryTextColor() const { return QColor::fromRgba(0xFF595959); }
    QColor mutedTextColor() const { return QColor::fromRgba(0xFF757575); }
    QColor searchPlaceholderColor() const { return QColor::fromRgba(0xFF5F6368); }
    // Fields: their outline, a dimmed or disabled field, a pressed part of one.
    QColor outlineColor() const { return QColor::fromRgba(0xFFBDBDBD); }
    QColor disabledInkColor() const { return QColor::fromRgba(0xFFBDBDBD); }
    QColor fieldDisabledColor() const { return QColor::fromRgba(0xFFF5F5F5); }
    QColor fieldShadeColor() const { return QColor::fromRgba(0xFFEEEEEE); }
    // Dividers, idle outlines and the mark of a missing picture.
    QColor neutralColor() const { return QColor::fromRgba(0xFF9E9E9E); }
    // Under a scrolled page bar.
    QColor barDividerColor() const { return QColor::fromRgbF(0.62f, 0.62f, 0.62f, 0.5f); }
    QColor flagOutlineColor() const { return QColor::fromRgbF(0, 0, 0, 0.2f); }
    QColor progressTrackColor() const { return QColor::fromRgba(0xFFE0E0E0); }
    // Destructive actions and faults on white; red and green for results on white.
    QColor dangerColor() const { return QColor::fromRgba(0xFFC62828); }
    QColor popupErrorColor() const { return QColor::fromRgba(kPopupErrorInk); }
    QColor successColor() const { return QColor::fromRgba(0xFF2E7D32); }
    // Red for a spent allowance on a light or a dark face.
    QColor errorOnLightColor() const { return QColor::fromRgba(0xFFB71C1C); }
    QColor errorOnDarkColor() const { return QColor::fromRgba(0xFFFF8A80); }
    // Shades behind overlays: a sheet, an advert (dimmed or full screen), the tour.
    QColor scrimColor() const { return QColor::fromRgba(0x80000000); }
    QColor advertDimColor() const { return QColor::fromRgba(0x8A000000); }
    QColor advertBackdropColor() const { return QColor::fromRgba(0xFF000000); }
    QColor tourShadeColor() const { return QColor::fromRgba(0xFF000000); }
    // The tour's round close button on the shade.
    QColor tourCloseColor() const { return QColor::fromRgba(0x66000000); }
    QColor onTourCloseColor() const { return QColor::fromRgba(0xFFFFFFFF); }
    // The shadow under a raised field.
    QColor raisedShadowColor() const { return QColor::fromRgba(0x33000000); }
    // Snack bar text, on the snack bar's own dark background.
    QColor snackTextColor() const { return QColor::fromRgba(0xFFFFFFFF); }
    // Busy popups draw their text and spinner straight on the dimmed window.
    QColor busyTextColor() const { return QColor::fromRgba(0xFFFFFFFF); }
    // A switch's knob while on.
    QColor switchKnobColor() const { return QColor::fromRgba(0xFFFFFFFF); }
    // Notices: the store's banner, and an alert on the payment page with its text.
    QColor storeNoticeColor() const { return QColor::fromRgba(0xFFF6814C); }
    QColor alertColor() const { return QColor::fromRgba(0xFFFFF8E1); }
    QColor onAlertColor() const { return QColor::fromRgba(0xFF6D4C00); }
    // Vip plans; the upgrade list's plan icons and entries.
    QColor vipColor() const { return QColor::fromRgba(0xFF9C3514); }
    QColor vipIconColor() const { return QColor::fromRgba(0xFFB34700); }
    QColor planIconColor() const { return QColor::fromRgba(0xFF333333); }
    QColor listTextColor() const { return QColor::fromRgba(0xFF1A1A1A); }

    // Values of the look that differ between the flavours.
    // Rounded controls: the corner radius (infinite: fully round ends), the idle outline.
    qreal pillRadius() const;
    qreal pillBorderWidth() const { return isAlt() ? 0 : 1; }
    // An opened FAQ entry.
    QColor openEntryColor() const;
    // The selected category on the top-sites page.
    QColor selectedTabColor() const;
    // The check-in button once checked in, and its corners.
    QColor checkedInColor() const;
    QColor onCheckedInColor() const;
    qreal checkInRadius() const;
    // Buttons drawn on the page: region choice, account status card.
    QColor regionButtonColor() const;
    QColor onRegionButtonColor() const;
    QColor statusCardColor() const;
    QColor onStatusCardColor() const;
    QColor statusCardAlarmColor() const;
    // The home search bar's outline while it has focus.
    qreal searchFocusBorderWidth() const { return isAlt() ? 0 : 2; }
    // Contact tiles: the ring's corners and fill, and the contrast its glyph is darkened to.
    qreal contactRingRadius() const { return isAlt() ? 12 : 50; }
    QColor contactRingColor() const;
    qreal contactIconContrast() const { return isAlt() ? 1 : 3; }
    // Store: plan cards (idle and selected), prices, the accent of the store's marks.
    qreal planCardRadius() const { return isAlt() ? 12 : 20; }
    QColor planCardColor() const;
    QColor selectedPlanCardColor() const;
    qreal selectedPlanBorderWidth() const { return isAlt() ? 4 : 3; }
    QColor storeAccentColor() const;
    QColor paymentMethodIconColor() const;
    // A successful payment, written on the page.
    QColor pageSuccessColor() const;
    // The routing modes of the settings page.
    QColor globalModeColor() const;
    QColor splitModeColor() const;
    // Diagnostics: channel names, row icons, the mark of a probe that answered.
    QColor channelColor() const;
    QColor diagnosticsIconColor() const;
    QColor probeAnsweredColor() const;
    // Icons that differ between the looks.
    int shareIcon() const { return isAlt() ? 0xE45C : 0xE593; }
    bool shareIconMirrored() const { return isAlt(); }
    int dataIcon() const { return isAlt() ? 0xF691 : 0xE660; }
    int timeIcon() const { return isAlt() ? 0xE662 : 0xE038; }

    ButtonStyle buildButtonStyle(const QColor &background, const QColor &foreground,
                                 const QColor &sideColor, qreal sideWidth, qreal minimumWidth,
                                 qreal minimumHeight, bool stadium, qreal radius,
                                 const QMarginsF &padding = {}) const;
    ButtonStyle popupButtonStyle() const;
    ButtonStyle outlinedPillButtonStyle() const;
    ButtonStyle filledPillButtonStyle() const;
    // The application theme's raised button (see the root theme).
    ButtonStyle elevatedButtonStyle() const;
    // The guided tour's previous and next buttons: at least 180 by 50.
    ButtonStyle tourButtonStyle() const;

    // Every text and icon colour of the look with the ground the views draw it on.
    QList<ColourPair> colourPairs() const;

protected:
    explicit ThemeFlavor(Kind kind) : m_kind(kind) {}

private:
    Kind m_kind;
};

class DefaultThemeFlavor : public ThemeFlavor
{
public:
    DefaultThemeFlavor() : ThemeFlavor(Kind::Default) {}
};

class AltThemeFlavor : public ThemeFlavor
{
public:
    AltThemeFlavor() : ThemeFlavor(Kind::Alt) {}
};

// A new flavour for the current app word (exact, case-sensitive match of the pirn word).
std::shared_ptr<ThemeFlavor> themeFlavorForAppWord();
// The process-wide flavour, created on first use; changes only through refreshThemeFlavor.
const ThemeFlavor &currentThemeFlavor();
std::shared_ptr<ThemeFlavor> currentThemeFlavorPtr();
// Re-reads the app word; callers run it right after changing the word. Views that are up
// follow through the root's theme (ThemeBridge::refresh), which runs this and tells them.
std::shared_ptr<ThemeFlavor> refreshThemeFlavor();

} // namespace vx
