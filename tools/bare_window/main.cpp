/*
 * Opens one QML window from the resources, either a plain QQuickView or, by default, one loaded
 * through QQmlApplicationEngine, and exits with 1 when the QML does not load.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickView>

#include <cstring>

namespace {

bool asksForPlain(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plain") == 0)
            return true;
    }
    return false;
}

int runPlain(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setSource(QUrl(QStringLiteral("qrc:/BareWindow/PlainWindow.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();
    return app.exec();
}

int runControls(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/BareWindow/BareWindow.qml")));
    // A failed load shows up only as an empty list of root objects.
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Decided before any application object exists, since the two paths construct different
    // application classes.
    return asksForPlain(argc, argv) ? runPlain(argc, argv) : runControls(argc, argv);
}
