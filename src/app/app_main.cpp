#include "app/app_main.h"

#include "app/app_routes.h"
#include "app/app_services.h"
#include "desktop/desktop_shell.h"
#include "app/headless_run.h"
#include "desktop/incoming_link.h"
#include "app/qml_module.h"
#include "app/service_registration.h"
#include "core/async.h"
#include "core/clipboard_text.h"
#include "core/logging.h"
#include "platform/single_instance.h"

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
    auto services = std::make_unique<AppServices>(std::move(options));
    setUncaughtErrorHandler(services->uncaughtErrorHandler());
    startDetached(runStartupOrExit(*services, std::move(exitApp)));
    return services;
}

QList<QUrl> firstFrameViews(const QUrl &rootView)
{
    return {rootView, QUrl(QString::fromLatin1(kStartPageView))};
}

int runMain(int argc, char *argv[])
{
    if (asksForClipboardPrint(argc, argv))
        return printClipboardText(argc, argv);
    if (asksForHeadlessRun(argc, argv))
        return runHeadless(argc, argv);
    QApplication app(argc, argv);
    prepareApplication();
    const std::optional<QUrl> link = launchLinkFromArguments(QCoreApplication::arguments());
    AppServices::Options options;
    options.initialLink = link;
    // The first frame's views are read on the engine's thread while the instance is claimed and
    // the services are built and started. The reading opens no file of the profile.
    options.rootEngine = preloadViews(firstFrameViews(options.rootView));
    // Before anything opens a file of the profile: a client already running on it takes the link.
    SingleInstance instance(SingleInstance::serverNameFor(supportDirectory()));
    switch (instance.claim(link ? link->toString(QUrl::FullyEncoded) : QString())) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Failed:
        qCritical("Another client runs on this profile and did not answer");
        return kNoWindowExitCode;
    case SingleInstance::Role::Refused:
        qCritical("The client cannot start on this profile: %s", qPrintable(instance.problem()));
        return kNoWindowExitCode;
    case SingleInstance::Role::NoSocket:
        qCritical("The client could not open its instance socket");
        return kNoWindowExitCode;
    case SingleInstance::Role::Primary:
        break;
    }
    const std::unique_ptr<AppServices> services = startClient(&exitEventLoop, std::move(options));
    QObject::connect(&instance, &SingleInstance::messageReceived, &app, [&services](const QString &message) {
        logDebug(QStringLiteral("A later launch handed over"));
        const std::optional<QUrl> handed = inAppLinkOf(message);
        if (handed)
            services->receiveLink(*handed);
        else
            services->desktop().window().showWindow();
    });
    return app.exec();
}

} // namespace vx
