#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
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

// The backend's configuration as its readers see it: every value as text, read
// at the point of use with a default.
class ConfigValues
{
public:
    virtual ~ConfigValues() = default;
    // The value of key; fallback when the key is missing or its value is null.
    virtual QString value(const QString &key, const QString &fallback = {}) const = 0;
};

// The value of key; none when the key is missing or its value is null.
std::optional<QString> presentConfigValue(const ConfigValues &config, const QString &key);

// True when the value's text in lower case is "true", "1" or "on"; null is false.
bool isTruthy(const QVariant &value);

// The server-supplied pattern under key when it is a valid regular expression,
// else the built-in fallback pattern.
QRegularExpression configPattern(const ConfigValues &config, const QString &key, const QString &fallbackPattern);

// Values derived from the configuration.
bool appReviewMode(const ConfigValues &config);
bool couponEnabled(const ConfigValues &config);
QString officialWeb(const ConfigValues &config);
int popupDisplayLimit(const ConfigValues &config);
// The refresh interval the configuration asks for, in minutes (15 when it
// names none or a bad one).
int configuredRefreshMinutes(const ConfigValues &config);

// A switch record bound to channels, bundle identifiers and versions.
bool isRemoteFeatureEnabled(const ConfigValues &config, const QString &key);
bool isVersionListed(const QString &key, const QJsonObject &record);

// One configuration entry as it is stored: the key and the value's text, with
// "\n" written as two characters turned into a line break and "&nbsp;" into a
// blank. A null (or missing) value stays null.
std::pair<QString, QString> normalizeConfigEntry(const QString &key, const QJsonValue &value);

// The backend's configuration of one client: the values of the last applied
// response (a null QString for a null value), its update record and the last
// response per language.
class RemoteConfig : public ConfigValues
{
public:
    QString value(const QString &key, const QString &fallback = {}) const override;
    QStringList keys() const { return m_values.keys(); }

    // Takes a configuration response's entries (the current shape or the older
    // "const"/"kv" one) and update record as the values of language lang.
    void apply(const QJsonObject &response, const QString &lang);

    // The update record of the last configuration plus "isUpdating", which
    // survives every application.
    QVariantMap &updateInfo() { return m_updateInfo; }
    const QVariantMap &updateInfo() const { return m_updateInfo; }
    // The last configuration response per language, for re-application without a fetch.
    QHash<QString, QJsonObject> &byLanguage() { return m_byLanguage; }

private:
    QHash<QString, QString> m_values;
    QVariantMap m_updateInfo;
    QHash<QString, QJsonObject> m_byLanguage;
};

} // namespace vx
