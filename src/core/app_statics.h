#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include "core/storage_keys.h"

namespace vx {

// App, brand and build statics: computed at first read, then kept; a later
// assignment replaces the kept value.

// Build identity (the package information).
QString appVersion();
QString buildNumber();
QString bundleId();


QString osVersion();

// Brand words. appWord and clipboardSource come from outside input (preferences,
// launch parameters, the diagnostics panel) and name files, accounts and asset
// paths, so a new value is taken only when it is 1 to 32 letters, digits, "_"
// or "-"; otherwise the previous value stays and the setter answers false.
QString appWord();
// The app word while the preferences name none.
inline constexpr const char *defaultAppWord = "pirn";
bool setAppWord(const QString &word);
QString clipboardSource();
bool setClipboardSource(const QString &source);
bool isValidBrandWord(const QString &word);
QString channel();

// Whether the store channel of bundleId equals channel.
bool isStoreBuild();
// The store channel of a bundle identifier; empty when it is not in the table.
QString storeChannelOfBundle(const QString &bundle);

// Preference keys of the brand words.

// The brand words as saved in the preferences. Until they are loaded the
// defaults are answered but not kept.
struct BrandPreferences
{
    std::optional<QString> appWord;
    bool channelAndSourceReset = false;
};
void loadBrandPreferences(const BrandPreferences &stored);

// Forgets every kept value (tests).
void resetAppStatics();

struct VersionTriple
{
    int major = 0;
    int minor = 0;
    int revision = 0;
    friend bool operator==(const VersionTriple &, const VersionTriple &) = default;
};

VersionTriple parseVersion(const QString &text);
// Whether candidate is older than reference.
bool isVersionOlder(const QString &reference, const QString &candidate);
// Whether appVersion (or the given current version) lies outside the inclusive
// range; a null or empty bound is open.
bool isVersionOutOfRange(const QString &maxVersion, const QString &minVersion);
bool isVersionOutOfRange(const QString &maxVersion, const QString &minVersion, const QString &current);

// A stable id in [0, modulus) for texts that are not decimal integers.
qint64 numericIdFromString(const QString &text, qint64 modulus = 2147483648LL);

// Lower case, every character outside a to z removed.
QString normalizeAudienceWord(const QString &text);

// One audience check, for the user type of the user it is made for; nullopt: no user is known,
// so no word that names a user type matches.
class AudienceCheck
{
public:
    // reviewMode: the configuration's review switch is on ("appReview" matches).
    AudienceCheck(std::optional<QString> userType, bool reviewMode)
        : m_userType(std::move(userType)), m_reviewMode(reviewMode)
    {
    }
    bool isAudienceMatch(const QVariant &word) const;

private:
    std::optional<QString> m_userType;
    bool m_reviewMode;
};

bool isAudienceMatch(const QVariant &word, const std::optional<QString> &userType, bool reviewMode);

// The shared one-line text form of a value: text as is, null as "null",
// booleans as "true"/"false", numbers in their shortest form, lists and maps as compact JSON.
QString valueToString(const QVariant &value);

} // namespace vx
