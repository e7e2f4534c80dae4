/*
 * Serves per-build settings from one cached JSON object, merged on first access from the built-in
 * resource and an optional override file. The typed readers go through value() and all(), so each
 * may trigger that load, and they replace unusable values with the caller's fallback. The size and
 * time bounds add a check for positive numbers. Changes to the file or the environment variable
 * show only after reload().
 */
#include "core/build_settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <optional>

namespace vx {

namespace {

std::optional<QJsonObject> &cache()
{
    static std::optional<QJsonObject> settings;
    return settings;
}

// A file that cannot be opened or parsed yields an empty object and a warning, so a bad override
// leaves the built-in values in force.
QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("build settings: cannot open %s", qPrintable(path));
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning("build settings: %s is not a JSON object (%s)", qPrintable(path),
                 qPrintable(error.errorString()));
        return {};
    }
    return doc.object();
}

QJsonObject load()
{
    QJsonObject merged = readObject(QStringLiteral(":/config/build_settings.json"));
    const QString overridePath = qEnvironmentVariable(BuildSettings::overrideVariable);
    if (!overridePath.isEmpty()) {
        const QJsonObject overrides = readObject(overridePath);
        // The merge is shallow: an override holding an object replaces the whole built-in object
        // under that key, nested members included.
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            merged.insert(it.key(), it.value());
    }
    return merged;
}

} // namespace

// The reference points into the cache, so it must not be used after reload().
const QJsonObject &BuildSettings::all()
{
    if (!cache())
        cache() = load();
    return *cache();
}

QJsonValue BuildSettings::value(const QString &key)
{
    return all().value(key);
}

QString BuildSettings::string(const QString &key, const QString &fallback)
{
    const QJsonValue v = value(key);
    return v.isString() ? v.toString() : fallback;
}

qint64 BuildSettings::integer(const QString &key, qint64 fallback)
{
    const QJsonValue v = value(key);
    // A numeric string such as "4096" is not a JSON number and gives the fallback, as does a
    // fraction like 2.5, which toInteger() cannot represent.
    return v.isDouble() ? v.toInteger(fallback) : fallback;
}

namespace {

// A positive whole number, else the fallback (a broken settings file never lifts a bound).
qint64 positiveSetting(const char *key, qint64 fallback)
{
    const qint64 v = BuildSettings::integer(QString::fromLatin1(key), fallback);
    return v > 0 ? v : fallback;
}

} // namespace

qint64 BuildSettings::answerMaxBytes()
{
    return positiveSetting(answerMaxBytesKey, 4 * 1024 * 1024);
}

std::chrono::milliseconds BuildSettings::answerIdleTimeout()
{
    return std::chrono::milliseconds(positiveSetting(answerIdleTimeoutKey, 10000));
}

qint64 BuildSettings::storedValueMaxBytes()
{
    return positiveSetting(storedValueMaxBytesKey, 4 * 1024 * 1024);
}

qint64 BuildSettings::installerMaxBytes()
{
    return positiveSetting(installerMaxBytesKey, qint64(512) * 1024 * 1024);
}

std::chrono::milliseconds BuildSettings::localMessageIdleTimeout()
{
    return std::chrono::milliseconds(positiveSetting(localMessageIdleTimeoutKey, 3000));
}

void BuildSettings::reload()
{
    // Values set through overrideValue() live only in the cache and are lost here too.
    cache().reset();
}

void BuildSettings::overrideValue(const QString &key, const QJsonValue &value)
{
    // Fills the cache first; dereferencing an empty one below would be undefined.
    all();
    cache()->insert(key, value);
}

} // namespace vx
