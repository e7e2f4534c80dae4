#include "screens/home/home_page_maker.h"

#include "screens/home/home_screen_state.h"

#include <QJSEngine>

namespace vx {

HomeScreenServices::HomeScreenServices(VpnController &vpn, UserModel &user, NodeService &nodes, HomeHosts &hosts,
                                       AnalyticsService *analytics, PreferenceStore &preferences, DialogHost &dialogs,
                                       AppRouter &router, UpdateChecks &updates)
    : m_vpn(vpn),
      m_hosts(hosts),
      m_account(user),
      m_nodes(nodes),
      m_events(analytics),
      m_settings(preferences),
      m_dialogs(dialogs, router),
      m_updates(updates)
{
}

HomeScreenState *HomeScreenServices::makeHomePage(QObject *owner)
{
    auto *state = new HomeScreenState(
        HomeScreenState::Collaborators{m_vpn, m_account, m_nodes, m_hosts, m_events, m_dialogs, m_settings, m_updates},
        owner);
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace vx
