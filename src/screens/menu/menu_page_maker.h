#pragma once

#include "content/menu_model.h"
#include "screens/menu/menu_pages.h"

#include <tuple>

namespace vx {

class ActionDispatcher;
class ConfigValues;
class LocaleModel;
class RouteTable;
class TourRequests;
class UserModel;

// What the menu pages' states are made with; each state takes those its `Takes` names.
using MenuPagePorts = std::tuple<MenuModel &, MenuSession &, MenuNavigation &, const MenuSurroundings &>;

// Gives what the menu pages' states are made with; the views keep their states: the QML engine
// never deletes them.
class MenuPageMaker
{
public:
    static constexpr bool kStatesKeptByView = true;

    virtual ~MenuPageMaker() = default;
    virtual const MenuPagePorts *ports() const = 0;
};

// The menus' surroundings over the client: the applied configuration, the user's audience, the
// texts and placeholders of the locale, the theme's flavour.
class ClientMenuSurroundings final : public MenuSurroundings
{
public:
    ClientMenuSurroundings(const UserModel &user, const LocaleModel &locale, const ConfigValues &config)
        : m_user(user), m_locale(locale), m_config(config)
    {
    }
    std::optional<QString> configText(const QString &key) const override;
    bool reviewMode() const override;
    QString fillPlaceholders(const QString &text) const override;
    bool isAudienceMatch(const QVariant &word) const override;
    bool isVersionOutOfRange(const QString &maxVersion, const QString &minVersion) const override;
    bool altFlavor() const override;
    const Translator &texts() const override;

private:
    const UserModel &m_user;
    const LocaleModel &m_locale;
    const ConfigValues &m_config;
};

// Links checked and entries opened through the dispatcher; the session is the user model.
class DispatcherMenuRoles final : public MenuLinkCheck, public MenuNavigation, public MenuSession
{
public:
    DispatcherMenuRoles(ActionDispatcher &actions, const RouteTable &routes, UserModel &user, TourRequests &tours)
        : m_actions(actions), m_routes(routes), m_user(user), m_tours(tours)
    {
    }
    QCoro::Task<bool> canOpenLink(QString link) override;
    void dispatchAction(const QString &route, bool replace) override;
    bool leadsSomewhere(const QString &route) const override;
    void showPageTour(const QString &page) override;
    bool isAccountValid() const override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    ActionDispatcher &m_actions;
    const RouteTable &m_routes;
    UserModel &m_user;
    TourRequests &m_tours;
};

// The configured menus and their pages over the client's services.
class MenuPages final : public MenuPageMaker
{
public:
    MenuPages(ActionDispatcher &actions, const RouteTable &routes, UserModel &user, const LocaleModel &locale,
              const ConfigValues &config, TourRequests &tours);

    MenuModel &menus() { return m_menus; }
    const MenuPagePorts *ports() const override { return &m_ports; }

private:
    ClientMenuSurroundings m_around;
    DispatcherMenuRoles m_roles;
    MenuModel m_menus;
    const MenuPagePorts m_ports;
};

} // namespace vx
