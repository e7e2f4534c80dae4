#include "support/route_tables.h"

#include "ui/route_pages.h"

#include <stdexcept>

namespace vx::test {

namespace {

[[noreturn]] void noPages()
{
    throw std::logic_error("this test's router shows no pages");
}

} // namespace

StartPageMaker &NoPageMakers::start()
{
    noPages();
}

HomePageMaker &NoPageMakers::home()
{
    noPages();
}

NodePagesMaker &NoPageMakers::nodes()
{
    noPages();
}

AccountPageMaker &NoPageMakers::account()
{
    noPages();
}

MenuPageMaker &NoPageMakers::menus()
{
    noPages();
}

SettingsPageMaker &NoPageMakers::settings()
{
    noPages();
}

SharePageMaker &NoPageMakers::share()
{
    noPages();
}

AboutPageMaker &NoPageMakers::about()
{
    noPages();
}

StorePageMaker &NoPageMakers::store()
{
    noPages();
}

WebPageMaker &NoPageMakers::web()
{
    noPages();
}

const RouteTable &appRoutesWithoutPages()
{
    static NoPageMakers makers;
    static const RouteTable routes = appRouteTable(makers);
    return routes;
}

const RouteTable &routesWithPagesToCome()
{
    static const RouteTable routes = [] {
        QList<Route> lines = appRoutesWithoutPages().routes();
        const QList<QPair<RouteId, RouteArguments>> toCome{
            {RouteId::Menu, nullptr},
            {RouteId::AccountManage, nullptr},
            {RouteId::Redeem, &redeemArguments},
            {RouteId::Share, nullptr},
            {RouteId::ShareHistory, nullptr},
            {RouteId::Contact, nullptr},
            {RouteId::Faq, &faqArguments},
            {RouteId::TopSites, &topSitesArguments},
        };
        for (const auto &[id, arguments] : toCome)
            if (!appRoutesWithoutPages().find(id))
                lines << Route{id, QString(), RouteSignIn::Any, arguments, {}};
        return RouteTable(lines, appRoutesWithoutPages().notFoundView());
    }();
    return routes;
}

} // namespace vx::test
