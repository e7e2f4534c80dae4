#include "app/app_routes.h"

#include "app/area_pages.h"
#include "ui/route_pages.h"
#include "screens/startup/startup_page_state.h"
#include "screens/account/account_pages.h"
#include "screens/account/code_request_page_state.h"
#include "screens/account/device_list_page_state.h"
#include "screens/account/login_page_state.h"
#include "screens/account/redeem_code_page_state.h"
#include "screens/account/register_page_state.h"
#include "screens/account/my_account_page_state.h"
#include "screens/home/home_page_maker.h"
#include "screens/home/home_screen_state.h"
#include "screens/menu/menu_page_maker.h"
#include "screens/nodes/node_page_services.h"
#include "screens/nodes/nodes_page_state.h"
#include "screens/shared/region_panel_state.h"
#include "screens/settings/country_page_state.h"
#include "screens/settings/languages_page_state.h"
#include "screens/settings/settings_page_state.h"
#include "screens/settings/settings_pages.h"
#include "screens/share/points_history_page_state.h"
#include "screens/share/share_page_state.h"
#include "screens/share/share_pages.h"
#include "screens/about/about_pages.h"
#include "screens/store/payment_page_state.h"
#include "screens/store/payment_result_page_state.h"
#include "screens/store/store_pages.h"
#include "screens/store/upgrade_checkout_page_state.h"
#include "screens/web/faq_page_state.h"
#include "screens/web/web_pages.h"

#include <type_traits>

namespace vx {

namespace {

using StateMaker = QObject *(*)(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner);

// The page state a route's area maker makes with one of its methods, which takes the page's
// arguments or only the owner.
template <auto area, auto method>
QObject *areaPage(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    auto &maker = (makers.*area)();
    if constexpr (std::is_invocable_v<decltype(method), decltype(maker), const QVariantMap &, QObject *>)
        return (maker.*method)(arguments, owner);
    else
        return (maker.*method)(owner);
}

// A plain page's state: State, built from the bundle of the area's maker (AppPageMakers::*area).
template <auto area, class State>
QObject *areaState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makeAreaPage<State>((makers.*area)(), arguments, owner);
}

#define VX_PAGE(area, State) (&areaState<&AppPageMakers::area, State>)

// The area maker a page maker accessor of AppPageMakers gives.
template <class Accessor>
struct AreaOf;
template <class Maker>
struct AreaOf<Maker &(AppPageMakers::*)()>
{
    using type = Maker;
};

#define VX_AREA_PAGE(area, method) \
    (&areaPage<&AppPageMakers::area, &AreaOf<decltype(&AppPageMakers::area)>::type::method>)

// The home page's region panel comes from the node views' maker, its check-in button from the
// points pages' maker.
QObject *homeState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    HomeScreenState *home = makers.home().makeHomePage(owner);
    NodePagesMaker *nodes = &makers.nodes();
    home->setRegionPanelMaker([nodes](QObject *panelOwner) { return nodes->makeRegionPanel(panelOwner); });
    SharePageMaker *share = &makers.share();
    home->setCheckInMaker([share](QObject *viewOwner) { return share->checkInView(viewOwner); });
    return home;
}

// The nodes page opens on the tab of its "type"; each tab's region list comes from its maker.
QObject *nodesState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    NodePagesMaker *maker = &makers.nodes();
    NodesPageState *nodes = maker->makeNodesPage(owner);
    nodes->setType(arguments.value(QStringLiteral("type")).toString());
    nodes->setRegionListMaker([maker](QObject *listOwner) { return maker->makeRegionList(listOwner); });
    return nodes;
}

// The account page embeds the plan switch section of the store's pages.
QObject *accountState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    auto *page = qobject_cast<MyAccountPageState *>(makers.account().accountPage(owner));
    if (page)
        page->setPlanSwitch(makers.store().planSwitchPage(page));
    return page;
}

} // namespace

RouteTable appRouteTable(AppPageMakers &makers)
{
    const auto with = [&makers](StateMaker make) -> PageStateFactory {
        return [&makers, make](const QVariantMap &arguments, QObject *owner) { return make(makers, arguments, owner); };
    };
    return RouteTable(
        {
#define VX_ROUTE_LINE(id, name, view, signIn, arguments, state) \
    Route{RouteId::id, QString::fromLatin1(kRouteViews[static_cast<int>(RouteId::id)]), RouteSignIn::signIn, arguments, \
          with(state)},
            VX_ROUTE_LIST(VX_ROUTE_LINE)
#undef VX_ROUTE_LINE
        },
        QStringLiteral("qrc:/Velmorix/ui/NotFoundPage.qml"));
}

} // namespace vx
