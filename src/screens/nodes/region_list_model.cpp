/*
 * Turns a tree of region tiles into a flat list for QML, with one row for each visible tile and
 * its depth. setTiles brings in a new tree and toggle opens or closes a tile; both rebuild the
 * rows inside a model reset. Rows point into m_tiles, so the tiles must not change without such a
 * rebuild. The user's choices are stored by tile key, apart from the tiles, and so carry over to a
 * new tree.
 */
#include "screens/nodes/region_list_model.h"

namespace vx {

RegionListModel::RegionListModel(QObject *parent) : QAbstractListModel(parent) {}

void RegionListModel::setTiles(QList<RegionTile> tiles)
{
    const auto before = m_rows.size();
    beginResetModel();
    m_rows.clear(); // its rows point into the tiles about to go
    m_tiles = std::move(tiles);
    flatten(m_tiles, 0);
    endResetModel();
    if (before != m_rows.size())
        Q_EMIT countChanged();
}

// Null for a row out of range. The pointer is good only until the next setTiles.
const RegionTile *RegionListModel::tileAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).tile : nullptr;
}

int RegionListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, as the model is flat; nesting shows only in DepthRole.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RegionListModel::data(const QModelIndex &index, int role) const
{
    const RegionTile *tile = tileAt(index.row());
    if (!tile || index.parent().isValid())
        return {};
    switch (role) {
    case KindRole:
        return kindName(tile->kind);
    case Qt::DisplayRole:
    case TitleRole:
        return tile->title;
    case CodeRole:
        return tile->locationCode;
    case RegionRole:
        return tile->region;
    case DepthRole:
        return m_rows.at(index.row()).depth;
    case SelectedRole:
        return tile->selected;
    case ExpandableRole:
        return tile->expandable();
    case ExpandedRole:
        return tile->expandable() && isExpanded(*tile);
    case DisabledRole:
        return tile->disabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> RegionListModel::roleNames() const
{
    return {{KindRole, "kind"},         {TitleRole, "title"},           {CodeRole, "code"},
            {RegionRole, "region"},     {DepthRole, "depth"},           {SelectedRole, "selected"},
            {ExpandableRole, "expandable"}, {ExpandedRole, "expanded"}, {DisabledRole, "disabled"}};
}

void RegionListModel::toggle(int row)
{
    const RegionTile *tile = tileAt(row);
    if (!tile || !tile->expandable())
        return;
    // Stores the opposite of what is shown now, so a tile open by default is closed by its first
    // toggle.
    m_expandedByUser.insert(tile->key, !isExpanded(*tile));
    relayout();
}

QString RegionListModel::kindName(RegionTile::Kind kind)
{
    switch (kind) {
    case RegionTile::Kind::Region:
        return QStringLiteral("region");
    case RegionTile::Kind::Group:
        return QStringLiteral("group");
    case RegionTile::Kind::Divider:
        return QStringLiteral("divider");
    case RegionTile::Kind::AdminGroup:
        return QStringLiteral("adminGroup");
    case RegionTile::Kind::AdminRegion:
        return QStringLiteral("adminRegion");
    case RegionTile::Kind::Node:
        return QStringLiteral("node");
    }
    return {};
}

bool RegionListModel::isExpanded(const RegionTile &tile) const
{
    // The user's choice wins over the tile's own default.
    return m_expandedByUser.value(tile.key, tile.expanded);
}

void RegionListModel::flatten(const QList<RegionTile> &tiles, int depth)
{
    for (const RegionTile &tile : tiles) {
        m_rows.append(Row{&tile, depth});
        // Children of a closed tile get no rows. An open tile with two leaves, followed by a
        // closed one, gives four rows at depths 0, 1, 1, 0.
        if (tile.expandable() && isExpanded(tile))
            flatten(tile.children, depth + 1);
    }
}

void RegionListModel::relayout()
{
    const auto before = m_rows.size();
    beginResetModel();
    m_rows.clear();
    flatten(m_tiles, 0);
    endResetModel();
    // Signalled after the reset has ended, so listeners read the new count.
    if (before != m_rows.size())
        Q_EMIT countChanged();
}

} // namespace vx
