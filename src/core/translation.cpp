#include "core/translation.h"

#include "core/locale_model.h"

namespace vx {

namespace {
QString &currentLanguageValue()
{
    static QString lang = QString::fromLatin1(kLangEnglish);
    return lang;
}
} // namespace

QString tr(const QString &key, const TrOptions &options)
{
    return translationServiceOf().translate(key, options);
}

QString trFirstOf(const QStringList &keys, const TrOptions &options)
{
    return translationServiceOf().translateFirstOf(keys, options);
}

QString currentLanguage()
{
    return currentLanguageValue();
}

void setCurrentLanguage(const QString &lang)
{
    currentLanguageValue() = lang;
}

} // namespace vx
