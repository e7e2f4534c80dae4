#pragma once

#include "core/remote_config.h"

#include <QHash>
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

} // namespace vx::test
