#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace vx {

class Translator;

// Keys of a prepared menu item.
namespace menukey {
inline constexpr auto kRoute = "route";
inline constexpr auto kIcon = "icon";                // design code point of the glyph, absent: none
inline constexpr auto kIconMirrored = "icon_mirrored";
inline constexpr auto kTitle = "title";              // translation key or text
inline constexpr auto kExternal = "external";
inline constexpr auto kValidRoute = "valid_route";
inline constexpr auto kColor = "color";              // QColor
inline constexpr auto kFontSize = "font_size";       // double
inline constexpr auto kExcluded = "is_excluded";
inline constexpr auto kExclude = "exclude";
inline constexpr auto kInclude = "include";
inline constexpr auto kMinVersion = "min_version";
inline constexpr auto kMaxVersion = "max_version";
} // namespace menukey

// Configuration keys of the three menus.
inline constexpr auto kConfigAppBarMenus = "home_appbar_action_menus";
inline constexpr auto kConfigMenuRegions = "menu_regions";
inline constexpr auto kConfigContactMenus = "contact_menus";

// The glyph an item gets when its route is a link that can be opened.
inline constexpr int kLinkGlyph = 0xF85A;

// A menu glyph: its design code point and whether it follows the text direction.
struct MenuGlyph
{
    int codePoint = 0;
    bool mirrored = false;
    bool operator==(const MenuGlyph &) const = default;
};

// The glyph of an icon name (a name of the table, or an integer code point in decimal or with a
// "0x" prefix); none for anything else.
std::optional<MenuGlyph> menuIcon(const QString &name, bool altFlavor);
// The translation key of a route's title; any other route gives the route itself. "refer" asks
// texts whether "refer_app_title" has a text.
QString menuTitleKey(const QString &route, const Translator &texts);
// The configuration key holding the link of a contact link route, or none.
std::optional<QString> contactLinkKey(const QString &route);

// What normalising reads around the items.
class MenuSurroundings
{
public:
    virtual ~MenuSurroundings() = default;
    // The configuration's text of key; none when it has none.
    virtual std::optional<QString> configText(const QString &key) const = 0;
    // Whether the app is under review: the default side menu has no "redeem" then.
    virtual bool reviewMode() const = 0;
    virtual QString fillPlaceholders(const QString &text) const = 0;
    // The audience check of the current user (platform, channel, bundle, review and user words).
    virtual bool isAudienceMatch(const QVariant &word) const = 0;
    // Whether the app's version lies outside the item's range.
    virtual bool isVersionOutOfRange(const QString &maxVersion, const QString &minVersion) const = 0;
    virtual bool altFlavor() const = 0;
    virtual const Translator &texts() const = 0;
};

// Normalises a configured or default item in place: route, icon, title, contact links, colour,
// font size and the exclusion by title, route, audience and version.
void normalizeMenuItem(QVariantMap &item, const MenuSurroundings &around);
// True when at least one of the words passes the audience check.
bool isAnyAudienceMatch(const QVariantList &words, const MenuSurroundings &around);

// The built-in menus, as routes: the side menu's sections ("redeem" left out in review mode)
// and the contact page's items.
QList<QStringList> defaultSideSectionRoutes(bool reviewMode);
QStringList defaultContactRoutes();
// Items of routes, normalised.
QVariantList normalizedItems(const QStringList &routes, const MenuSurroundings &around);

} // namespace vx
