#include "screens/web/web_pages.h"

#include "screens/web/top_sites_page_state.h"
#include "ui/app_router.h"
#include "ui/route_table.h"

namespace vx {

QObject *WebPages::topSitesPage(const QVariantMap &arguments, QObject *owner)
{
    AppRouter *router = &m_s.router;
    // The sheet closes itself only while it is the page on top.
    auto close = [router] {
        if (router->currentLocation().startsWith(routeLocation(RouteId::TopSites)) && router->canPop())
            router->pop();
    };
    return new TopSitesPageState(m_s.feeds, m_s.locale, m_s.links, m_s.settings, m_s.configText, std::move(close),
                                 arguments.value(QStringLiteral("shownOnConnect")).toBool(), owner);
}

} // namespace vx
