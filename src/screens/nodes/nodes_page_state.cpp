/*
 * Decides what the nodes page shows and when its data is refreshed. The free functions work out
 * tabs and visibility from plain values, and NodesPageState feeds them from its collaborators;
 * tabs and texts are not stored but computed at each read, so changed() is enough to update the
 * page. onStart subscribes to the collaborators and then starts initPage, which refreshes the
 * configuration, then the node list, and finally asks for the guided tour. Coroutines hold a copy
 * of the m_alive pointer to find out after a wait whether the state still exists.
 */
#include "screens/nodes/nodes_page_state.h"

#include "ui/route_table.h"
#include "core/latin1.h"
#include "core/async.h"

namespace vx {

namespace {
// One age limit serves both the configuration and the node list.
constexpr std::chrono::seconds kNodesMaxAge{60};
constexpr auto kCountryPlaceholder = "{{country}}";
constexpr auto kCountryTitleKey = trKey("country_title");
constexpr auto kCountrySettingsKey = trKey("country_settings");
constexpr auto kCountryMessageKey = trKey("country_location_msg");
constexpr auto kCountryEmptyMessageKey = trKey("country_location_empty_msg");

} // namespace

// The numbers must match the order in nodesTabs, where regular and vip hold places 1 and 2 whoever
// the user is. Other types, an empty one included, open the first tab.
int nodesInitialTab(const QString &type)
{
    if (type == QLatin1String(nodetype::kRegular))
        return 1;
    if (type == QLatin1String(nodetype::kVip))
        return 2;
    return 0;
}

bool countryButtonHidden(const QString &hiddenCodes, const QString &country)
{
    // An empty setting yields one empty code, which hides the button until a country is known.
    const QStringList codes = hiddenCodes.toUpper().split(QLatin1Char('|'));
    // Whole codes are compared and spaces are not trimmed. With "us|de" the button hides for "de"
    // but stays for "fr".
    return codes.contains(QStringLiteral("ALL")) || codes.contains(country.toUpper());
}

bool signupTabApplies(const NodesByType &enabled, const NodesByType &disabled, bool newUser, bool admin)
{
    const QString signup = latin1(nodetype::kFreeSignup);
    // An administrator also counts disabled nodes. With no enabled and two disabled sign-up nodes,
    // a new administrator gets the tab and an ordinary new user does not.
    return newUser && (!enabled.value(signup).isEmpty() || (admin && !disabled.value(signup).isEmpty()));
}

QList<NodesTab> nodesTabs(bool signupApplies, bool admin)
{
    QList<NodesTab> tabs;
    if (signupApplies)
        tabs.append({latin1(nodetype::kFreeSignup), {latin1(trKey("node_free_signup")), latin1(trKey("node_free"))}});
    else
        tabs.append({latin1(nodetype::kFree), {latin1(trKey("node_free"))}});
    tabs.append({latin1(nodetype::kRegular), {latin1(trKey("node_vip"))}});
    tabs.append({latin1(nodetype::kVip), {latin1(trKey("node_svip"))}});
    if (!admin)
        return tabs;
    // The fourth tab takes the free type that the first one left out, so an administrator can
    // reach both.
    if (signupApplies) {
        tabs.append({latin1(nodetype::kFree), {latin1(trKey("node_admin_free")), latin1(trKey("node_free"))}});
    } else {
        // Label keys run from the most specific to the most general, because the first one with a
        // translation wins.
        tabs.append({latin1(nodetype::kFreeSignup),
                     {latin1(trKey("node_admin_free_signup")), latin1(trKey("node_admin_free")),
                      latin1(trKey("node_free_signup")), latin1(trKey("node_free"))}});
    }
    return tabs;
}

NodesPageState::NodesPageState(Collaborators collaborators, QObject *parent)
    : PageState(parent),
      m_nodes(collaborators.nodes),
      m_account(collaborators.account),
      m_locale(collaborators.locale),
      m_config(collaborators.config),
      m_tours(collaborators.tours),
      m_navigation(collaborators.navigation),
      m_dialogs(collaborators.dialogs)
{
}

// The flag falls before dispose(), so a coroutine resumed from then on stops before touching
// members. It can still read the flag after this object is gone, because its own copy of the
// pointer keeps it alive.
NodesPageState::~NodesPageState()
{
    *m_alive = false;
    dispose();
}

RegionSelectPageState *NodesPageState::makeRegionList(QObject *owner)
{
    return m_regionLists ? m_regionLists(owner) : nullptr;
}

void NodesPageState::setType(const QString &type)
{
    if (m_type == type)
        return;
    m_type = type;
    // Also announces initialTab, which is derived from the type.
    Q_EMIT typeChanged();
}

QString NodesPageState::firstTranslated(const QStringList &keys) const
{
    for (const QString &key : keys) {
        if (const QString text = m_locale.translation(key); !text.isNull())
            return text;
    }
    // Without any translation the last key itself becomes the text, so a label is not left blank.
    return keys.isEmpty() ? QString() : keys.last();
}

QVariantList NodesPageState::tabs() const
{
    const bool admin = m_account.isAdminUser();
    const bool signup =
        signupTabApplies(m_nodes.enabledNodes(), m_nodes.disabledNodes(), m_account.isNewUser(), admin);
    QVariantList list;
    for (const NodesTab &tab : nodesTabs(signup, admin))
        list.append(QVariantMap{{QStringLiteral("type"), tab.type},
                                {QStringLiteral("label"), firstTranslated(tab.labelKeys)}});
    return list;
}

bool NodesPageState::countryButtonVisible() const
{
    return !countryButtonHidden(m_config.configValue(latin1(kConfigCountryIconHidden)), m_locale.manualCountry());
}

QString NodesPageState::noticeText() const
{
    return m_config.configValue(latin1(kConfigNodesNoticeBar));
}

QString NodesPageState::title() const
{
    return firstTranslated({latin1(kNodesTitleKey)});
}

void NodesPageState::onStart()
{
    const auto notify = [this] { Q_EMIT changed(); };
    trackConnection(m_nodes.onChanged(this, notify));
    trackConnection(m_account.onChanged(this, notify));
    trackConnection(m_locale.onChanged(this, [this] {
        refreshNodesOnCountryChange();
        Q_EMIT changed();
    }));
    // With no country seen yet, this only records the current one as the base for later
    // comparisons; the first load comes from initPage.
    refreshNodesOnCountryChange();
    startDetached(initPage());
}

QCoro::Task<> NodesPageState::initPage()
{
    const auto alive = m_alive;
    co_await m_config.refreshConfig(kNodesMaxAge);
    // The flag must be tested first, because isDisposed() is a call on this object and it may no
    // longer exist.
    if (!*alive || isDisposed())
        co_return;
    Q_EMIT changed();
    co_await refreshNodes();
    if (!*alive || isDisposed())
        co_return;
    // Comes last so that the tour is requested after the node list refresh has ended.
    m_tours.showPageTour(routeName(RouteId::Nodes));
}

QCoro::Task<> NodesPageState::refreshNodes()
{
    const auto alive = m_alive;
    // A count and not a flag, because the opening refresh and one for a new country can overlap.
    // It then goes 1, 2, 1, 0, and loading() holds until the last one ends.
    ++m_refreshing;
    Q_EMIT changed();
    co_await m_nodes.refreshNodes(kNodesMaxAge);
    // Disposal is not tested here, so a state that is disposed but still exists brings its count
    // back down.
    if (!*alive)
        co_return;
    --m_refreshing;
    Q_EMIT changed();
}

void NodesPageState::refreshNodesOnCountryChange()
{
    const QString country = m_locale.manualCountry();
    // The locale also reports changes that leave the country alone. Going from "DE" to "FR"
    // reloads the list, while a new language with "FR" kept does not.
    if (m_seenCountry && *m_seenCountry != country && !isDisposed())
        startDetached(refreshNodes());
    m_seenCountry = country;
}

void NodesPageState::openNoticeLink()
{
    m_navigation.openLinkOrRoute(m_config.configValue(latin1(kConfigNodesNoticeBarLink)), latin1(kEventNodesNoticeBar));
}

QString NodesPageState::countryDialogBody() const
{
    const QString country = m_locale.manualCountry();
    // Without a country the message written for that case is preferred, with the general one as
    // fallback.
    const QString message = country.isEmpty()
                                ? firstTranslated({latin1(kCountryEmptyMessageKey), latin1(kCountryMessageKey)})
                                : firstTranslated({latin1(kCountryMessageKey)});
    // The split comes before the escaping, so the bold markup around the name survives while
    // special characters in the message and the name show as plain text. A message without the
    // placeholder stays in one part and shows no name.
    const QStringList parts = message.split(latin1(kCountryPlaceholder));
    const QString name = QStringLiteral("<b>") + m_locale.countryDisplayName(country).toHtmlEscaped() +
                         QStringLiteral("</b>");
    QStringList escaped;
    for (const QString &part : parts)
        escaped.append(part.toHtmlEscaped());
    return escaped.join(name);
}

void NodesPageState::showCountryDialog()
{
    startDetached(askCountrySettings());
}

QCoro::Task<> NodesPageState::askCountrySettings()
{
    const auto alive = m_alive;
    const QString title = firstTranslated(QStringList{latin1(kCountryTitleKey)});
    const QString body = countryDialogBody();
    const QString confirm = firstTranslated(QStringList{latin1(kCountrySettingsKey)});
    const bool settings = co_await m_dialogs.confirmCountrySettings(title, body, confirm);
    // The page may have closed while the dialog was open, so the flag is tested before
    // m_navigation is used.
    if (settings && *alive)
        m_navigation.dispatchAction(routeName(RouteId::Country), {});
}

} // namespace vx
