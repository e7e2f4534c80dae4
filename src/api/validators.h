#pragma once

#include <QString>

namespace vx {

class ConfigValues;

// The account input validators. Each reads its pattern from the configuration at every
// use: a missing or null value (or a pattern that does not compile) takes the built-in
// pattern, a configured empty pattern switches the test off.

inline constexpr auto kInvalidInputRegexKey = "invalid_input_regex";
inline constexpr auto kPhoneRegexKey = "phone_regex";
inline constexpr auto kEmailRegexKey = "email_regex";
inline constexpr auto kPhoneFormattingRegexKey = "phone_formatting_regex";

inline constexpr auto kDefaultInvalidInputPattern = R"([#&;])";
inline constexpr auto kDefaultPhonePattern = R"(^(?:\+\s*)?(?:\d\s*){1,16}$)";
inline constexpr auto kDefaultEmailPattern = R"(^\w+(?:[-+.]\w+)*@\w+(?:[-.]\w+)*\.\w+(?:[-.]\w+)*$)";
inline constexpr auto kDefaultPhoneFormattingPattern = R"(^(?:\D*8\D*6)|\D)";

// True when the text holds a character that no account input may contain.
bool isInvalidInput(const ConfigValues &config, const QString &text);
bool isPhoneNumber(const ConfigValues &config, const QString &text);
bool isEmailAddress(const ConfigValues &config, const QString &text);
// The text with every match of the formatting pattern removed (a leading 86 and the non-digits).
QString stripPhoneFormatting(const ConfigValues &config, const QString &text);

inline constexpr auto kPhonePrependKey = "phone_prepend";
inline constexpr auto kDefaultPhonePrepend = "86";

// The one form in which a phone number travels as an account name, whichever flow sends it:
// the country calling code and the national digits, without a plus sign. A number written
// with a leading plus carries its own calling code; any other is a number of the configured
// home country, so that country's code goes in front of its stripped digits.
QString phoneAccountName(const ConfigValues &config, const QString &text);

} // namespace vx
