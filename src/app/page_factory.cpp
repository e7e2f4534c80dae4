/*
 * Gives QML one place to ask for page states. The start page's state is built here from the stored
 * collaborators, while the home, nodes and account requests are passed on to their makers. Every
 * call hands over the requesting view as owner, which ties the state's lifetime to that view.
 */
#include "app/page_factory.h"

#include "app/startup_page_state.h"
#include "screens/account/account_pages.h"
#include "core/qml_instances.h"
#include "screens/home/home_page_maker.h"
#include "screens/home/home_screen_state.h"
#include "screens/nodes/node_page_services.h"
#include "screens/nodes/nodes_page_state.h"
#include "screens/nodes/region_panel_state.h"
#include "screens/nodes/region_select_page_state.h"

#include <QJSEngine>

namespace vx {

// The start-up work is kept by value, the other collaborators by reference, so those must outlive
// the factory.
PageFactory::PageFactory(StartupWork startupWork, DialogHost &dialogs, AppRouter &router, HomePageMaker &home,
                         NodePagesMaker &nodes, AccountPageMaker &accountPages, LocaleModel &locale,
                         SecureStore &secure, AliasAssets &aliases, QObject *parent)
    : QObject(parent),
      m_startupWork(startupWork),
      m_dialogs(dialogs),
      m_router(router),
      m_home(home),
      m_nodes(nodes),
      m_accountPages(accountPages),
      m_locale(locale),
      m_secure(secure),
      m_aliases(aliases)
{
}

// QML cannot construct the factory itself, as the constructor needs arguments, so the engine
// obtains the singleton through this function.
PageFactory *PageFactory::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<PageFactory>(engine, "Pages");
}

QObject *PageFactory::startupPage(QObject *owner)
{
    auto *state = new StartupPageState(m_startupWork, m_dialogs, m_router, m_locale, m_secure, m_aliases, owner);
    // Qt may let the JavaScript engine own an object returned from an invokable method. Fixing C++
    // ownership keeps the garbage collector from deleting the state while its view still uses it.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

QObject *PageFactory::homePage(QObject *owner)
{
    return m_home.makeHomePage(owner);
}

QObject *PageFactory::nodesPage(QObject *owner)
{
    return m_nodes.makeNodesPage(owner);
}

QObject *PageFactory::regionList(QObject *owner)
{
    return m_nodes.makeRegionList(owner);
}

QObject *PageFactory::regionPanel(QObject *owner)
{
    return m_nodes.makeRegionPanel(owner);
}

QObject *PageFactory::loginPage(QObject *owner, const QVariantMap &args)
{
    // The account makers take the arguments first and the owner second, the reverse of the order
    // QML uses.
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

QObject *PageFactory::devicesPage(QObject *owner, const QVariantMap &args)
{
    return m_accountPages.devicesPage(args, owner);
}

} // namespace vx
