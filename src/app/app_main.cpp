#include "app/app_main.h"

#include "app/startup.h"
#include "core/async.h"

#include <QApplication>

namespace vx {

int runMain(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmorix"));
    QApplication::setOrganizationName(QStringLiteral("velmorix"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Errors that no code catches end here instead of ending the program.
    setUncaughtErrorHandler(&onUncaughtAsyncError);
    startDetached(runStartup());

    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace vx
