#include "screens/share/share_pages.h"

#include "core/remote_config.h"

namespace vx {

SharePages::SharePages(ClipboardWriter clipboard, SnackBarHost &snackBar, const Translator &texts)
    : m_clipboard(std::move(clipboard)), m_snackBar(snackBar), m_texts(texts)
{
}

QObject *SharePages::referAppPage(QObject *owner)
{
    return new ReferAppPageState([](const QString &key) { return configValue(key); }, m_clipboard, m_snackBar,
                                 m_texts, owner);
}

} // namespace vx
