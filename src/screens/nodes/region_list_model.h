#pragma once

#include "screens/shared/region_tiles.h"

#include <QAbstractListModel>
#include <QHash>
#include <QtQml/qqmlregistration.h>

namespace vx {

// The region tiles as the rows a list view shows: the children of an expanded tile follow it,
// one level deeper. Expanding or collapsing a tile survives rebuilds of the tiles.
class RegionListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A region list page owns its model")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        TitleRole,
        CodeRole,
        RegionRole,
        DepthRole,
        SelectedRole,
        ExpandableRole,
        ExpandedRole,
        DisabledRole,
    };

    explicit RegionListModel(QObject *parent = nullptr);

    void setTiles(QList<RegionTile> tiles);
    const QList<RegionTile> &tiles() const { return m_tiles; }
    // The tile shown at a row, none outside the rows.
    const RegionTile *tileAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void toggle(int row);
    static QString kindName(RegionTile::Kind kind);

Q_SIGNALS:
    void countChanged();

private:
    struct Row
    {
        const RegionTile *tile;
        int depth;
    };
    bool isExpanded(const RegionTile &tile) const;
    void flatten(const QList<RegionTile> &tiles, int depth);
    void relayout();

    QList<RegionTile> m_tiles;
    QList<Row> m_rows;
    QHash<QString, bool> m_expandedByUser;
};

} // namespace vx
