#include "core/translation.h"

#include "core/locale_model.h"

namespace vx {

QString tr(const QString &key, const TrOptions &options)
{
    return translationServiceOf().translate(key, options);
}

QString trFirstOf(const QStringList &keys, const TrOptions &options)
{
    return translationServiceOf().translateFirstOf(keys, options);
}

} // namespace vx
