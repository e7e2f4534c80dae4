/*
 * Keeps one process-wide record of app, brand and platform values, and holds the helpers that
 * compare versions, turn text into ids and match audience words. A getter returns the kept value
 * if there is one, otherwise it derives one from the loaded preferences or a constant. Setters
 * write straight into the record and loadBrandPreferences() supplies the input for later
 * derivations, so the order of load, set and first read decides the answer. Audience matching
 * builds on this state through channel().
 */
#include "core/app_statics.h"

#include "core/remote_config.h"

#include "core/logging.h"
#include "core/service_locator.h"
#include "core/word_check.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSysInfo>

namespace vx {

namespace {

inline constexpr const char *defaultSource = "sorvek";
inline constexpr const char *defaultChannel = "seo";

// An empty field means nothing was derived or set yet. An empty stored means the preferences were
// never loaded, which differs from loaded preferences that name no word.
struct Statics
{
    std::optional<QString> appWord;
    std::optional<QString> clipboardSource;
    std::optional<QString> channel;
    std::optional<QString> osVersion;
    std::optional<BrandPreferences> stored;
};

Statics &statics()
{
    // Built on first use, so a read during static initialisation elsewhere still finds a
    // constructed record.
    static Statics s;
    return s;
}

// False both when the flag is off and when nothing is loaded; callers test stored themselves
// before they keep a value.
bool channelAndSourceReset()
{
    const auto &stored = statics().stored;
    return stored && stored->channelAndSourceReset;
}

} // namespace

QString appVersion() { return QStringLiteral(VX_APP_VERSION); }
QString buildNumber() { return QStringLiteral(VX_BUILD_NUMBER); }
QString bundleId() { return QStringLiteral(VX_BUNDLE_ID); }


QString osVersion()
{
    if (!statics().osVersion)
        statics().osVersion = QSysInfo::prettyProductName();
    return *statics().osVersion;
}

bool isValidBrandWord(const QString &word)
{
    // Shared by both setters and by appWord() for the saved word, so a change here shifts what all
    // three accept.
    return isAsciiWord(word, 1, 32, QLatin1StringView("_-"));
}

QString appWord()
{
    Statics &s = statics();
    if (s.appWord)
        return *s.appWord;
    if (!s.stored)
        return QString::fromLatin1(defaultAppWord); // kept only once the preferences are known
    const std::optional<QString> &stored = s.stored->appWord;
    // loadBrandPreferences() takes the saved word unchecked, so it is tested here. A rejected word
    // is logged once: the default is then kept and later reads return early.
    if (stored && !isValidBrandWord(*stored)) {
        logMessage(QStringLiteral("app word in preferences rejected"));
        s.appWord = QString::fromLatin1(defaultAppWord);
    } else {
        s.appWord = stored.value_or(QString::fromLatin1(defaultAppWord));
    }
    return *s.appWord;
}

bool setAppWord(const QString &word)
{
    if (!isValidBrandWord(word)) {
        logMessage(QStringLiteral("app word rejected: not 1-32 letters, digits, _ or -"));
        return false;
    }
    statics().appWord = word;
    return true;
}

QString clipboardSource()
{
    Statics &s = statics();
    if (s.clipboardSource)
        return *s.clipboardSource;
    // The reset flag selects the constant default, not the current appWord(): after
    // setAppWord("abc") with the flag on, this still answers "pirn".
    const QString value = channelAndSourceReset() ? QString::fromLatin1(defaultAppWord)
                                                  : QString::fromLatin1(defaultSource);
    if (s.stored)
        s.clipboardSource = value;
    return value;
}

bool setClipboardSource(const QString &source)
{
    if (!isValidBrandWord(source)) {
        logMessage(QStringLiteral("source alias rejected: not 1-32 letters, digits, _ or -"));
        return false;
    }
    statics().clipboardSource = source;
    return true;
}

QString channel()
{
    Statics &s = statics();
    if (s.channel)
        return *s.channel;
    const QString value = channelAndSourceReset() ? QString::fromLatin1(defaultAppWord)
                                                  : QString::fromLatin1(defaultChannel);
    // Without this condition a read before the load would fix "seo" and a reset flag loaded later
    // would have no effect.
    if (s.stored)
        s.channel = value;
    return value;
}

QString storeChannelOfBundle(const QString &bundle)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("net.qimdu.appstore"), QStringLiteral("appstore")},
        {QStringLiteral("com.velmorix.app"), QStringLiteral("googleplay")},
        {QStringLiteral("com.velmorix.store"), QStringLiteral("googleplay")},
        {QStringLiteral("com.velmorix.macos"), QStringLiteral("macappstore")},
        {QStringLiteral("com.dravonkul.appstore"), QStringLiteral("pirn_appstore")},
        {QStringLiteral("com.dravonkul.app"), QStringLiteral("googleplay")},
    };
    return table.value(bundle);
}

bool isStoreBuild()
{
    const QString store = storeChannelOfBundle(bundleId());
    return !store.isEmpty() && store == channel();
}

