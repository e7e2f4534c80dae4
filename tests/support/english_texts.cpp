/*
 * Loads the English table from the source tree into a locale model, for an existing model or a
 * ready-made one.
 */
#include "support/english_texts.h"

#include <QFile>

namespace vx::test {

bool loadEnglishTexts(LocaleModel &model)
{
    QFile en(QStringLiteral(VX_SOURCE_DIR "/lib/l10n/en.json"));
    // Returns before the model is touched, so a failure leaves its language as it was.
    if (!en.open(QIODevice::ReadOnly))
        return false;
    model.mergeAssetTranslations(QString::fromLatin1(kLangEnglish), en.readAll());
    model.setLanguage(QString::fromLatin1(kLangEnglish));
    return true;
}

EnglishTexts::EnglishTexts(std::shared_ptr<const ConfigValues> config)
    : LocaleModel(QLocale(QLocale::English), std::move(config))
{
    loadEnglishTexts(*this);
}

} // namespace vx::test
