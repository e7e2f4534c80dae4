#pragma once

#include "core/remote_config.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace vx::test {

// A configuration a test fills by hand: values as the backend's configuration
// holds them (a null QString for a null value).
class ConfigMap : public ConfigValues
{
public:
    QString value(const QString &key, const QString &fallback = {}) const override
    {
        const auto it = values.constFind(key);
        return (it == values.cend() || it->isNull()) ? fallback : *it;
    }

    QHash<QString, QString> values;
};

// Gives config's key the value, as applying its values with that one would.
inline void insertConfigValue(RemoteConfig &config, const QString &key, const QString &value)
{
    QJsonObject entries;
    for (const QString &k : config.keys())
        entries.insert(k, config.value(k));
    entries.insert(key, value);
    const QVariantMap updates = config.updateInfo();
    config.apply(QJsonObject{{QStringLiteral("config"), entries}}, config.value(QString::fromLatin1(kConfigCurrentLang)));
    config.updateInfo() = updates;
}

} // namespace vx::test
