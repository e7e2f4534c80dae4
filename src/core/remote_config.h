#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <utility>

#include "core/storage_keys.h"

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
bool appReviewMode();
bool couponEnabled();
QString officialWeb();
int popupDisplayLimit();

// One configuration entry as it is stored: the key and the value's text, with
// "\n" written as two characters turned into a line break and "&nbsp;" into a
// blank. A null (or missing) value stays null.
std::pair<QString, QString> normalizeConfigEntry(const QString &key, const QJsonValue &value);

// Takes a configuration response's entries (the current shape or the older
// "const"/"kv" one) and update record as the values of language lang, and
// derives the values above from them.
void applyConfigValues(const QJsonObject &response, const QString &lang);

// The refresh interval the configuration asks for, in minutes (15 when it
// names none or a bad one).
int configuredRefreshMinutes();

// A switch record bound to channels, bundle identifiers and versions.
bool isRemoteFeatureEnabled(const QString &key);
bool isVersionListed(const QString &key, const QJsonObject &record);

// Back to the values before any configuration (tests).
void resetRemoteConfigState();

} // namespace vx
