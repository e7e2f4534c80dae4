#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// Launch parameters read from a link query on the clipboard (text to text).
QMap<QString, QString> &launchParams();

// The text with every whitespace character removed.
QString stripWhitespace(const QString &text);

// Percent-decodes a URI component ("+" stays "+"); nullopt for a malformed
// escape or bytes that are not UTF-8.
std::optional<QString> decodeUriComponent(const QString &text);

// Drops leading "...?" parts while the first "?" stands before the first "=".
QString cutQueryPrefix(const QString &text);

// Stores the "key=value" pieces of an already decoded and cut query text into
// launchParams (later keys replace earlier ones).
void storeLaunchParams(const QString &query);

// Reads the clipboard's plain text.
using ClipboardReader = std::function<QCoro::Task<QString>()>;
// The system clipboard's text; empty without a clipboard.
QCoro::Task<QString> readSystemClipboard();

// The launch parameters of a link copied to the clipboard, read through the reader it is
// given (the composition root hands the system clipboard's).
class ClipboardLaunchParams
{
public:
    explicit ClipboardLaunchParams(ClipboardReader reader);

    // Starts reading the clipboard now, so the read runs while other work goes on; the next
    // load uses its text.
    void startRead();
    // Fills launchParams from the clipboard; never throws. The load goes on when this object
    // goes first.
    QCoro::Task<> load();

    struct EarlyRead;

private:
    ClipboardReader m_reader;
    std::shared_ptr<EarlyRead> m_earlyRead;
};

// Copies launchParams["source"] into clipboardSource when present.
void applyLaunchSource();

} // namespace vx
