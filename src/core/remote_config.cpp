#include "core/remote_config.h"

namespace vx {

QHash<QString, QString> &remoteConfig()
{
    static QHash<QString, QString> config;
    return config;
}

QString configValue(const QString &key, const QString &fallback)
{
    const auto it = remoteConfig().constFind(key);
    return it == remoteConfig().cend() ? fallback : *it;
}

bool isTruthy(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    const QString text = value.toString().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("on");
}

} // namespace vx
