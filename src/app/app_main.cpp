#include "app/app_main.h"

#include "app/startup.h"
#include "core/async.h"
#include "core/clipboard_text.h"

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

void startClient()
{
    setUncaughtErrorHandler(&onUncaughtAsyncError);
    startDetached(runStartup());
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
