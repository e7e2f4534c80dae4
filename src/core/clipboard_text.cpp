/*
 * Reads the clipboard in a child process, so an unresponsive clipboard costs a bounded wait
 * instead of blocking the caller. The parent starts the command from ownClipboardCommand(), which
 * is this same executable with a marker argument. In the child, asksForClipboardPrint() recognises
 * the marker and printClipboardText() writes the text as UTF-8 to standard output. The parent
 * decodes that output once the child has ended.
 */
#include "core/clipboard_text.h"

#include "core/bounded_process.h"
#include "core/clock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vx {

ClipboardCommand ownClipboardCommand()
{
    return {QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPrintClipboardArgument)}};
}

QCoro::Task<QString> readClipboardThroughCommand(ClipboardCommand command, std::chrono::milliseconds bound)
{
    SystemTimers timers;
    // Awaited here rather than returning the inner task, because timers is a local that must
    // outlive the run.
    co_return co_await readClipboardThroughCommand(timers, std::move(command), bound);
}

QCoro::Task<QString> readClipboardThroughCommand(TimerSource &timers, ClipboardCommand command,
                                                 std::chrono::milliseconds bound)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes the child use the same platform plugin as this application, whatever the inherited
    // variable says.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()); app)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
    // The reader only reads; it has no session to save.
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProgram(command.program);
    process.setArguments(command.arguments);

    const ProcessEnd end = co_await runProcessWithin(process, timers, bound);
    if (end == ProcessEnd::FailedToStart)
        co_return QString();
    // Only a timeout throws; a failed start, a crash or a non-zero exit code gives a null text.
    if (end == ProcessEnd::TimedOut)
        throw std::runtime_error("TimeoutException: the clipboard did not answer within "
                                 + std::to_string(bound.count()) + " ms");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return QString();
    co_return QString::fromUtf8(process.readAllStandardOutput());
}

bool asksForClipboardPrint(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kPrintClipboardArgument) == 0)
            return true;
    }
    return false;
}

int printClipboardText(int argc, char *argv[])
{
    // The clipboard needs a constructed QGuiApplication, so this comes first.
    QGuiApplication app(argc, argv);
    const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
    const bool written = std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size());
    // Output may still sit in the stdio buffer, so a failed flush also counts as failure. An empty
    // clipboard writes 0 of 0 bytes and exits with 0.
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace vx
