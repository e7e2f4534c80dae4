/*
 * Extends the common error popup, titled with a translated text, by the caller's message, which is
 * passed on untranslated.
 */
#include "ui/products_error_dialog.h"

#include "core/translation.h"

namespace vx {

DialogRequest buildProductsErrorDialog(const Translator &texts, const QString &message)
{
    DialogRequest request = buildErrorPopup(texts.translate(QStringLiteral("iap_store_products_error")));
    request.options.insert(QStringLiteral("leadingMessage"), message);
    return request;
}

} // namespace vx
