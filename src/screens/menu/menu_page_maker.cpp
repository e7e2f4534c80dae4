/*
 * Joins the menu pages to the client's services through two adapters that hold only references and
 * ask the services at each call. MenuPages owns both adapters and the menu model built on them,
 * and hands them out as one tuple of references. The services must outlive it.
 */
#include "screens/menu/menu_page_maker.h"

#include "account/user_model.h"
#include "core/app_statics.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "core/theme_flavor.h"
#include "ui/action_dispatcher.h"
#include "ui/route_table.h"
#include "ui/tour_overlay.h"

namespace vx {

std::optional<QString> ClientMenuSurroundings::configText(const QString &key) const
{
    return presentConfigValue(m_config, key);
}

bool ClientMenuSurroundings::reviewMode() const
{
    return appReviewMode(m_config);
}

QString ClientMenuSurroundings::fillPlaceholders(const QString &text) const
{
    return m_locale.fillPlaceholders(text);
}

bool ClientMenuSurroundings::isAudienceMatch(const QVariant &word) const
{
    return AudienceCheck(m_user.userTypeOf(), appReviewMode(m_config)).isAudienceMatch(word);
}

bool ClientMenuSurroundings::isVersionOutOfRange(const QString &maxVersion, const QString &minVersion) const
{
    // The vx:: is needed: the bare name would find this method, which would then call itself
    // without end.
    return vx::isVersionOutOfRange(maxVersion, minVersion);
}

bool ClientMenuSurroundings::altFlavor() const
{
    return currentThemeFlavor().isAlt();
}

const Translator &ClientMenuSurroundings::texts() const
{
    return m_locale;
}

// Menu items are configured by the backend: their links open web and mail addresses only.
QCoro::Task<bool> DispatcherMenuRoles::canOpenLink(QString link)
{
    QCoro::Task<bool> check = m_actions.canOpenLink(std::move(link), false, LinkOrigin::Outside);
    co_return co_await std::move(check);
}

void DispatcherMenuRoles::dispatchAction(const QString &route, bool replace)
{
    ActionOptions options;
    options.replace = replace;
    options.linkOrigin = LinkOrigin::Outside;
    m_actions.dispatchAction(route, options);
}

bool DispatcherMenuRoles::leadsSomewhere(const QString &route) const
{
    const std::optional<RouteId> id = routeOfWord(route);
    // A word that names no page passes, as the table can speak only for pages; a known page absent
    // from the table gives false.
    return !id || m_routes.find(*id) != nullptr;
}

void DispatcherMenuRoles::showPageTour(const QString &page)
{
    m_tours.requestPageTour(page);
}

bool DispatcherMenuRoles::isAccountValid() const
{
    return m_user.isAccountValid();
}

QMetaObject::Connection DispatcherMenuRoles::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_user, &UserModel::changed, context, std::move(listener));
}

// Members are set up in declaration order, so the adapters come before the model and the tuple
// that refer to them. m_roles fills two places in the tuple, session and navigation. The tuple
// points into this object, so a copy's tuple would still refer to the first one.
MenuPages::MenuPages(ActionDispatcher &actions, const RouteTable &routes, UserModel &user, const LocaleModel &locale,
                     const ConfigValues &config, TourRequests &tours)
    : m_around(user, locale, config),
      m_roles(actions, routes, user, tours),
      m_menus(m_around, m_roles),
      m_ports(m_menus, m_roles, m_roles, m_around)
{
}

} // namespace vx
