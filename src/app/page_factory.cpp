#include "app/page_factory.h"

#include "app/startup_page_state.h"
#include "core/qml_instances.h"

#include <QJSEngine>

namespace vx {

PageFactory::PageFactory(StartupWork &startupWork, DialogHost &dialogs, AppRouter &router, QObject *parent)
    : QObject(parent), m_startupWork(startupWork), m_dialogs(dialogs), m_router(router)
{
}

PageFactory *PageFactory::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<PageFactory>(engine, "Pages");
}

QObject *PageFactory::startupPage(QObject *owner)
{
    auto *state = new StartupPageState(m_startupWork, m_dialogs, m_router, owner);
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace vx
