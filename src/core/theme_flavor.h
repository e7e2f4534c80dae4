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
