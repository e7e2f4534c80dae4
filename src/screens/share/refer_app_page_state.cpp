/*
 * Finds the link to share, picks the message that suits it and copies it on request. link() reads
 * the configuration at each call, and the message and the copying both build on it, so they follow
 * the same rule.
 */
#include "screens/share/refer_app_page_state.h"

#include "core/translation.h"
#include "ui/snack_bar_host.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vx {

void writeSystemClipboard(const QString &text)
{
    // Without a clipboard the text is dropped silently.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

ReferAppPageState::ReferAppPageState(std::function<QString(const QString &)> configText, ClipboardWriter clipboard,
                                     SnackBarHost &snackBar, const Translator &texts, QObject *parent)
    : PageState(parent), m_configText(std::move(configText)), m_clipboard(std::move(clipboard)),
      m_snackBar(snackBar), m_texts(texts)
{
}

QString ReferAppPageState::link() const
{
    // The order is the priority. Values are trimmed first, so one of blanks only counts as unset
    // and the next key is tried.
    for (const char *key : {"refer_app_link", "computer_refer_mobile", "official_web_domain"}) {
        const QString value = m_configText(QString::fromLatin1(key)).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QStringList ReferAppPageState::messageKeys() const
{
    if (link().isEmpty())
        return {QStringLiteral("refer_app_no_link_msg")};
    return {QStringLiteral("refer_app_msg"), QStringLiteral("refer_computer_body")};
}

void ReferAppPageState::copyLink()
{
    // Read once, so the text that was checked is the text that is copied.
    const QString text = link();
    if (isDisposed() || text.isEmpty())
        return;
    m_clipboard(text);
    TrOptions options;
    options.params = {{QStringLiteral("text"), QString()}};
    m_snackBar.show(m_texts.translate(QStringLiteral("clipboard_copied"), options));
}

} // namespace vx
