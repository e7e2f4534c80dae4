#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace vx {

// Values fixed per build (keys, salts, built-in hosts). The development values
// ship in config/build_settings.json; a JSON file named in the environment
// variable VELMORIX_SETTINGS_FILE replaces any top-level key at run time.
class BuildSettings
{
public:
    static constexpr const char *overrideVariable = "VELMORIX_SETTINGS_FILE";

    static QJsonValue value(const QString &key);
    static QString string(const QString &key, const QString &fallback = {});
    // A whole number; the fallback when the key is absent or holds something else.
    static qint64 integer(const QString &key, qint64 fallback);

    // The merged settings; loaded on first use.
    static const QJsonObject &all();
    // Drops the cached settings so the next read loads them again (tests).
    static void reload();
    // Replaces one key for the rest of the process (tests).
    static void overrideValue(const QString &key, const QJsonValue &value);
};

} // namespace vx
