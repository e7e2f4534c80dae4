#include "app/app_main.h"

#include "app/app_services.h"
#include "core/async.h"

#include <QApplication>

namespace vx {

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

std::unique_ptr<AppServices> startClient()
{
    setUncaughtErrorHandler(&onUncaughtAsyncError);
    auto services = std::make_unique<AppServices>();
    startDetached(services->start());
    return services;
}

int runMain(int argc, char *argv[])
{
    QApplication app(argc, argv);
    prepareApplication();
    const std::unique_ptr<AppServices> services = startClient();
    return app.exec();
}

} // namespace vx