void resetAppStatics()
{
    // Drops the loaded preferences as well, so derived brand words are not kept again until the
    // next loadBrandPreferences().
    statics() = Statics{};
}

// Replaces only the input for derivation. Words already kept or set stay as they are, so this has
// to run before the first set or after resetAppStatics() to decide the answer.
void loadBrandPreferences(const BrandPreferences &stored)
{
    statics().stored = stored;
}

// Never fails: a missing, empty, non-decimal or int-overflowing part counts as 0, and parts after
// the third are ignored. " 1.x.7.9 " gives {1, 0, 7}.
VersionTriple parseVersion(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    auto part = [&parts](int i) {
        if (i >= parts.size())
            return 0;
        const QString &p = parts.at(i);
        // Only plain decimal digits count: no sign, no blanks.
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return 0;
        }
        bool ok = false;
        const int value = p.toInt(&ok);
        return ok ? value : 0;
    };
    return VersionTriple{part(0), part(1), part(2)};
}

bool isVersionOlder(const QString &reference, const QString &candidate)
{
    const VersionTriple r = parseVersion(reference);
    const VersionTriple c = parseVersion(candidate);
    // The first differing part decides, compared as numbers: 2.9 is older than 2.10 because 9 <
    // 10. Equal versions fall through to the last comparison and are not older.
    if (c.major != r.major)
        return c.major < r.major;
    if (c.minor != r.minor)
        return c.minor < r.minor;
    return c.revision < r.revision;
}

bool isVersionOutOfRange(const QString &maxVersion, const QString &minVersion)
{
    return isVersionOutOfRange(maxVersion, minVersion, appVersion());
}

bool isVersionOutOfRange(const QString &maxVersion, const QString &minVersion, const QString &current)
{
    if (!minVersion.isEmpty() && isVersionOlder(minVersion, current))
        return true;
    if (maxVersion.isEmpty())
        return false;
    // The arguments are swapped on purpose: the question is whether the maximum is older than the
    // current version. With maximum "2.0", current 2.0.0 is inside and 2.0.1 is outside.
    return isVersionOlder(current, maxVersion);
}

// Joins the decimal codes of the UTF-16 units into chunks and sums them. "aaaaaa" gives the chunk
// 979797979797, which modulo 2147483648 is 545436309. Changing the chunk length or a mask changes
// the ids of existing texts.
qint64 numericIdFromString(const QString &text, qint64 modulus)
{
    constexpr quint64 low43 = (quint64(1) << 43) - 1;
    constexpr quint64 low51 = (quint64(1) << 51) - 1;
    quint64 sum = 0;
    QString digits;
    for (QChar unit : text) {
        digits += QString::number(unit.unicode());
        // A chunk has at most 11 digits before a unit adds up to 5 more, so it stays within 16
        // digits and toULongLong() cannot overflow.
        if (digits.size() > 11) {
            sum = (sum + (digits.toULongLong() & low43)) & low51;
            digits.clear();
        }
    }
    if (!digits.isEmpty())
        sum = (sum + digits.toULongLong()) & low51;
    if (modulus <= 0)
        return 0;
    const qint64 result = qint64(sum) % modulus;
    return result < 0 ? result + modulus : result;
}

QString normalizeAudienceWord(const QString &text)
{
    QString out;
    const QString lower = text.toLower();
    for (QChar c : lower) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            out += c;
    }
    return out;
}

bool AudienceCheck::isAudienceMatch(const QVariant &word) const
{
    const QString text = valueToString(word);
    // These compare the raw text, case included, because normalizing would strip the dots, digits
    // and underscores that a bundle id or channel can contain.
    if (text == QLatin1String("macos") || text == channel() || text == bundleId())
        return true;
    const QString normalized = normalizeAudienceWord(text);
    if (m_reviewMode && normalized == QLatin1String("appreview"))
        return true;
    // Without a known user even "loggedOut" does not match.
    if (!m_userType)
        return false;
    const QString userType = normalizeAudienceWord(*m_userType);
    if (normalized == userType)
        return true;
    // Both sides are normalized, so a user type "Guest" counts as anonymous and the word
    // "logged_out" then matches it.
    const bool anonymous = userType == QLatin1String("guest") || userType == QLatin1String("anonymous");
    if (normalized == QLatin1String("loggedout"))
        return anonymous;
    if (normalized == QLatin1String("loggedin"))
        return !anonymous;
    return false;
}

bool isAudienceMatch(const QVariant &word, const std::optional<QString> &userType, bool reviewMode)
{
    return AudienceCheck(userType, reviewMode).isAudienceMatch(word);
}

QString valueToString(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as "0.3", and
        // 1.0 as "1".
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QJsonArray:
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(value.toList()))
                                     .toJson(QJsonDocument::Compact));
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QJsonObject:
        // The map and the JSON object both order their keys, so a hash yields the same text
        // whatever its iteration order.
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(value.toMap()))
                                     .toJson(QJsonDocument::Compact));
    default:
        return value.toString();
    }
}

} // namespace vx
