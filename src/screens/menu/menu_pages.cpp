/*
 * Prepares menu entries for the views and opens the one pressed. Lists are read from the menu
 * model at each call and copied with an enabled mark. A press comes back as an index, which is
 * looked up in the model again and tested by the same isEnabled before its route goes to the
 * navigation. Both page states signal a change when the menus or the session change.
 */
#include "screens/menu/menu_pages.h"

#include "core/latin1.h"
#include "content/menu_model.h"
#include "ui/asset_images.h"
#include "ui/route_table.h"

namespace vx {

namespace {

// An entry opens something: its link can open, and a page it names exists.
bool isEnabled(const QVariantMap &item, const MenuNavigation &navigation)
{
    // A missing mark counts as valid; only a value that reads as false shuts the entry.
    const QVariant valid = item.value(latin1(menukey::kValidRoute));
    return (!valid.isValid() || valid.toBool())
           && navigation.leadsSomewhere(item.value(latin1(menukey::kRoute)).toString());
}

QVariantList withEnabled(const QVariantList &items, const MenuNavigation &navigation)
{
    QVariantList marked;
    for (const QVariant &value : items) {
        // Each value gives one entry, even if it is not a map, so an index in the marked list fits
        // the model's list.
        QVariantMap item = value.toMap();
        item.insert(QStringLiteral("enabled"), isEnabled(item, navigation));
        marked.append(item);
    }
    return marked;
}

} // namespace

double configDecimal(const MenuSurroundings &around, const char *key, double fallback, bool atLeastZero)
{
    bool ok = false;
    // Missing text, 1,5 and inf all give the fallback, while 1.5 with spaces around it is read. A
    // value of -4 becomes 0 with atLeastZero and stays -4 without.
    const double value = around.configText(latin1(key)).value_or(QString()).trimmed().toDouble(&ok);
    const double read = ok && qIsFinite(value) ? value : fallback;
    return atLeastZero ? qMax(0.0, read) : read;
}

SideMenuState::SideMenuState(MenuModel &menus, MenuSession &session, MenuNavigation &navigation,
                             const MenuSurroundings &around, QObject *parent)
    : PageState(parent),
      m_menus(menus),
      m_session(session),
      m_navigation(navigation),
      m_around(around),
      m_fontScale(configDecimal(around, "menu_font_scale", 1, true)),
      m_sectionMargin(configDecimal(around, "menu_region_margin", 16, true)),
      m_verticalPadding(configDecimal(around, "menu_vertical_padding", 6, true))
{
}

void SideMenuState::onStart()
{
    trackConnection(connect(&m_menus, &MenuModel::changed, this, &SideMenuState::changed));
    trackConnection(m_session.onChanged(this, [this] { Q_EMIT changed(); }));
}

QVariantList SideMenuState::sections() const
{
    QVariantList sections;
    for (const QVariant &section : m_menus.sideMenuSections())
        sections.append(QVariant(withEnabled(section.toList(), m_navigation)));
    return sections;
}

QString SideMenuState::signWord() const
{
    // The same word picks the icon and the title and is the action openSignEntry sends, which
    // keeps the three in step.
    return m_session.isAccountValid() ? latin1("logout") : latin1("login");
}

int SideMenuState::signIcon() const
{
    // A word with no icon gives the code point of a default MenuGlyph.
    return menuIcon(signWord(), m_around.altFlavor()).value_or(MenuGlyph{}).codePoint;
}

bool SideMenuState::signIconMirrored() const
{
    return menuIcon(signWord(), m_around.altFlavor()).value_or(MenuGlyph{}).mirrored;
}

QString SideMenuState::signTitle() const
{
    return menuTitleKey(signWord(), m_around.texts());
}

QString SideMenuState::backgroundImage() const
{
    return plainBackgroundImage();
}

QString SideMenuState::logoTemplate() const
{
    return latin1("assets/images/alias/{{source}}/brand{{lang}}.png");
}

// The indexes may come from an older menu, so both are checked against the current lists; a
// section that is not a list reads as empty and ends here too.
void SideMenuState::openEntry(int section, int index)
{
    const QVariantList sections = m_menus.sideMenuSections();
    if (section < 0 || section >= sections.size())
        return;
    const QVariantList items = sections.at(section).toList();
    if (index < 0 || index >= items.size())
        return;
    const QVariantMap item = items.at(index).toMap();
    if (!isEnabled(item, m_navigation))
        return;
    // The last argument is replace; the contact page passes false.
    m_navigation.dispatchAction(item.value(latin1(menukey::kRoute)).toString(), true);
}

void SideMenuState::openSignEntry()
{
    m_navigation.dispatchAction(signWord(), true);
}

// The run spacing may be negative, the tile width not: a configured -10 stays -10 for the first
// and becomes 0 for the second.
ContactPageState::ContactPageState(MenuModel &menus, MenuSession &session, MenuNavigation &navigation,
                                   const MenuSurroundings &around, QObject *parent)
    : PageState(parent),
      m_menus(menus),
      m_session(session),
      m_navigation(navigation),
      m_tileWidth(configDecimal(around, "contact_menu_width", 120, true)),
      m_runSpacing(configDecimal(around, "contact_menu_vertical_padding", 30, false))
{
}

void ContactPageState::onStart()
{
    trackConnection(connect(&m_menus, &MenuModel::changed, this, &ContactPageState::changed));
    trackConnection(m_session.onChanged(this, [this] { Q_EMIT changed(); }));
    m_navigation.showPageTour(routeName(RouteId::Contact));
}

QVariantList ContactPageState::items() const
{
    return withEnabled(m_menus.contactMenuItems(), m_navigation);
}

void ContactPageState::openItem(int index)
{
    const QVariantList items = m_menus.contactMenuItems();
    if (index < 0 || index >= items.size())
        return;
    const QVariantMap item = items.at(index).toMap();
    // The mark the view holds can be out of date, so the entry is tested again before it opens.
    if (!isEnabled(item, m_navigation))
        return;
    m_navigation.dispatchAction(item.value(latin1(menukey::kRoute)).toString(), false);
}

} // namespace vx
