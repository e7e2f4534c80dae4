#pragma once

#include "content/menu_items.h"

#include <QObject>
#include <QVariantList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// Whether the system can open a link (placeholders filled first); false on any error.
class MenuLinkCheck
{
public:
    virtual ~MenuLinkCheck() = default;
    virtual QCoro::Task<bool> canOpenLink(QString link) = 0;
};

// The three configured menus: the home app bar's actions, the side menu's sections and the
// contact page's tiles. Each load replaces its list whole once all its link checks are done;
// a load never overwrites the list of a load started after it.
class MenuModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList appBarMenuItems READ appBarMenuItems NOTIFY changed)
    Q_PROPERTY(QVariantList sideMenuSections READ sideMenuSections NOTIFY changed)
    Q_PROPERTY(QVariantList contactMenuItems READ contactMenuItems NOTIFY changed)

public:
    MenuModel(const MenuSurroundings &around, MenuLinkCheck &links, QObject *parent = nullptr);
    ~MenuModel() override;

    QVariantList appBarMenuItems() const { return m_appBar; }
    // Sections, each a list of items.
    QVariantList sideMenuSections() const { return m_side; }
    QVariantList contactMenuItems() const { return m_contact; }

    // Reads the three configuration keys and starts their loads, not waiting for them.
    void buildHomeMenus();
    // configured: the configuration's text; none: the default.
    QCoro::Task<> loadAppBarMenus(std::optional<QString> configured);
    QCoro::Task<> loadMenuRegions(std::optional<QString> configured);
    QCoro::Task<> loadContactMenus(std::optional<QString> configured);

    // Normalises the item and checks its link: "valid_route", and the link glyph for a route
    // without a glyph that the system can open.
    QCoro::Task<QVariantMap> prepareMenuItem(QVariantMap item);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<QVariantMap> checkLink(QVariantMap item);
    // Prepared items of a configured list; none when the text is not a list of maps.
    QCoro::Task<std::optional<QVariantList>> preparedList(QVariantList elements, bool requireMaps);
    // A configured menu text as its kept items; nullopt when absent or not a list of items.
    QCoro::Task<std::optional<QVariantList>> configuredList(std::optional<QString> configuredText);
    QCoro::Task<QVariantList> defaultContacts();
    QVariantList defaultSections() const;

    const MenuSurroundings &m_around;
    MenuLinkCheck &m_links;
    QVariantList m_appBar;
    QVariantList m_side;
    QVariantList m_contact;
    // Loads started, per list: only the newest assigns.
    quint64 m_appBarLoads = 0;
    quint64 m_sideLoads = 0;
    quint64 m_contactLoads = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx
