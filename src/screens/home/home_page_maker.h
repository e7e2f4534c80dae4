#pragma once

#include "screens/home/home_dialogs.h"
#include "screens/home/home_ports.h"
#include "screens/home/home_services.h"

#include <QObject>

namespace vx {

class AnalyticsService;
class AppRouter;
class DialogHost;
class HomeScreenState;
class NodeService;
class PreferenceStore;
class UpdateChecks;
class UserModel;
class VpnController;

// Makes the home page's state, with the collaborators the root hands it.
class HomePageMaker
{
public:
    virtual ~HomePageMaker() = default;
    // A state that lives as long as its view (owner).
    virtual HomeScreenState *makeHomePage(QObject *owner) = 0;
};

// The home screen's collaborators over the client's services.
class HomeScreenServices final : public HomePageMaker
{
public:
    HomeScreenServices(VpnController &vpn, UserModel &user, NodeService &nodes, HomeHosts &hosts,
                       AnalyticsService *analytics, PreferenceStore &preferences, DialogHost &dialogs,
                       AppRouter &router, UpdateChecks &updates);

    HomeScreenState *makeHomePage(QObject *owner) override;
    HomeDialogs &dialogs() { return m_dialogs; }

private:
    VpnController &m_vpn;
    HomeHosts &m_hosts;
    UserModelHomeAccount m_account;
    NodeServiceHomeNodes m_nodes;
    AnalyticsHomeEvents m_events;
    PreferenceHomeSettings m_settings;
    HomeScreenDialogs m_dialogs;
    UpdateChecks &m_updates;
};

} // namespace vx
