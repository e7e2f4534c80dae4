/*
 * Turns a server response into a flat table of texts plus an update record, and answers typed
 * questions from that table. RemoteConfig::apply replaces both as a whole; the free functions read
 * through a ConfigValues and mostly fall back to a default when an entry is missing or cannot be
 * parsed. Feature switches are entries that hold JSON text themselves, parsed again on each
 * question and matched against the app's channel, bundle and version.
 */
#include "core/remote_config.h"

#include "core/app_statics.h"
#include "core/logging.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vx {

namespace {

constexpr int kDefaultRefreshMinutes = 15;
constexpr int kDefaultPopupDisplayLimit = 3;

std::optional<int> parseInt(const QString &text)
{
    bool ok = false;
    // Blanks around the number are accepted; "3.5" or "15m" does not convert and gives nullopt.
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QJsonObject objectAt(const QJsonObject &object, const char *first, const char *second = nullptr)
{
    // toObject gives an empty object for a missing or differently typed value, so a broken path
    // yields no entries instead of an error.
    QJsonValue v = object.value(QLatin1String(first));
    if (second)
        v = v.toObject().value(QLatin1String(second));
    return v.toObject();
}

QString variantText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return value.toVariant().toString();
}

} // namespace

QString RemoteConfig::value(const QString &key, const QString &fallback) const
{
    const auto it = m_values.constFind(key);
    // A null text stands for a JSON null from normalizeConfigEntry and counts as missing.
    return (it == m_values.cend() || it->isNull()) ? fallback : *it;
}

std::optional<QString> presentConfigValue(const ConfigValues &config, const QString &key)
{
    const QString value = config.value(key);
    return value.isNull() ? std::nullopt : std::optional<QString>(value);
}

bool isTruthy(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    const QString text = value.toString().toLower();
    // The whole text must match, in any case: "ON" and a JSON true or 1 pass, "yes" and " true" do
    // not.
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("on");
}

QRegularExpression configPattern(const ConfigValues &config, const QString &key, const QString &fallbackPattern)
{
    const QString pattern = config.value(key);
    // An empty pattern would match every text, so it counts as not set.
    if (!pattern.isEmpty()) {
        QRegularExpression candidate(pattern);
        if (candidate.isValid())
            return candidate;
        logMessage(QStringLiteral("config pattern %1 is not valid; using the built-in one").arg(key));
    }
    return QRegularExpression(fallbackPattern);
}

bool appReviewMode(const ConfigValues &config)
{
    // The switch is a feature record, so its status alone is not enough: the version must be
    // listed too.
    return isRemoteFeatureEnabled(config, QString::fromLatin1(kConfigAppReviewSwitch));
}

bool couponEnabled(const ConfigValues &config)
{
    return isTruthy(config.value(QString::fromLatin1(kConfigEnableCoupon), QStringLiteral("false")));
}

QString officialWeb(const ConfigValues &config)
{
    return config.value(QString::fromLatin1(kConfigOfficialWebDomain), QString(""));
}

int popupDisplayLimit(const ConfigValues &config)
{
    return parseInt(config.value(QString::fromLatin1(kConfigPopupDisplayLimit))).value_or(kDefaultPopupDisplayLimit);
}

std::pair<QString, QString> normalizeConfigEntry(const QString &key, const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return {key, QString()};
    QString text;
    // Containers become compact JSON text, the form isRemoteFeatureEnabled parses back.
    if (value.isObject())
        text = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    else if (value.isArray())
        text = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    else
        text = variantText(value);
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return {key, text};
}

void RemoteConfig::apply(const QJsonObject &response, const QString &lang)
{
    const QJsonObject entries = response.contains(QLatin1String("config"))
                                    ? objectAt(response, "config")
                                    : objectAt(response, "const", "kv");
    QHash<QString, QString> values;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        auto [key, value] = normalizeConfigEntry(it.key(), it.value());
        values.insert(key, value);
    }
    // Inserted last, so it wins over an entry of the same key in the response.
    values.insert(QString::fromLatin1(kConfigCurrentLang), lang);
    m_values = std::move(values);

    // "isUpdating" belongs to the update flow and outlives the record.
    const QJsonObject update = response.contains(QLatin1String("app_update"))
                                   ? objectAt(response, "app_update")
                                   : objectAt(response, "const", "update");
    // Built aside because the flag is read from the old record, which is replaced only at the end.
    QVariantMap info;
    info.insert(QString::fromLatin1(kUpdateIsUpdating),
                m_updateInfo.value(QString::fromLatin1(kUpdateIsUpdating), false).toBool());
    for (auto it = update.begin(); it != update.end(); ++it)
        info.insert(it.key(), it.value().toVariant());
    m_updateInfo = std::move(info);
}

int configuredRefreshMinutes(const ConfigValues &config)
{
    const int minutes = parseInt(config.value(QString::fromLatin1(kConfigUpdateInterval)))
                            .value_or(kDefaultRefreshMinutes);
    // Zero, negative and unreadable values all give 15; a readable 1 or more is taken as it is,
    // with no upper bound.
    return minutes < 1 ? kDefaultRefreshMinutes : minutes;
}

bool isVersionListed(const QString &key, const QJsonObject &record)
{
    if (!record.contains(key))
        return false;
    const QString text = variantText(record.value(key));
    if (text.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
        return true;
    const QString version = appVersion();
    // Parts are compared whole and untrimmed: "1.4.0|1.5.0" lists 1.5.0 but not 1.5.
    const QStringList parts = text.split(QLatin1Char('|'));
    return std::any_of(parts.cbegin(), parts.cend(), [&](const QString &p) { return p == version; });
}

bool isRemoteFeatureEnabled(const ConfigValues &config, const QString &key)
{
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(config.value(key, QStringLiteral("{}")).toUtf8());
        if (!doc.isObject())
            return false;
        const QJsonObject record = doc.object();
        if (!isTruthy(record.value(QLatin1String("status")).toVariant()))
            return false;
        const QString ch = channel();
        const QString bundle = bundleId();
        const QString sep = QStringLiteral("::");
        const QStringList keys{ch, bundle, ch + sep + bundle, QStringLiteral("macos"),
                               QStringLiteral("macos") + sep + bundle};
        // One listing is enough. With status "1" and macos "1.4.0|1.5.0", version 1.5.0 returns
        // true; 1.6.0 matches no part, and with no other key present the answer is false.
        for (const QString &k : keys) {
            if (isVersionListed(k, record))
                return true;
        }
        return false;
    } catch (...) {
        // An exception on the way leaves the feature off.
        return false;
    }
}

} // namespace vx
