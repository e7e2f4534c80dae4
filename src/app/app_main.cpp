#include "app/app_main.h"

#include "app/startup.h"
#include "core/async.h"
#include "core/clipboard_text.h"
#include "core/logging.h"

#include <QApplication>

namespace vx {

namespace {

QCoro::Task<> runStartupOrExit(std::function<void(int)> exitApp)
{
    co_await runStartup();
    if (rootViewAttached())
        co_return;
    // Without a window nothing is left to show or to quit from: end with a failure status.
    const QString line = QStringLiteral("The start-up ended without a window; quitting");
    logMessage(line);
    qCritical("%s", qPrintable(line));
    exitApp(kNoWindowExitCode);
}

} // namespace

void exitEventLoop(int status)
{
    // Queued: exit() does nothing before the loop runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("velmorix"));
    QCoreApplication::setOrganizationName(QStringLiteral("velmorix"));
}

void prepareApplication()
{
    nameApplication();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
}

void startClient(std::function<void(int)> exitApp)
{
    setUncaughtErrorHandler(&onUncaughtAsyncError);
    startDetached(runStartupOrExit(std::move(exitApp)));
}

int runMain(int argc, char *argv[])
{
    if (asksForClipboardPrint(argc, argv))
        return printClipboardText(argc, argv);
    QApplication app(argc, argv);
    prepareApplication();
    startClient();
    return app.exec();
}

} // namespace vx
