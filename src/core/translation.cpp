/*
 * Shorthands that pass key and options to the shared LocaleModel instance and return its answer.
 */
#include "core/translation.h"

#include "core/locale_model.h"

namespace vx {

QString tr(const QString &key, const TrOptions &options)
{
    return LocaleModel::instance().translate(key, options);
}

QString trFirstOf(const QStringList &keys, const TrOptions &options)
{
    return LocaleModel::instance().translateFirstOf(keys, options);
}

} // namespace vx
