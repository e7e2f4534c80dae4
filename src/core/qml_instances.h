#pragma once

#include <QObject>

class QQmlEngine;
class QJSEngine;

namespace vx {

// QML singletons are objects the composition root owns. The root hands them to each engine it
// prepares; a singleton's create() finds its object there, so QML and C++ share one instance
// per root and nothing process-wide is involved.
void provideQmlInstance(QQmlEngine &engine, const char *name, QObject *object);
// The object given under that name, kept in C++ ownership; null (and a QML error) when the
// engine was not prepared by a root.
QObject *qmlInstance(QJSEngine *engine, const char *name);

template<class T>
T *qmlInstanceOf(QJSEngine *engine, const char *name)
{
    return qobject_cast<T *>(qmlInstance(engine, name));
}

} // namespace vx
