#pragma once

#include "screens/share/refer_app_page_state.h"

#include <QObject>

namespace vx {

class SnackBarHost;
class Translator;

// Makes the sharing pages' states for their views.
class SharePageMaker
{
public:
    virtual ~SharePageMaker() = default;
    virtual QObject *referAppPage(QObject *owner) = 0;
};

// The sharing pages over the configuration, the clipboard and the snack bar.
class SharePages final : public SharePageMaker
{
public:
    SharePages(ClipboardWriter clipboard, SnackBarHost &snackBar, const Translator &texts);

    QObject *referAppPage(QObject *owner) override;

private:
    ClipboardWriter m_clipboard;
    SnackBarHost &m_snackBar;
    const Translator &m_texts;
};

} // namespace vx
