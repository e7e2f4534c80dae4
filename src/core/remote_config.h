#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

namespace vx {

// The backend's configuration map: every value as text, read at the point of use with a default.
QHash<QString, QString> &remoteConfig();
QString configValue(const QString &key, const QString &fallback = {});
// True when the value's text in lower case is "true", "1" or "on"; null is false.
bool isTruthy(const QVariant &value);

} // namespace vx
