#include "app/page_factory.h"

#include "app/startup_page_state.h"
#include "screens/account/account_pages.h"
#include "core/qml_instances.h"

#include <QJSEngine>

namespace vx {

PageFactory::PageFactory(StartupWork &startupWork, DialogHost &dialogs, AppRouter &router,
                         AccountPageMaker &accountPages, QObject *parent)
    : QObject(parent), m_startupWork(startupWork), m_dialogs(dialogs), m_router(router), m_accountPages(accountPages)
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

QObject *PageFactory::loginPage(QObject *owner, const QVariantMap &args)
{
    return m_accountPages.loginPage(args, owner);
}

QObject *PageFactory::codeRequestPage(QObject *owner, const QVariantMap &args)
{
    return m_accountPages.codeRequestPage(args, owner);
}

QObject *PageFactory::registerPage(QObject *owner, const QVariantMap &args)
{
    return m_accountPages.registerPage(args, owner);
}

} // namespace vx
