#include "app/app_main.h"

#include "app/app_services.h"
#include "app/headless_run.h"
#include "core/async.h"
#include "core/clipboard_text.h"
#include "core/logging.h"

#include <QApplication>

namespace vx {

namespace {

QCoro::Task<> runStartupOrExit(AppServices &services, std::function<void(int)> exitApp)
{
    co_await services.start();
    if (services.rootViewAttached())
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

std::unique_ptr<AppServices> startClient(std::function<void(int)> exitApp, AppServices::Options options)
{
    setUncaughtErrorHandler(&onUncaughtAsyncError);
    auto services = std::make_unique<AppServices>(std::move(options));
    startDetached(runStartupOrExit(*services, std::move(exitApp)));
    return services;
}

int runMain(int argc, char *argv[])
{
    if (asksForClipboardPrint(argc, argv))
        return printClipboardText(argc, argv);
    if (asksForHeadlessRun(argc, argv))
        return runHeadless(argc, argv);
    QApplication app(argc, argv);
    prepareApplication();
    const std::unique_ptr<AppServices> services = startClient();
    return app.exec();
}

} // namespace vx
