/*
 * Builds the tile tree of one node type's region list and the titles on its tiles. Region ids are
 * sorted by weight, then grouped by location code, and TileBuilder turns the groups into tiles,
 * reading titles and selection from a single input. Sorting has to come before grouping, because
 * the groups take their order from the sorted ids. No state is kept between builds.
 */
#include "screens/shared/region_tiles.h"

#include "screens/shared/nodes_ports.h"

#include <algorithm>

namespace vx {

// The names are fetched for the language at the time of the call, while translations are looked up
// later through the captured reference. The locale must therefore outlive the returned titles.
RegionTitles regionTitlesFor(const NodeList &nodes, const NodesLocale &locale)
{
    return RegionTitles{nodes.regionNames(locale.language()),
                        [&locale](const QString &key) { return locale.translation(key); }};
}

bool regionListedBefore(const QString &a, const QString &b, const QHash<QString, int> &weights)
{
    const auto wa = weights.constFind(a);
    const auto wb = weights.constFind(b);
    const bool hasA = wa != weights.cend();
    const bool hasB = wb != weights.cend();
    // A missing weight is not a weight of 0: with a weighted 50 and b absent from the table, a
    // comes first.
    if (hasA != hasB)
        return hasA;
    if (!hasA || *wa == *wb) {
        // Unweighted regions have no order of their own; the id makes it fixed.
        const QString la = a.toLower();
        const QString lb = b.toLower();
        // Ids that differ only in case, such as DE and de, fall back to the exact comparison, so
        // two different ids never tie.
        return la != lb ? la < lb : a < b;
    }
    return *wa < *wb;
}

QStringList sortRegionsByWeight(QStringList regions, const QHash<QString, int> &weights)
{
    std::stable_sort(regions.begin(), regions.end(), [&weights](const QString &a, const QString &b) {
        return regionListedBefore(a, b, weights);
    });
    return regions;
}

namespace {

QString nameIn(const QJsonObject &names, const QString &key)
{
    // A missing key or a value that is not a string gives a null text, which the title lookups
    // take as no name.
    const QJsonValue value = names.value(key);
    return value.isString() ? value.toString() : QString();
}

QString translationOf(const RegionTitles &titles, const QString &key)
{
    return titles.translation ? titles.translation(key) : QString();
}

} // namespace

QString RegionTitles::regionTitle(const QString &region) const
{
    // The region's own id is tried before its location code, but both are tried in the names
    // before either is translated. A name for the code therefore wins over a translation of the
    // exact id.
    const QStringList keys{region, NodeService::regionLocationCode(region)};
    for (const QString &key : keys) {
        if (const QString name = nameIn(names, key); !name.isEmpty())
            return name;
    }
    for (const QString &key : keys) {
        // Only a null text means no translation; one that is present but empty is returned as the
        // title.
        if (const QString text = translationOf(*this, key); !text.isNull())
            return text;
    }
    return region;
}

QString RegionTitles::groupTitle(const QString &code) const
{
    if (const QString name = nameIn(names, code); !name.isEmpty())
        return name;
    if (const QString text = translationOf(*this, code); !text.isNull())
        return text;
    return code;
}

QString nodeTileTitle(const Node &node)
{
    // The fallback depends on presence, not content: a name that is set but empty is kept. A
    // disabled node named A1 of provider P becomes "A1 (P) (disabled)".
    QString title = node.name.value_or(node.id.value_or(node.host.value_or(QString())));
    if (node.provider && !node.provider->isEmpty())
        title += QStringLiteral(" (") + *node.provider + QLatin1Char(')');
    if (node.disable)
        title += QStringLiteral(" (disabled)");
    return title;
}

namespace {

struct Group
{
    QString code;
    QStringList regions;
};

// Groups stand in the order of their first region: x1, y1, x2 with codes X and Y give X holding x1
// and x2, then Y holding y1. The index stores positions, which stay valid when the list grows.
QList<Group> groupByLocation(const QStringList &sorted)
{
    QList<Group> groups;
    QHash<QString, qsizetype> index;
    for (const QString &region : sorted) {
        const QString code = NodeService::regionLocationCode(region);
        auto it = index.constFind(code);
        if (it == index.cend()) {
            it = index.insert(code, groups.size());
            groups.append(Group{code, {}});
        }
        groups[*it].regions.append(region);
    }
    return groups;
}

class TileBuilder
{
public:
    explicit TileBuilder(const RegionListInput &input) : m_in(input) {}

    bool selectionOfType() const { return m_in.selection && m_in.selection->type == m_in.type; }
    bool regionSelected(const QString &region) const
    {
        return selectionOfType() && m_in.selection->region == region;
    }
    bool groupHoldsSelection(const QString &code) const
    {
        return selectionOfType() && NodeService::regionLocationCode(m_in.selection->region) == code;
    }

