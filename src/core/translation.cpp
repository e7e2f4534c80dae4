#include "core/translation.h"

namespace vx {

// Placeholder until the locale model lands: answers the default or the key.
QString tr(const QString &key, const TrOptions &options)
{
    return options.defaultText.isEmpty() ? key : options.defaultText;
}

QString trFirstOf(const QStringList &keys, const TrOptions &options)
{
    return keys.isEmpty() ? options.defaultText : tr(keys.first(), options);
}

} // namespace vx
