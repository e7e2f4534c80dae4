/*
 * Checks account input against configurable patterns and turns phone numbers into account names.
 * The three tests share matchesSomewhere, which gets its pattern from patternFor; phoneAccountName
 * relies on stripPhoneFormatting, which uses the same lookup.
 */
#include "api/validators.h"

#include "core/remote_config.h"

#include <QRegularExpression>

namespace vx {

namespace {

// The pattern to use; none when the configuration switches the test off.
std::optional<QRegularExpression> patternFor(const ConfigValues &config, const char *key, const char *fallback)
{
    const QString name = QString::fromLatin1(key);
    const QString configured = config.value(name);
    // isEmpty() holds for a null string too, so without the isNull() test a missing key would
    // switch the test off instead of taking the fallback.
    if (!configured.isNull() && configured.isEmpty())
        return std::nullopt;
    return configPattern(config, name, QString::fromLatin1(fallback));
}

// Searches anywhere in the text; a pattern must carry its own ^ and $ to cover the whole. Empty
// text or a switched-off pattern answers false: isInvalidInput then objects to nothing, while the
// phone and email tests accept nothing.
bool matchesSomewhere(const ConfigValues &config, const QString &text, const char *key, const char *fallback)
{
    if (text.isEmpty())
        return false;
    const auto pattern = patternFor(config, key, fallback);
    return pattern && pattern->match(text).hasMatch();
}

} // namespace

bool isInvalidInput(const ConfigValues &config, const QString &text)
{
    return matchesSomewhere(config, text, kInvalidInputRegexKey, kDefaultInvalidInputPattern);
}

bool isPhoneNumber(const ConfigValues &config, const QString &text)
{
    return matchesSomewhere(config, text, kPhoneRegexKey, kDefaultPhonePattern);
}

bool isEmailAddress(const ConfigValues &config, const QString &text)
{
    return matchesSomewhere(config, text, kEmailRegexKey, kDefaultEmailPattern);
}

QString stripPhoneFormatting(const ConfigValues &config, const QString &text)
{
    if (text.isEmpty())
        return text;
    const auto pattern = patternFor(config, kPhoneFormattingRegexKey, kDefaultPhoneFormattingPattern);
    if (!pattern)
        return text;
    QString result = text;
    // With the built-in pattern "+86 555-010" loses "+86", then the space and the dash, leaving
    // "555010". The anchored part matches once, at the start.
    return result.remove(*pattern);
}

// With the defaults "+1 555 010" gives "1555010", and "555 010" gives "86555010". "86 555 010"
// gives "86555010" as well, because its 86 is stripped before the prefix goes on.
QString phoneAccountName(const ConfigValues &config, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('+'))) {
        QString digits;
        for (const QChar c : trimmed) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        }
        return digits;
    }
    return config.value(QString::fromLatin1(kPhonePrependKey), QString::fromLatin1(kDefaultPhonePrepend))
        + stripPhoneFormatting(config, trimmed);
}

} // namespace vx
