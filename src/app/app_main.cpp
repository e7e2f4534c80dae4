#include "app/app_main.h"

#include "app/qml_module.h"
#include "core/logging.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QStandardPaths>

namespace vx {

int runMain(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmorix"));
    QApplication::setOrganizationName(QStringLiteral("velmorix"));
    QApplication::setQuitOnLastWindowClosed(false);

    createLoggers(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));

    QQmlApplicationEngine engine;
    prepareQmlEngine(engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Velmorix/app/Main.qml")));
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace vx
