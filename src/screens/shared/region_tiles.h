#pragma once

#include "vpn/node_service.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vx {

class NodeList;
class NodesLocale;

// Whether region a is listed before region b: weighted regions first, smaller weight first,
// equal weights (and unweighted regions among themselves) by lower-cased id.
bool regionListedBefore(const QString &a, const QString &b, const QHash<QString, int> &weights);
QStringList sortRegionsByWeight(QStringList regions, const QHash<QString, int> &weights);

// Titles of regions and location codes: the backend's names in the current language, then
// the translation tables, then the raw id.
struct RegionTitles
{
    QJsonObject names; // region id or location code -> name, current language
    // The translation of a key, a null text when the tables have none.
    std::function<QString(const QString &key)> translation;

    QString regionTitle(const QString &region) const;
    QString groupTitle(const QString &code) const;
};

// Titles from the backend's names in the locale's language, then the locale's translations.
RegionTitles regionTitlesFor(const NodeList &nodes, const NodesLocale &locale);

// A node's name (its id, else its host), its provider in brackets, and " (disabled)".
QString nodeTileTitle(const Node &node);

struct RegionTile
{
    enum class Kind { Region, Group, Divider, AdminGroup, AdminRegion, Node };
    Kind kind = Kind::Region;
    QString key; // stable across rebuilds; keeps a tile's expanded state
    QString title;
    QString locationCode;
    QString region;
    QList<NodePtr> nodes; // what a tap tests
    bool selected = false;
    bool expanded = false; // initial state of an expandable tile
    bool disabled = false; // a disabled node
    QList<RegionTile> children;

    bool expandable() const { return kind == Kind::Group || kind == Kind::AdminGroup || kind == Kind::AdminRegion; }
};

struct RegionListInput
{
    QString type;
    RegionNodes enabled;
    RegionNodes disabled;
    QHash<QString, int> weights;
    bool admin = false;
    std::optional<NodeSelection> selection;
    RegionTitles titles;
};

// The tiles of one node type's region list: regions with usable nodes grouped by location
// code, then, for administrators after a divider, every group down to its nodes.
QList<RegionTile> buildRegionTiles(const RegionListInput &input);

} // namespace vx
