#include "ui/material_icons.h"

#include <QFontDatabase>
#include <QHash>

namespace vx {

namespace {

constexpr auto kIconFontPath =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
constexpr char32_t kHelpGlyph = 0xE887;

// Design code point -> code point of the same icon in the system font (by icon name).
const QHash<int, char32_t> &glyphTable()
{
    static const QHash<int, char32_t> table{
        {0xE5B5, 0xF066}, // signal_wifi_statusbar_connected_no_internet_4
        {0xE51B, 0xE9D4}, // remove_moderator
        {0xE16A, 0xE5CD}, // close
        {0xEF5A, 0xE5CD}, // close (outlined falls back to the filled glyph)
        {0xF0532, 0xEACF}, // keyboard_double_arrow_up
        {0xF052F, 0xEAD0}, // keyboard_double_arrow_down
        {0xE4E3, 0xE8AC}, // power_settings_new
        {0xE3DC, 0xE5D2}, // menu
        {0xE496, 0xE510}, // person_off
        {0xE491, 0xE7FD}, // person
        {0xE33C, 0xE88E}, // info
        {0xE159, 0xE86C}, // check_circle
        {0xE80B, 0xE80B}, // public
        {0xE894, 0xE894}, // language
        {0xE5CF, 0xE5CF}, // expand_more
        {0xE5CE, 0xE5CE}, // expand_less
        {0xE5CA, 0xE5CA}, // check
        {0xE09B, 0xE5E1}, // arrow_forward_ios
        {0xE092, 0xE5C4}, // arrow_back
        {0xF006E, 0xE7AF}, // workspace_premium
        {0xF27D, 0xE838}, // star
        {0xF0063, 0xE83A}, // star_border
        {0xE8F4, 0xE8F4}, // visibility
        {0xE8F5, 0xE8F5}, // visibility_off
        {0xE14D, 0xE14D}, // content_copy
        {0xE5C5, 0xE5C5}, // arrow_drop_down
        {0xE5D5, 0xE5D5}, // refresh
        {0xE3F4, 0xE3F4}, // image
        {0xE145, 0xE145}, // add
        {0xE15B, 0xE15B}, // remove
        {0xE8CC, 0xE8CC}, // shopping_cart
        {0xE54E, 0xE54E}, // local_offer
        {0xE8A1, 0xE8A1}, // payment
        {0xE000, 0xE000}, // error
        {0xE14C, 0xE14C}, // clear
        {0xE837, 0xE837}, // radio_button_checked
        {0xE836, 0xE836}, // radio_button_unchecked
    };
    return table;
}

} // namespace

QString materialGlyph(int designCodePoint)
{
    const char32_t cp = glyphTable().value(designCodePoint, kHelpGlyph);
    return QString::fromUcs4(&cp, 1);
}

bool hasMaterialGlyph(int designCodePoint)
{
    return glyphTable().contains(designCodePoint);
}

QString materialIconFontFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFontPath));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

} // namespace vx
