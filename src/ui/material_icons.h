#pragma once

#include <QString>

namespace vx {

// Code points of the icon font the screens were designed with, by role.
namespace icon {
inline constexpr int kNoInternet = 0xE5B5;        // host warning of the page frame
inline constexpr int kBrandReset = 0xE51B;        // listed-host warning of the page frame
inline constexpr int kClose = 0xE16A;             // cross of the error ring
inline constexpr int kCloseOutlined = 0xEF5A;     // close icon of popups
inline constexpr int kDoubleArrowUp = 0xF0532;    // scroll hint above
inline constexpr int kDoubleArrowDown = 0xF052F;  // scroll hint below
inline constexpr int kPower = 0xE4E3;             // connect button without its picture
inline constexpr int kMenu = 0xE3DC;              // menu button of the home app bar
inline constexpr int kPersonOff = 0xE496;         // sign-in button, nobody signed in
inline constexpr int kPerson = 0xE491;            // sign-in button, a guest
inline constexpr int kInfo = 0xE33C;              // warning header of popups
inline constexpr int kCheckCircle = 0xE159;       // success header of popups
inline constexpr int kVisibility = 0xE8F4;        // password shown
inline constexpr int kVisibilityOff = 0xE8F5;     // password hidden
inline constexpr int kContentCopy = 0xE14D;       // copy button of the user-name field
inline constexpr int kArrowDropDown = 0xE5C5;     // country picker of the phone field
inline constexpr int kRefresh = 0xE5D5;           // captcha reload of the registration page
inline constexpr int kImage = 0xE3F4;             // captcha placeholder of the registration page
inline constexpr int kArrowBack = 0xE092;         // back button of a pushed page's bar
inline constexpr int kChevronRight = 0xE15F;      // rows that open another page
inline constexpr int kSearch = 0xE567;            // search fields
inline constexpr int kShare = 0xE593;             // share tiles
inline constexpr int kDownload = 0xF6DF;          // save tiles
inline constexpr int kAdd = 0xE145;               // more devices in the store's checkout bar
inline constexpr int kRemove = 0xE15B;            // fewer devices in the store's checkout bar
inline constexpr int kShoppingCart = 0xE8CC;      // checkout button of the store
inline constexpr int kLocalOffer = 0xE54E;        // coupon entry of the store
inline constexpr int kPayment = 0xE8A1;           // payment method without its picture
inline constexpr int kError = 0xE000;             // invalid coupon line of the store
inline constexpr int kClear = 0xE14C;             // coupon clear button of the store
inline constexpr int kRadioChecked = 0xE837;      // chosen row of the plan switch
inline constexpr int kRadioUnchecked = 0xE836;    // other rows of the plan switch
} // namespace icon

// The glyph of the system Material Icons font that stands for a design code point;
// an unknown code point gives the help glyph.
QString materialGlyph(int designCodePoint);
// Whether the table knows the code point.
bool hasMaterialGlyph(int designCodePoint);
// Loads the system icon font once; answers its family (empty when the font is missing).
QString materialIconFontFamily();

} // namespace vx