    RegionTile regionTile(const QString &code, const QString &region) const
    {
        RegionTile tile;
        tile.kind = RegionTile::Kind::Region;
        tile.key = QStringLiteral("r:") + region;
        tile.title = m_in.titles.regionTitle(region);
        tile.locationCode = code;
        tile.region = region;
        tile.nodes = m_in.enabled.nodes(region);
        tile.selected = regionSelected(region);
        return tile;
    }

    RegionTile groupTile(const Group &group, RegionTile::Kind kind, const QString &keyPrefix) const
    {
        RegionTile tile;
        tile.kind = kind;
        tile.key = keyPrefix + group.code;
        tile.title = m_in.titles.groupTitle(group.code);
        tile.locationCode = group.code;
        tile.expanded = groupHoldsSelection(group.code);
        return tile;
    }

    RegionTile nodeTile(const QString &code, const QString &region, const NodePtr &node, int index) const
    {
        RegionTile tile;
        tile.kind = RegionTile::Kind::Node;
        // The index keeps the keys of nodes without an id apart within a region.
        tile.key = QStringLiteral("n:%1:%2:%3").arg(region).arg(index).arg(node->id.value_or(QString()));
        tile.title = nodeTileTitle(*node);
        tile.locationCode = code;
        tile.region = region;
        tile.nodes = {node};
        tile.disabled = node->disable;
        // Without a selected node this is null and no node tile is marked. The match is by id, so
        // an equal node held in another object is still found.
        const NodePtr &chosen = regionSelected(region) ? m_in.selection->selected : NodePtr();
        tile.selected = chosen && chosen->id == node->id;
        return tile;
    }

    // An administrator's tile of one region, holding every node of it.
    RegionTile adminRegionTile(const QString &code, const QString &region, bool outer) const
    {
        RegionTile tile;
        tile.kind = outer ? RegionTile::Kind::AdminGroup : RegionTile::Kind::AdminRegion;
        tile.key = (outer ? QStringLiteral("ag:") : QStringLiteral("ar:")) + region;
        tile.title = m_in.titles.regionTitle(region);
        tile.locationCode = code;
        tile.region = region;
        // An outer tile is the only region of its group, so the location code decides; an inner
        // one opens for its own region, not for a sibling's.
        tile.expanded = outer ? groupHoldsSelection(code) : regionSelected(region);
        const QList<NodePtr> nodes = m_in.enabled.nodes(region) + m_in.disabled.nodes(region);
        for (int i = 0; i < nodes.size(); ++i)
            tile.children.append(nodeTile(code, region, nodes.at(i), i));
        return tile;
    }

private:
    const RegionListInput &m_in;
};

} // namespace

QList<RegionTile> buildRegionTiles(const RegionListInput &input)
{
    QStringList ids = input.enabled.regions();
    // Only administrators get regions whose nodes are all disabled; the check keeps a region found
    // in both lists from appearing twice.
    if (input.admin) {
        for (const QString &region : input.disabled.regions()) {
            if (!ids.contains(region))
                ids.append(region);
        }
    }
    const QList<Group> groups = groupByLocation(sortRegionsByWeight(ids, input.weights));
    const TileBuilder builder(input);
    const auto usable = [&input](const QString &region) { return !input.enabled.nodes(region).isEmpty(); };

    QList<RegionTile> tiles;
    for (const Group &group : groups) {
        // The size counts regions before the usable check, so for an administrator a group of two
        // with one usable region still becomes a group tile with a single child.
        if (group.regions.size() == 1) {
            if (usable(group.regions.first()))
                tiles.append(builder.regionTile(group.code, group.regions.first()));
            continue;
        }
        RegionTile tile = builder.groupTile(group, RegionTile::Kind::Group, QStringLiteral("g:"));
        for (const QString &region : group.regions) {
            if (usable(region))
                tile.children.append(builder.regionTile(group.code, region));
        }
        if (!tile.children.isEmpty())
            tiles.append(tile);
    }

    if (!input.admin)
        return tiles;
    RegionTile divider;
    divider.kind = RegionTile::Kind::Divider;
    divider.key = QStringLiteral("divider");
    tiles.append(divider);
    // There is no usable check here, so regions with only disabled nodes show as well. A lone
    // region sits at the outer level with its nodes directly beneath it; otherwise the nesting is
    // group, region, node.
    for (const Group &group : groups) {
        if (group.regions.size() == 1) {
            tiles.append(builder.adminRegionTile(group.code, group.regions.first(), true));
            continue;
        }
        RegionTile tile = builder.groupTile(group, RegionTile::Kind::AdminGroup, QStringLiteral("agg:"));
        for (const QString &region : group.regions)
            tile.children.append(builder.adminRegionTile(group.code, region, false));
        tiles.append(tile);
    }
    return tiles;
}

} // namespace vx
