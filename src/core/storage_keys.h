#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <span>

namespace vx {

// Every preference and secure-store key the client reads or writes, in one table: each line is
// the key's name in code, its stored name, the type of its value, what a read answers when it is
// absent and, for preferences, whether it survives the clean-up at every start. Reads and writes
// go through the typed keys this table makes (PreferenceStore and SecureValues take them).
//
// Kept preferences come first, in the order the start-up keep list names them.
#define VX_PREFERENCE_KEYS(X)                                                                      \
    X(version, "version", Text, "", true)                                                          \
    X(privacyPolicyAgreed, "privacyPolicyAgreed", Bool, false, true)                               \
    X(batteryOptimisationShown, "batteryOptimisationShown", Bool, false, true)                     \
    X(tours, "tours", Text, "", true)                                                              \
    X(appLaunchTime, "appLaunchTime", Text, "", true)                                              \
    X(nextConfig, "nextConfig", Text, "", true)                                                    \
    X(storedNotifications, "storedNotifications", Text, "", true)                                  \
    X(foregroundLastRun, "foregroundLastRun", Text, "", true)                                      \
    X(backgroundLastRun, "backgroundLastRun", Text, "", true)                                      \
    X(fcmLastRun, "fcmLastRun", Text, "", true)                                                    \
    X(langCode, "langCode", Text, "", true)                                                        \
    X(countryCode, "countryCode", Text, "", true)                                                  \
    X(lastCcc, "lastCCC", Int, 0, true)                                                            \
    X(globalMode, "globalMode", Bool, true, true)                                                  \
    X(dnsMode, "dnsMode", Text, "hide", true)                                                      \
    X(guest, "guest", Bool, false, true)                                                           \
    X(isNewUser, "isNewUser", Bool, false, true)                                                   \
    X(userNeverPurchased, "userNeverPurchased", Bool, false, true)                                 \
    X(showSitesOnConnect, "showSitesOnConnect", Bool, true, true)                                  \
    X(sitesStayOpen, "sitesStayOpen", Bool, false, true)                                           \
    X(host, "host", Text, "", true)                                                                \
    X(app, "app", Text, "", true)                                                                  \
    X(homeNoticePopupCount, "homeNoticePopupCount", Int, 0, true)                                  \
    X(dnsModePopupCount, "dnsModePopupCount", Int, 0, true)                                        \
    X(routeModePopupCount, "routeModePopupCount", Int, 0, true)                                    \
    X(lastInterstitialAdOpened, "lastInterstitialAdOpened", Bool, false, true)                     \
    X(isChannelAndSourceReset, "isChannelAndSourceReset", Bool, false, true)                       \
    X(appInstallTime, "appInstallTime", Text, "", true)                                            \
    X(hideRouteModeTip, "hideRouteModeTip", Bool, false, false)                                    \
    X(hideDnsModeTip, "hideDNSModeTip", Bool, false, false)                                        \
    X(hideHomeNotice, "hideHomeNotice", Bool, false, false)

// Secure values are texts; Json ones hold a JSON document and read as QJsonValue::Null when absent.
#define VX_SECURE_KEYS(X)                                                                          \
    X(user, "user", Json)                                                                          \
    X(username, "username", Text)                                                                  \
    X(password, "password", Text)                                                                  \
    X(lastOid, "lastOid", Text)                                                                    \
    X(deviceId, "deviceID", Text)                                                                  \
    X(hostList, "hostList", Json)                                                                  \
    X(needleList, "needleList", Json)                                                              \
    X(serverConfig, "serverConfig", Json)                                                          \
    X(newRelicToken, "newRelicToken", Text)                                                        \
    X(nodeSelection, "node", Json)                                                                 \
    X(nodes, "nodes", Json)                                                                        \
    X(remoteRegions, "remoteRegions", Json)                                                        \
    X(regionData, "regionData", Json)                                                              \
    X(pendingTransactions, "pendingTransactions", Json)                                            \
    X(homeNotice, "homeNotice", Text)

enum class KeyType { Text, Int, Bool, Json };
enum class KeyStore { Preferences, Secure };

// A preference whose value is a T; Fallback spells its default where T cannot be a constant.
template <typename T, typename Fallback = T>
struct PrefKey
{
    const char *name;
    Fallback fallback;
    QString key() const { return QString::fromLatin1(name); }
};
using TextPref = PrefKey<QString, const char *>;
using IntPref = PrefKey<qint64>;
using BoolPref = PrefKey<bool>;

struct SecureKey
{
    const char *name;
    KeyType type;
    QString key() const { return QString::fromLatin1(name); }
};

namespace pref {
#define VX_DECLARE_PREF(id, stored, type, fallback, kept) inline constexpr type##Pref id{stored, fallback};
VX_PREFERENCE_KEYS(VX_DECLARE_PREF)
#undef VX_DECLARE_PREF
} // namespace pref

namespace secure {
#define VX_DECLARE_SECURE(id, stored, type) inline constexpr SecureKey id{stored, KeyType::type};
VX_SECURE_KEYS(VX_DECLARE_SECURE)
#undef VX_DECLARE_SECURE
} // namespace secure

// One line of the table, for what looks at all keys at once.
struct StorageKeyRow
{
    const char *name;
    KeyType type;
    KeyStore store;
    // The absent value as the table spells it ("" for a text).
    const char *fallback;
    bool keptAtStart;
};

std::span<const StorageKeyRow> storageKeyTable();
// The preferences the start-up clean-up keeps, in the table's order.
QStringList preferencesKeptAtStart();
bool preferenceKeptAtStart(const QString &key);

} // namespace vx
