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
        // The configured menus' glyphs.
        {0xE60C, 0xEA12}, // storefront
        {0xE3AC, 0xF1DB}, // location_pin (countries and nodes)
        {0xE669, 0xE8DE}, // toc
        {0xE043, 0xE853}, // account_circle
        {0xE042, 0xE851}, // account_box
        {0xF085E, 0xE3C9}, // edit (edit_square is not in the system font)
        {0xE694, 0xF0FB}, // upgrade
        {0xE59C, 0xE8CC}, // shopping_cart (plans)
        {0xF37D, 0xF1CC}, // shopping_bag (outlined falls back to the filled glyph)
        {0xE13E, 0xE8F6}, // card_giftcard
        {0xE593, 0xE80D}, // share
        {0xE45C, 0xE89E}, // open_in_new
        {0xEF7A, 0xF22E}, // contact_page (outlined falls back to the filled glyph)
        {0xE4A3, 0xE324}, // phone_android
        {0xE5C6, 0xE32C}, // smartphone
        {0xE621, 0xF0E2}, // support_agent
        {0xE4A9, 0xE61D}, // phone_in_talk
        {0xF00CF, 0xE8AF}, // question_answer (rounded falls back to the filled glyph)
        {0xF0B0, 0xE0BF}, // forum (outlined falls back to the filled glyph)
        {0xE08F, 0xE5C3}, // apps (top sites)
        {0xE57F, 0xE8B8}, // settings
        {0xE581, 0xE8B9}, // settings_applications
        {0xE366, 0xE894}, // language
        {0xF6A8, 0xE1B1}, // devices (rounded falls back to the filled glyph)
        {0xE33D, 0xE88F}, // info_outline
        {0xEAAC, 0xE9BA}, // logout
        {0xF88B, 0xE9BA}, // logout
        {0xEAAB, 0xEA77}, // login
        {0xF88A, 0xEA77}, // login
        {0xE2F2, 0xF10B}, // handyman
        {0xE450, 0xE7F7}, // notifications_active
        {0xE670, 0xE913}, // touch_app
        {0xF0586, 0xEA6B}, // telegram
        {0xE6DD, 0xE051}, // web
        {0xE172, 0xE2C0}, // cloud_download
        {0xE37B, 0xE0F0}, // lightbulb
        {0xE115, 0xE868}, // bug_report
        {0xF85A, 0xE157}, // link
        {0xE15F, 0xE5CC}, // chevron_right
        {0xE567, 0xE8B6}, // search
        {0xE662, 0xE425}, // timer
        {0xE038, 0xE190}, // access_alarm
        {0xF691, 0xE1AF}, // data_usage (rounded falls back to the filled glyph)
        {0xE660, 0xE422}, // timelapse
        {0xF6DF, 0xF090}, // download (rounded falls back to the filled glyph)
        {0xE145, 0xE145}, // add
        {0xE15B, 0xE15B}, // remove
        {0xE8CC, 0xE8CC}, // shopping_cart
        {0xE54E, 0xE54E}, // local_offer
        {0xE8A1, 0xE8A1}, // payment
        {0xE000, 0xE000}, // error
        {0xE14C, 0xE14C}, // clear
        {0xE837, 0xE837}, // radio_button_checked
        {0xE836, 0xE836}, // radio_button_unchecked
        {0xE3C9, 0xE3C9}, // edit
        {0xE878, 0xE878}, // event
        {0xE1AF, 0xE1AF}, // data_usage
        {0xE8D0, 0xE8D0}, // stars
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
