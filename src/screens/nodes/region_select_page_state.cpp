/*
 * Turns the state behind one node type's region list into tiles and starts a region test from a
 * tapped row. A new type or a change reported by the ports leads to rebuild, which reads every
 * input afresh and replaces the model's tiles as a whole. A tile pointer taken from the model is
 * therefore good only until the next rebuild.
 */
#include "screens/nodes/region_select_page_state.h"

#include "core/async.h"

namespace vx {

RegionSelectPageState::RegionSelectPageState(Collaborators collaborators, QObject *parent)
    : PageState(parent),
      m_nodes(collaborators.nodes),
      m_choice(collaborators.choice),
      m_tester(collaborators.tester),
      m_flags(collaborators.flags),
      m_account(collaborators.account),
      m_locale(collaborators.locale),
      m_events(collaborators.events)
{
}

RegionSelectPageState::~RegionSelectPageState()
{
    // Disposed here, while m_model still exists: the base destructor runs only after this class's
    // members are gone.
    dispose();
}

void RegionSelectPageState::setType(const QString &type)
{
    if (m_type == type)
        return;
    m_type = type;
    Q_EMIT typeChanged();
    rebuild();
}

void RegionSelectPageState::onStart()
{
    const auto rebuildNow = [this] { rebuild(); };
    trackConnection(m_nodes.onChanged(this, rebuildNow));
    trackConnection(m_account.onChanged(this, rebuildNow));
    trackConnection(m_locale.onChanged(this, rebuildNow));
    rebuild();
}

void RegionSelectPageState::rebuild()
{
    RegionListInput input;
    input.type = m_type;
    input.enabled = m_nodes.enabledNodes().value(m_type);
    input.disabled = m_nodes.disabledNodes().value(m_type);
    input.weights = m_nodes.regionWeights();
    input.admin = m_account.isAdminUser();
    input.selection = m_choice.selection();
    input.titles = regionTitlesFor(m_nodes, m_locale);
    m_model.setTiles(buildRegionTiles(input));
}

void RegionSelectPageState::tap(int row)
{
    const RegionTile *tile = m_model.tileAt(row);
    if (!tile || (tile->kind != RegionTile::Kind::Region && tile->kind != RegionTile::Kind::Node))
        return;
    // Copied because tile points into the model: once the test has started, a change of the nodes
    // may rebuild the tiles, and the event below still needs the region.
    const QString region = tile->region;
    // The tester refuses a tap while an interactive test runs; the tap is still counted.
    startDetached(m_tester.selectRegion(m_type, region, tile->nodes, false));
    m_events.logEvent(QString::fromLatin1(kEventNodeSelect),
                    {{QStringLiteral("type"), m_type}, {QStringLiteral("region"), region}});
}

} // namespace vx
