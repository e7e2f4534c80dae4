/*
 * Hands objects from C++ to QML through dynamic properties of the engine, one per name, held as
 * QPointer so that a destroyed object reads as null and not as a dangling pointer.
 */
#include "core/qml_instances.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace vx {

namespace {

QByteArray propertyName(const char *name)
{
    return QByteArrayLiteral("_vx_instance_") + name;
}

} // namespace

void provideQmlInstance(QQmlEngine &engine, const char *name, QObject *object)
{
    engine.setProperty(propertyName(name).constData(), QVariant::fromValue(QPointer<QObject>(object)));
}

QObject *qmlInstance(QJSEngine *engine, const char *name)
{
    QObject *object = engine ? engine->property(propertyName(name).constData()).value<QPointer<QObject>>().data()
                             : nullptr;
    if (!object) {
        if (engine)
            engine->throwError(QStringLiteral("%1 is not provided to this engine").arg(QString::fromLatin1(name)));
        return nullptr;
    }
    // Without this the engine may claim an object that has no parent and garbage-collect it.
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

} // namespace vx
