#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace vx {

// Configuration keys, preference and secure-store names of this module.
inline constexpr auto kConfigApiVersion = "api_version";
inline constexpr auto kConfigAppReviewSwitch = "app_review_switch";
inline constexpr auto kConfigEnableCoupon = "enable_coupon";
inline constexpr auto kConfigOfficialWebDomain = "official_web_domain";
inline constexpr auto kConfigPopupDisplayLimit = "popup_display_limit";
inline constexpr auto kConfigNewRelicLogEvents = "new_relic_log_events";
inline constexpr auto kConfigNewRelicToken = "new_relic_token";
inline constexpr auto kConfigUpdateInterval = "config_update_interval";
inline constexpr auto kConfigCurrentLang = "currentLang";
inline constexpr auto kPrefNextConfig = "nextConfig";
inline constexpr auto kSecureServerConfig = "serverConfig";
inline constexpr auto kSecureNewRelicToken = "newRelicToken";
inline constexpr auto kUpdateIsUpdating = "isUpdating";
// Freshness-cache path and in-flight flag of the configuration.
inline constexpr auto kConfigPath = "config";

// The backend's configuration map: every value as text (a null QString for a
// null value), read at the point of use with a default.
QHash<QString, QString> &remoteConfig();
// The value of key; fallback when the key is missing or its value is null.
QString configValue(const QString &key, const QString &fallback = {});
// True when the value's text in lower case is "true", "1" or "on"; null is false.
bool isTruthy(const QVariant &value);

// The server-supplied pattern under key when it is a valid regular expression,
// else the built-in fallback pattern.
QRegularExpression configPattern(const QString &key, const QString &fallbackPattern);

// The update record of the last configuration plus "isUpdating", which
// survives every application.
QVariantMap &updateInfo();
// The last configuration response per language, for re-application without a fetch.
QHash<QString, QJsonObject> &configByLanguage();

// Values derived at every application.
QString apiVersion();
void setApiVersion(const QString &version);
QString apiMode();
void setApiMode(const QString &mode);
// The API mode of a host: apiVersion for "" and HTTP(S) hosts, else the socket mode.
QString hostKindOf(const QString &host);
bool appReviewMode();
bool couponEnabled();
QString officialWeb();
int popupDisplayLimit();
// 0 until the first application.
int configRefreshMinutes();

// One configuration entry as it is stored: the key and the value's text, with
// "\n" written as two characters turned into a line break and "&nbsp;" into a
// blank. A null (or missing) value stays null.
std::pair<QString, QString> normalizeConfigEntry(const QString &key, const QJsonValue &value);

struct ApplyConfigOptions
{
    QString lang;                    // empty: the current language
    bool awaitNotifications = false; // complete only after the notifications are scheduled
};

// Applies a configuration response in its fixed order of steps.
QCoro::Task<> applyRemoteConfig(QJsonObject response, ApplyConfigOptions options = {});

// Applies the response saved under "serverConfig", when there is one (start-up).
QCoro::Task<> applySavedServerConfig();

struct RefreshConfigOptions
{
    QString host;
    bool useServerStamps = false;
    std::optional<bool> fallBackToCache;
    bool reapplyCached = false;
    std::optional<std::chrono::milliseconds> maxAge;
    bool awaitNotifications = false;
    QString state;
};

// The error a refresh answers with: the exception of the fetch and its text.
struct ConfigRefreshError
{
    std::exception_ptr error;
    QString message;
};

// Fetches and applies the configuration when it is due. Never throws: answers
// nullopt on success or when nothing was due, else the error of the fetch.
QCoro::Task<std::optional<ConfigRefreshError>> refreshConfig(RefreshConfigOptions options = {});

// The periodic check (every 60 seconds; refetch when older than the interval).
void startConfigRefreshTimer();
void stopConfigRefreshTimer();
bool configRefreshTimerActive();
// Tests shorten the check period; zero restores 60 seconds.
void setConfigCheckPeriod(std::chrono::milliseconds period);
// Reads "config_update_interval", restarts the timer when it changed and
// writes "nextConfig".
void updateConfigSchedule();

// A switch record bound to channels, bundle identifiers and versions.
bool isRemoteFeatureEnabled(const QString &key);
bool isVersionListed(const QString &key, const QJsonObject &record);

// Telemetry switches and token from the configuration. Never throws.
QCoro::Task<> applyTelemetryConfig();

// Back to the state before any configuration (tests).
void resetRemoteConfigState();

} // namespace vx
