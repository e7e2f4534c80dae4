/*
 * Checks the length first, then each UTF-16 unit, stopping at the first misfit.
 */
#include "core/word_check.h"

namespace vx {

bool isAsciiWord(QStringView text, qsizetype minLength, qsizetype maxLength, QLatin1StringView extra)
{
    if (text.size() < minLength || text.size() > maxLength)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        const bool digit = u >= u'0' && u <= u'9';
        // The 0x7f test must precede the narrowing to char: U+012D would otherwise become 0x2D and
        // match a '-' in extra.
        if (!letter && !digit && (u > 0x7f || !extra.contains(QLatin1Char(char(u)))))
            return false;
    }
    return true;
}

} // namespace vx
