#pragma once

#include "ui/page_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vx {

class SnackBarHost;
class Translator;

// Writes a text to the clipboard.
using ClipboardWriter = std::function<void(const QString &text)>;
// The system clipboard.
void writeSystemClipboard(const QString &text);

// The refer-app page: the link to the mobile app as text and QR code, and a copy button. The
// link is the configured one, else the official web site; without any the page shows its
// message alone.
class ReferAppPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(QString link READ link NOTIFY changed)
    // The card's message, translated with the first key that has a text: it speaks of the link
    // and the QR code only when there is a link to show them.
    Q_PROPERTY(QStringList messageKeys READ messageKeys NOTIFY changed)

public:
    // configText answers a configuration value ("" when unset).
    ReferAppPageState(std::function<QString(const QString &key)> configText, ClipboardWriter clipboard,
                      SnackBarHost &snackBar, const Translator &texts, QObject *parent = nullptr);

    QString link() const;
    QStringList messageKeys() const;

    Q_INVOKABLE void copyLink();

Q_SIGNALS:
    void changed();

private:
    std::function<QString(const QString &)> m_configText;
    ClipboardWriter m_clipboard;
    SnackBarHost &m_snackBar;
    const Translator &m_texts;
};

} // namespace vx
