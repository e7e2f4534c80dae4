/*
 * Supplies the client's real route table over page makers that throw, so a test can route by it
 * without building a page.
 */
#include "support/route_tables.h"

#include "ui/route_pages.h"

#include <stdexcept>

namespace vx::test {

namespace {

// As it never returns, the makers below need no return statement for their references.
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
    // Built at the first call and shared by later ones. The makers come first, so they are
    // destroyed after the table made from them.
    static NoPageMakers makers;
    static const RouteTable routes = appRouteTable(makers);
    return routes;
}

} // namespace vx::test
