#pragma once

#include "content/menu_items.h"
#include "ui/page_state.h"

#include <QMetaObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vx {

class MenuModel;

// Whether the user's account is valid, and its changes.
class MenuSession
{
public:
    virtual ~MenuSession() = default;
    virtual bool isAccountValid() const = 0;
    // Runs `listener` (with `context` alive) whenever the user changes.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// Where a menu entry leads: a route, an action or a link, through the dispatcher; and the
// guided tour over a menu page.
class MenuNavigation
{
public:
    virtual ~MenuNavigation() = default;
    // replace: the page opened takes the menu's place.
    virtual void dispatchAction(const QString &route, bool replace) = 0;
    // False for a page of the app that this client does not have yet.
    virtual bool leadsSomewhere(const QString &route) const = 0;
    // The page's pending guided tour, over it while it is on top.
    virtual void showPageTour(const QString &page) = 0;
};

// A decimal of the configuration, the default when it does not read as one; below zero gives
// zero when asked.
double configDecimal(const MenuSurroundings &around, const char *key, double fallback, bool atLeastZero);

// The side menu: the configured sections and, at the bottom, signing in or out.
class SideMenuState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    // Sections, each a list of item maps ("route", "icon", "title", "color", "font_size", and
    // "enabled": the link can open and the page exists).
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    // "logout" while the account is valid, else "login".
    Q_PROPERTY(QString signWord READ signWord NOTIFY changed)
    Q_PROPERTY(int signIcon READ signIcon NOTIFY changed)
    Q_PROPERTY(bool signIconMirrored READ signIconMirrored NOTIFY changed)
    Q_PROPERTY(QString signTitle READ signTitle NOTIFY changed)
    Q_PROPERTY(qreal fontScale READ fontScale CONSTANT)
    Q_PROPERTY(qreal sectionMargin READ sectionMargin CONSTANT)
    Q_PROPERTY(qreal verticalPadding READ verticalPadding CONSTANT)
    Q_PROPERTY(QString backgroundImage READ backgroundImage CONSTANT)
    Q_PROPERTY(QString logoTemplate READ logoTemplate CONSTANT)

public:
    using Takes = PagePorts<MenuModel &, MenuSession &, MenuNavigation &, const MenuSurroundings &>;
    SideMenuState(MenuModel &menus, MenuSession &session, MenuNavigation &navigation, const MenuSurroundings &around,
                  QObject *parent = nullptr);

    QVariantList sections() const;
    QString signWord() const;
    int signIcon() const;
    bool signIconMirrored() const;
    QString signTitle() const;
    qreal fontScale() const { return m_fontScale; }
    qreal sectionMargin() const { return m_sectionMargin; }
    qreal verticalPadding() const { return m_verticalPadding; }
    QString backgroundImage() const;
    QString logoTemplate() const;

    // Opens the entry (section, index) in the menu's place; a disabled entry does nothing.
    Q_INVOKABLE void openEntry(int section, int index);
    // Signs out, or replaces the menu with the sign-in page.
    Q_INVOKABLE void openSignEntry();

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    MenuModel &m_menus;
    MenuSession &m_session;
    MenuNavigation &m_navigation;
    const MenuSurroundings &m_around;
    qreal m_fontScale;
    qreal m_sectionMargin;
    qreal m_verticalPadding;
};

// The contact page: the configured contact tiles.
class ContactPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    // Item maps as the side menu's entries.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(qreal tileWidth READ tileWidth CONSTANT)
    Q_PROPERTY(qreal runSpacing READ runSpacing CONSTANT)

public:
    using Takes = PagePorts<MenuModel &, MenuSession &, MenuNavigation &, const MenuSurroundings &>;
    ContactPageState(MenuModel &menus, MenuSession &session, MenuNavigation &navigation, const MenuSurroundings &around,
                     QObject *parent = nullptr);

    QVariantList items() const;
    qreal tileWidth() const { return m_tileWidth; }
    qreal runSpacing() const { return m_runSpacing; }

    // Opens the tile's route on top of the page; a disabled tile does nothing.
    Q_INVOKABLE void openItem(int index);

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    MenuModel &m_menus;
    MenuSession &m_session;
    MenuNavigation &m_navigation;
    qreal m_tileWidth;
    qreal m_runSpacing;
};

} // namespace vx
