/*
 * Supplies a panel with the chosen region, its flag, its type badge and, for admins, the node in
 * use. The getters work everything out from the current selection on each call, and a change of
 * nodes, account or locale runs update() before changed tells the view to read again. update()
 * also acts: it clears a free-signup selection the user may no longer keep, and starts a silent
 * first pick for a new user. m_firstPick goes from Unset through Running to Done, which limits a
 * panel to one such pick.
 */
#include "screens/shared/region_panel_state.h"

#include "ui/route_table.h"
#include "core/latin1.h"
#include "core/async.h"
#include "core/translation.h"
#include "screens/shared/region_tiles.h"

namespace vx {

namespace {
constexpr auto kNotSelectedKey = trKey("not_selected");
constexpr auto kRegionSelectKey = trKey("region_select");
} // namespace

QString badgeKindOf(const QString &type)
{
    if (type == QLatin1String(nodetype::kVip) || type == QLatin1String(nodetype::kRegular))
        return type;
    // Every other type, free signup and an empty one included, shares the free badge.
    return latin1(nodetype::kFree);
}

// The label keys do not follow the type names: the vip type is labelled "node_svip", and
// "node_vip" belongs to the regular type.
QString nodeTypeLabelKey(const QString &type)
{
    if (type == QLatin1String(nodetype::kVip))
        return latin1(trKey("node_svip"));
    if (type == QLatin1String(nodetype::kRegular))
        return latin1(trKey("node_vip"));
    return latin1(trKey("node_free"));
}

// Whether the first order is in force is read once here, and update() tests this stored value
// rather than asking the account again.
RegionPanelState::RegionPanelState(Collaborators collaborators, QObject *parent)
    : PageState(parent),
      m_nodes(collaborators.nodes),
      m_choice(collaborators.choice),
      m_tester(collaborators.tester),
      m_flags(collaborators.flags),
      m_account(collaborators.account),
      m_locale(collaborators.locale),
      m_navigation(collaborators.navigation),
      m_firstOrderEnabled(collaborators.account.firstOrderEnabled())
{
}

RegionPanelState::~RegionPanelState()
{
    *m_alive = false;
    // The alive flag goes down first, so a first pick that resumes from here on stops before
    // touching the panel.
    dispose();
}

void RegionPanelState::onStart()
{
    const auto refresh = [this] {
        update();
        Q_EMIT changed();
    };
    trackConnection(m_nodes.onChanged(this, refresh));
    trackConnection(m_account.onChanged(this, refresh));
    trackConnection(m_locale.onChanged(this, refresh));
    update();
}

QString RegionPanelState::translated(const QString &key) const
{
    const QString text = m_locale.translation(key);
    // Only a null text falls back to the key; a translation that is present but empty is shown as
    // it is.
    return text.isNull() ? key : text;
}

bool RegionPanelState::hasRegion() const
{
    const auto selection = m_choice.selection();
    return selection && !selection->region.isEmpty();
}

QString RegionPanelState::regionTitle() const
{
    const auto selection = m_choice.selection();
    return selection ? regionTitlesFor(m_nodes, m_locale).regionTitle(selection->region) : QString();
}

QString RegionPanelState::flagUrl() const
{
    const auto selection = m_choice.selection();
    return selection ? m_flags.flagUrl(NodeService::regionLocationCode(selection->region)) : QString();
}

void RegionPanelState::flagFailed()
{
    const auto selection = m_choice.selection();
    if (selection)
        m_flags.markFlagFailed(selection->region);
}

bool RegionPanelState::hasType() const
{
    const auto selection = m_choice.selection();
    return selection && !selection->type.isEmpty();
}

QString RegionPanelState::badgeKind() const
{
    const auto selection = m_choice.selection();
    return badgeKindOf(selection ? selection->type : QString());
}

QString RegionPanelState::typeLabel() const
{
    const auto selection = m_choice.selection();
    return translated(nodeTypeLabelKey(selection ? selection->type : QString()));
}

bool RegionPanelState::busy() const
{
    // The panel's own pick counts as busy from the moment it starts, whatever the node choice
    // reports about running tests.
    return m_firstPick == FirstPick::Running || m_choice.interactiveTestRunning() || m_choice.silentTestRunning();
}

QString RegionPanelState::placeholderText() const
{
    return translated(latin1(busy() ? kRegionSelectKey : kNotSelectedKey));
}

bool RegionPanelState::showAdminLine() const
{
    const auto selection = m_choice.selection();
    // adminLine() and nodeDisabled() dereference the selection and its node on the strength of
    // this check, so both tests must stay in it.
    return m_account.isAdminUser() && selection && selection->selected;
}

QString RegionPanelState::adminLine() const
{
    if (!showAdminLine())
        return {};
    const Node &node = *m_choice.selection()->selected;
    QStringList parts{node.name.value_or(QString())};
    if (node.disable)
        parts.append(QStringLiteral("disabled"));
    parts.append(node.provider.value_or(QString()));
    // simplified() removes the gaps left by absent parts: no name, a disabled node and provider
    // "X" give "disabled X".
    return parts.join(QLatin1Char(' ')).simplified();
}

bool RegionPanelState::nodeDisabled() const
{
    return showAdminLine() && m_choice.selection()->selected->disable;
}

void RegionPanelState::update()
{
    if (isDisposed())
        return;
    const auto selection = m_choice.selection();
    const bool admin = m_account.isAdminUser();
    const QString signup = latin1(nodetype::kFreeSignup);

    // A signed-in user who is neither new nor an admin loses a free-signup selection.
    // m_clearScheduled keeps repeated updates from stacking up timers before the first one fires.
    if (selection && selection->type == signup && m_account.hasUser() && !m_account.isNewUser() && !admin &&
        !m_clearScheduled) {
        // After the frame that still shows it, as a build may not change what it reads.
        m_clearScheduled = true;
        createTimer(std::chrono::milliseconds(0), true, [this] {
            // Lowered before the clearing starts, so a later update can schedule another.
            m_clearScheduled = false;
            startDetached(m_choice.clearNodeSelection());
        })->start();
    }

    // The first pick is for a new user whose first order is in force and who has no selection, and
    // it stays out of the way of a test the user started.
    if (!m_account.isNewUser() || !m_firstOrderEnabled || m_firstPick != FirstPick::Unset || selection ||
        m_choice.interactiveTestRunning())
        return;
    const NodesByType enabled = m_nodes.enabledNodes();
    const NodesByType disabled = m_nodes.disabledNodes();
    // The signup group is preferred when it has nodes this user may see; disabled ones count only
    // for an admin.
    const bool useSignup =
        !enabled.value(signup).isEmpty() || (admin && !disabled.value(signup).isEmpty());
    const QString type = useSignup ? signup : latin1(nodetype::kFree);
    // Enabled regions come first and an admin's disabled ones are appended without repeats:
    // enabled A with disabled A and B gives A, B, and A is picked.
    QStringList regions = enabled.value(type).regions();
    if (admin) {
        // regions() refers into the group, so the group must outlive the loop.
        const auto disabledGroup = disabled.value(type);
        for (const QString &region : disabledGroup.regions()) {
            if (!regions.contains(region))
                regions.append(region);
        }
    }
    // Without regions yet the pick waits for a list that has some, rather than spin for ever.
    if (regions.isEmpty())
        return;
    // Set before the coroutine starts, because its changed signal or the test can lead back into
    // update(), which must not start a second pick.
    m_firstPick = FirstPick::Running;
    const QString region = regions.first();
    QList<NodePtr> nodes = enabled.value(type).nodes(region);
    if (admin)
        nodes += disabled.value(type).nodes(region);
    startDetached(pickFirstRegion(type, region, nodes));
}

QCoro::Task<> RegionPanelState::pickFirstRegion(QString type, QString region, QList<NodePtr> nodes)
{
    // A copy held by the coroutine that stays readable after the panel is destroyed. It has to be
    // tested before isDisposed(), which needs a living panel.
    const auto alive = m_alive;
    Q_EMIT changed();
    co_await m_tester.selectRegion(std::move(type), std::move(region), std::move(nodes), true);
    if (!*alive || isDisposed())
        co_return;
    // Done even if the test chose nothing, so this panel does not try again.
    m_firstPick = FirstPick::Done;
    Q_EMIT changed();
}

void RegionPanelState::open()
{
    // The type comes from the selection, or else from the user's plan; with neither, the route
    // opens without a "type" parameter.
    QVariantMap params;
    if (const auto selection = m_choice.selection())
        params.insert(QStringLiteral("type"), selection->type);
    else if (const auto plan = m_account.planType())
        params.insert(QStringLiteral("type"), *plan);
    m_navigation.dispatchAction(routeName(RouteId::Nodes), params);
}

} // namespace vx
