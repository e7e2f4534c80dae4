#include "core/launch_params.h"

#include "core/app_statics.h"
#include "core/async.h"
#include "core/clipboard_text.h"
#include "core/logging.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QTimer>

#include <memory>
#include <utility>

#include <qcoro/qcorotimer.h>

namespace vx {

QCoro::Task<QString> readSystemClipboard()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || !QGuiApplication::clipboard())
        co_return QString();
    // An X11 clipboard belongs to another program, and QClipboard waits for its answer on this
    // thread: a child process asks instead, and is killed when the owner never answers.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        co_return co_await readClipboardThroughCommand(ownClipboardCommand(), kClipboardReadBound);
    // Elsewhere the clipboard answers from this process. Let the caller's time limit start first.
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(0);
    co_await tick;
    co_return QGuiApplication::clipboard()->text();
}

// A read started ahead of its use; its text or its failure once done.
struct ClipboardLaunchParams::EarlyRead
{
    bool done = false;
    QString text;
    std::exception_ptr error;
    Notifier notifier;
};

namespace {

using EarlyRead = ClipboardLaunchParams::EarlyRead;

QCoro::Task<> runEarlyRead(std::shared_ptr<EarlyRead> read, ClipboardReader reader)
{
    try {
        read->text = co_await reader();
    } catch (...) {
        read->error = std::current_exception();
    }
    read->done = true;
    read->notifier.notifyAll();
}

// The early read when there is one, else a new read.
QCoro::Task<QString> takeClipboardText(std::shared_ptr<EarlyRead> read, ClipboardReader reader)
{
    if (!read)
        co_return co_await reader();
    while (!read->done)
        co_await read->notifier.wait();
    if (read->error)
        std::rethrow_exception(read->error);
    co_return read->text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QMap<QString, QString> &launchParams()
{
    static QMap<QString, QString> params;
    return params;
}

QString stripWhitespace(const QString &text)
{
    // Unicode blanks too (no-break space and the like) and the byte-order mark. No blank lies
    // outside the basic plane, so looking at each UTF-16 unit is enough.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0xFEFF))
            out += c;
    }
    return out;
}

std::optional<QString> decodeUriComponent(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int hi = hexValue(utf8.at(i + 1));
        const int lo = hexValue(utf8.at(i + 2));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(char(hi * 16 + lo));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString cutQueryPrefix(const QString &text)
{
    QString out = text;
    for (;;) {
        const qsizetype question = out.indexOf(QLatin1Char('?'));
        const qsizetype equals = out.indexOf(QLatin1Char('='));
        if (question < 0 || equals < 0 || question > equals)
            return out;
        out = out.mid(question + 1);
    }
}

void storeLaunchParams(const QString &query)
{
    const QStringList pieces = query.split(QLatin1Char('&'));
    for (const QString &raw : pieces) {
        const QString piece = stripWhitespace(raw);
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        launchParams().insert(piece.left(equals), piece.mid(equals + 1));
    }
}

ClipboardLaunchParams::ClipboardLaunchParams(ClipboardReader reader) : m_reader(std::move(reader)) {}

void ClipboardLaunchParams::startRead()
{
    m_earlyRead = std::make_shared<EarlyRead>();
    startDetached(runEarlyRead(m_earlyRead, m_reader));
}

namespace {
QCoro::Task<> loadFromClipboard(std::shared_ptr<EarlyRead> early, ClipboardReader reader)
{
    try {
        QString text = co_await takeClipboardText(std::move(early), std::move(reader));
        if (const std::optional<QString> decoded = decodeUriComponent(text))
            text = *decoded;
        else
            logMessage(QStringLiteral("Tlfce")); // never the text itself: it may be a copied secret
        logMessage(QStringLiteral("Tlfcs"));
        if (!text.isEmpty())
            text = cutQueryPrefix(text);
        logMessage(QStringLiteral("Tlfcc"));
        storeLaunchParams(text);
    } catch (...) {
        logMessage(QStringLiteral("clipboard launch parameters failed: ") + describeCurrentException());
    }
}
} // namespace

QCoro::Task<> ClipboardLaunchParams::load()
{
    // The early read serves one load.
    return loadFromClipboard(std::exchange(m_earlyRead, nullptr), m_reader);
}

void applyLaunchSource()
{
    const auto it = launchParams().constFind(QStringLiteral("source"));
    if (it == launchParams().cend())
        return;
    if (!setClipboardSource(*it))
        logMessage(QStringLiteral("launch source ignored"));
}

} // namespace vx
