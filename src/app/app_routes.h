#pragma once

#include "ui/route_table.h"

namespace vx {

class AboutPageMaker;
class AccountPageMaker;
class HomePageMaker;
class MenuPageMaker;
class NodePagesMaker;
class SettingsPageMaker;
class SharePageMaker;
class StartPageMaker;
class StorePageMaker;
class WebPageMaker;

// The routes' views, in the order of the ids.
inline constexpr const char *kRouteViews[] = {
#define VX_ROUTE_VIEW(id, name, view, ...) "qrc:/Velmorix/" view,
    VX_ROUTE_LIST(VX_ROUTE_VIEW)
#undef VX_ROUTE_VIEW
};

// The start page's view: the first frame reads it before the services exist.
inline constexpr auto kStartPageView = kRouteViews[static_cast<int>(RouteId::Init)];
// The views the hand-over from the start page shows: home, in the frame of pages with controls.
inline constexpr auto kHomePageView = kRouteViews[static_cast<int>(RouteId::Home)];
inline constexpr auto kControlsFrameView = "qrc:/Velmorix/ui/ControlsFrame.qml";

// What the routes' state factories make the pages' states with; the root gives its makers.
class AppPageMakers
{
public:
    virtual ~AppPageMakers() = default;
    virtual StartPageMaker &start() = 0;
    virtual HomePageMaker &home() = 0;
    virtual NodePagesMaker &nodes() = 0;
    virtual AccountPageMaker &account() = 0;
    virtual MenuPageMaker &menus() = 0;
    virtual SettingsPageMaker &settings() = 0;
    virtual SharePageMaker &share() = 0;
    virtual AboutPageMaker &about() = 0;
    virtual StorePageMaker &store() = 0;
    virtual WebPageMaker &web() = 0;
};

// The client's route table: one line per route that has its page.
RouteTable appRouteTable(AppPageMakers &makers);

} // namespace vx
