#include "core/clipboard_text.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <qcoro/qcoroprocess.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vx {

namespace {

// Time a killed reader gets to be reaped before the read gives up on it.
constexpr std::chrono::milliseconds kReapWait{2000};

} // namespace

ClipboardCommand ownClipboardCommand()
{
    return {QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPrintClipboardArgument)}};
}

QCoro::Task<QString> readClipboardThroughCommand(ClipboardCommand command, std::chrono::milliseconds bound)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()); app)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
    // The reader only reads; it has no session to save.
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProgram(command.program);
    process.setArguments(command.arguments);

    const bool started = co_await qCoro(process).start(QIODevice::ReadOnly, bound);
    if (!started) {
        if (process.state() == QProcess::NotRunning)
            co_return QString();
    } else {
        const auto left = std::max(bound - std::chrono::milliseconds(clock.elapsed()), std::chrono::milliseconds(0));
        co_await qCoro(process).waitForFinished(left);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        co_await qCoro(process).waitForFinished(kReapWait);
        throw std::runtime_error("TimeoutException: the clipboard did not answer within "
                                 + std::to_string(bound.count()) + " ms");
    }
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
    QGuiApplication app(argc, argv);
    const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
    const bool written = std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace vx
