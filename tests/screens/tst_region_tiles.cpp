/*
 * Follows the regions of one node type from sorting, through the tile tree, to the flat rows of
 * the list model, and checks tile titles and flag lookups beside them. A short text spec is filed
 * into a RegionListInput, buildRegionTiles turns that into a tree, and describe flattens the tree
 * into indented lines that a data row can state. The model test uses the same input but looks at
 * visible rows, which depend on what is expanded. Each run builds its own input, so no state
 * passes between rows.
 */
#include "support/node_page_fakes.h"
#include "support/test_main.h"

#include "platform/country_flags.h"
#include "screens/nodes/region_list_model.h"
#include "screens/shared/region_tiles.h"

#include <QFile>
#include <QTemporaryDir>

using namespace vx;
using vx::test::makeNode;

// The region lists of one node type: order, groups, what is shown to whom, titles and flags.
class TestRegionTiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its _data slot by name and runs it once per row, so the two must
    // be renamed together.
    void sortsByWeight_data();
    void sortsByWeight();
    void buildsTiles_data();
    void buildsTiles();
    void titlesFallBack_data();
    void titlesFallBack();
    void nodeTitles_data();
    void nodeTitles();
    void expansionFollowsSelectionAndSurvivesRebuilds();
    void findsCountryFlags_data();
    void findsCountryFlags();
};

namespace {

// "us_1:a,b;jp_1:c" -> nodes a and b in us_1, c in jp_1; a "!" before an id disables the node.
void fileNodes(RegionListInput &input, const QString &spec)
{
    // Skipping empty parts makes an empty spec file nothing, which the "no regions" row relies on.
    for (const QString &regionSpec : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString region = regionSpec.section(QLatin1Char(':'), 0, 0);
        for (QString id : regionSpec.section(QLatin1Char(':'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const bool off = id.startsWith(QLatin1Char('!'));
            // The mark is cut off before the node is made: "us_1:!a,b" files a as disabled and b
            // as enabled, both under us_1.
            if (off)
                id.remove(0, 1);
            // The node takes its type from the input, so input.type must be set before this
            // function is called.
            const NodePtr node = makeNode(id, region, input.type, off);
            (off ? input.disabled : input.enabled).append(region, node);
        }
    }
}

// One line per tile: indentation by depth, the kind, the region or code, marks for the
// selected (*), expanded (+) and disabled (x) tiles.
void describe(const QList<RegionTile> &tiles, int depth, QStringList &out)
{
    for (const RegionTile &tile : tiles) {
        QString line = QString(depth * 2, QLatin1Char(' ')) + RegionListModel::kindName(tile.kind);
        // A divider's line is its kind alone, without a trailing space.
        if (tile.kind != RegionTile::Kind::Divider)
            line += QLatin1Char(' ') + tile.title;
        if (tile.selected)
            line += QLatin1Char('*');
        if (tile.expanded)
            line += QLatin1Char('+');
        out.append(line);
        // Children are written even under a collapsed tile, so expected lists show the whole tree
        // and only the "+" tells whether a tile is open.
        describe(tile.children, depth + 1, out);
    }
}

QStringList describe(const QList<RegionTile> &tiles)
{
    QStringList out;
    describe(tiles, 0, out);
    return out;
}

} // namespace

void TestRegionTiles::sortsByWeight_data()
{
    QTest::addColumn<QStringList>("regions");
    QTest::addColumn<QVariantMap>("weights");
    QTest::addColumn<QStringList>("expected");

    // a and B share weight 1 and c has 3, while d has no weight and goes last. Comparing the ids
    // as written would put B before a, since capitals sort first.
    QTest::newRow("weights then unweighted, ties by lower-cased id")
        << QStringList{"c", "B", "d", "a"} << QVariantMap{{"c", 3}, {"B", 1}, {"a", 1}}
        << QStringList{"a", "B", "c", "d"};
    QTest::newRow("unweighted among themselves by lower-cased id")
        << QStringList{"Zz", "mm", "AA"} << QVariantMap{} << QStringList{"AA", "mm", "Zz"};
    // Having an entry counts, not its value: if a missing weight were read as 0, x and y would tie
    // and x would come first.
    QTest::newRow("weight zero is a weight") << QStringList{"x", "y"} << QVariantMap{{"y", 0}}
                                             << QStringList{"y", "x"};
    QTest::newRow("negative before positive") << QStringList{"p", "n"} << QVariantMap{{"p", 2}, {"n", -1}}
                                              << QStringList{"n", "p"};
}

void TestRegionTiles::sortsByWeight()
{
    QFETCH(QStringList, regions);
    QFETCH(QVariantMap, weights);
    QFETCH(QStringList, expected);
    // Regions without a weight stay absent from the table instead of getting a 0, which keeps them
    // distinct for the sort.
    QHash<QString, int> table;
    for (auto it = weights.cbegin(); it != weights.cend(); ++it)
        table.insert(it.key(), it.value().toInt());
    QCOMPARE(sortRegionsByWeight(regions, table), expected);
}

void TestRegionTiles::buildsTiles_data()
{
    QTest::addColumn<QString>("nodes");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("selection"); // "type/region/node" or ""
    QTest::addColumn<QStringList>("expected");

    // us_1 and us_2 share the code us and form a group, while jp_1 is alone in its code and stands
    // as a plain region tile. It comes last because it has no weight.
    QTest::newRow("lone region and a group of two")
        << "us_1:a;jp_1:b;us_2:c" << false << ""
        << QStringList{"group us", "  region us_1", "  region us_2", "region jp_1"};
    QTest::newRow("all disabled: hidden from users") << "us_1:!a;jp_1:b" << false << ""
                                                     << QStringList{"region jp_1"};
    // The part above the divider leaves out us_1, which has no enabled node; the part below lists
    // it. A lone region there holds its nodes directly, with no adminRegion level between.
    QTest::newRow("all disabled: administrators see it below the divider")
        << "us_1:!a;jp_1:b" << true << ""
        << QStringList{"region jp_1", "divider", "adminGroup us_1", "  node a (disabled)", "adminGroup jp_1",
                       "  node b"};
    // The upper group loses us_2 but stays a group with one region left, because the code us still
    // has two regions in all.
    QTest::newRow("group keeps only regions with usable nodes")
        << "us_1:a;us_2:!b" << true << ""
        << QStringList{"group us",         "  region us_1",    "divider",      "adminGroup us",
                       "  adminRegion us_1", "    node a", "  adminRegion us_2", "    node b (disabled)"};
    QTest::newRow("selected region of this type: group expanded, tile marked")
        << "us_1:a;us_2:b" << false << "free/us_2/b" << QStringList{"group us+", "  region us_1", "  region us_2*"};
    // The input's type is free, so a vip selection naming the same region and node must leave no
    // mark and open nothing.
    QTest::newRow("selection of another type: collapsed, unmarked")
        << "us_1:a;us_2:b" << false << "vip/us_2/b" << QStringList{"group us", "  region us_1", "  region us_2"};
    // The spec names the disabled a first, yet b comes out ahead of it. The selection opens each
    // level above its node, so us and us_1 get a "+" below the divider while us_2 stays closed.
    QTest::newRow("administrator groups: regions, then nodes enabled first")
        << "us_1:!a,b;us_2:c" << true << "free/us_1/b"
        << QStringList{"group us+", "  region us_1*", "  region us_2", "divider", "adminGroup us+",
                       "  adminRegion us_1+", "    node b*", "    node a (disabled)", "  adminRegion us_2",
                       "    node c"};
    // The divider belongs to the administrator's list even when there is nothing above or below
    // it.
    QTest::newRow("no regions") << "" << true << "" << QStringList{"divider"};
}

void TestRegionTiles::buildsTiles()
{
    QFETCH(QString, nodes);
    QFETCH(bool, admin);
    QFETCH(QString, selection);
    QFETCH(QStringList, expected);

    RegionListInput input;
    input.type = QStringLiteral("free");
    input.admin = admin;
    // Only the two us regions have weights, so they come in this order and before jp_1 whatever
    // order the spec names them in.
    input.weights = {{QStringLiteral("us_1"), 1}, {QStringLiteral("us_2"), 2}};
    fileNodes(input, nodes);
    if (!selection.isEmpty()) {
        const QStringList parts = selection.split(QLatin1Char('/'));
        // For "free/us_1/b" the parts are type, region and node id. The node is made anew rather
        // than taken from the filed lists.
        input.selection = NodeSelection{parts[0], parts[1], makeNode(parts[2], parts[1], parts[0])};
    }
    // Administrator node tiles are marked when the selection holds their node.
    const QStringList tiles = describe(buildRegionTiles(input));
    QCOMPARE(tiles, expected);
}

void TestRegionTiles::titlesFallBack_data()
{
    QTest::addColumn<QVariantMap>("names");
    QTest::addColumn<QVariantMap>("translations");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("regionTitle");
    QTest::addColumn<QString>("groupTitle");

    // The region's own backend name wins over its country's, and for the group the backend's
    // "United States" wins over the translation "USA".
    QTest::newRow("backend names") << QVariantMap{{"us_1", "New York"}, {"us", "United States"}}
                                   << QVariantMap{{"us", "USA"}} << "us_1" << "New York" << "United States";
    QTest::newRow("code's name for the region") << QVariantMap{{"us", "United States"}} << QVariantMap{}
                                                << "us_1" << "United States" << "United States";
    // The translation is filed under "us" while the region is "US_1", so the code must be
    // lower-cased before the lookup.
    QTest::newRow("translations next") << QVariantMap{} << QVariantMap{{"us", "USA"}} << "US_1" << "USA"
                                       << "USA";
    // With no name anywhere the two titles differ: the region keeps its full id, the group shows
    // only the code.
    QTest::newRow("raw id and code last") << QVariantMap{} << QVariantMap{} << "jp_2" << "jp_2" << "jp";
}

void TestRegionTiles::titlesFallBack()
{
    QFETCH(QVariantMap, names);
    QFETCH(QVariantMap, translations);
    QFETCH(QString, region);
    QFETCH(QString, regionTitle);
    QFETCH(QString, groupTitle);

    // A missing translation is reported as an empty string, which the titles must take as none and
    // fall through to the raw id or code.
    RegionTitles titles{QJsonObject::fromVariantMap(names), [translations](const QString &key) {
                            return translations.contains(key) ? translations.value(key).toString() : QString();
                        }};
    QCOMPARE(titles.regionTitle(region), regionTitle);
    QCOMPARE(titles.groupTitle(NodeService::regionLocationCode(region)), groupTitle);
}

void TestRegionTiles::nodeTitles_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QString>("title");

    QTest::newRow("name") << QVariantMap{{"name", "N1"}, {"id", "7"}, {"host", "h"}} << "N1";
    QTest::newRow("id without a name") << QVariantMap{{"id", "7"}, {"host", "h"}} << "7";
    QTest::newRow("host last") << QVariantMap{{"host", "h"}} << "h";
    // The suffixes have a fixed order, provider before disabled, and both follow whichever of
    // name, id or host was chosen.
    QTest::newRow("provider and disabled")
        << QVariantMap{{"name", "N1"}, {"provider", "acme"}, {"disable", true}} << "N1 (acme) (disabled)";
}

void TestRegionTiles::nodeTitles()
{
    QFETCH(QVariantMap, fields);
    QFETCH(QString, title);
    Node node;
    // Only fields named by the row are set, so the others keep the Node's defaults and the title
    // has to fall back.
    if (fields.contains("name"))
        node.name = fields.value("name").toString();
    if (fields.contains("id"))
        node.id = fields.value("id").toString();
    if (fields.contains("host"))
        node.host = fields.value("host").toString();
    if (fields.contains("provider"))
        node.provider = fields.value("provider").toString();
    node.disable = fields.value("disable").toBool();
    QCOMPARE(nodeTileTitle(node), title);
}

void TestRegionTiles::expansionFollowsSelectionAndSurvivesRebuilds()
{
    RegionListInput input;
    input.type = QStringLiteral("free");
    // No weights are given, so the regions sort by id and de comes before us; the row numbers
    // below depend on that.
    fileNodes(input, QStringLiteral("us_1:a;us_2:b;de_1:c;de_2:d"));
    input.selection = NodeSelection{input.type, QStringLiteral("de_1"), input.enabled.nodes("de_1").first()};

    RegionListModel model;
    model.setTiles(buildRegionTiles(input));
    // de (expanded: it holds the selection) with two regions, us collapsed.
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.index(0).data(RegionListModel::TitleRole).toString(), QStringLiteral("de"));
    QVERIFY(model.index(0).data(RegionListModel::ExpandedRole).toBool());
    QCOMPARE(model.index(1).data(RegionListModel::DepthRole).toInt(), 1);
    QVERIFY(!model.index(3).data(RegionListModel::ExpandedRole).toBool());

    // Opening us first leaves de at row 0. Closing de first would move us from row 3 to row 1.
    // Afterwards the rows are de, us, us_1, us_2: again four, so the count alone would not show
    // the change.
    model.toggle(3); // open us
    model.toggle(0); // close de
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.index(3).data(RegionListModel::RegionRole).toString(), QStringLiteral("us_2"));

    // The selection is still in de_1, so the new tiles arrive with de expanded and us collapsed.
    // The model must prefer what was toggled by hand over both.
    model.setTiles(buildRegionTiles(input)); // a node service notification
    QCOMPARE(model.rowCount(), 4);
    QVERIFY(!model.index(0).data(RegionListModel::ExpandedRole).toBool());
    QVERIFY(model.index(1).data(RegionListModel::ExpandedRole).toBool());

    model.toggle(2); // a region tile does not expand
    QCOMPARE(model.rowCount(), 4);
}

void TestRegionTiles::findsCountryFlags_data()
{
    QTest::addColumn<QString>("asset");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("urlEnd");

    QTest::newRow("country with a flag") << "assets/images/flag/de.png" << true << "/de.png";
    QTest::newRow("code without a flag") << "assets/images/flag/zz.png" << false << "";
    // The folder does hold a de.png, so a lookup that used only the last part of the path would
    // find it; this row expects no load and no URL.
    QTest::newRow("path out of the folder") << "assets/images/flag/../de.png" << false << "";
    QTest::newRow("bundle asset") << "assets/images/alias/pirn/flag.png" << true << "qrc:/assets/images/alias/pirn/flag.png";
    // A bundle path gets its qrc URL even when nothing is there, so only assetLoads tells a
    // missing asset from a present one.
    QTest::newRow("missing bundle asset") << "assets/images/none.png" << false << "qrc:/assets/images/none.png";
}

void TestRegionTiles::findsCountryFlags()
{
    QFETCH(QString, asset);
    QFETCH(bool, loads);
    QFETCH(QString, urlEnd);

    QTemporaryDir folder;
    QFile png(folder.filePath(QStringLiteral("de.png")));
    QVERIFY(png.open(QIODevice::WriteOnly));
    // These four bytes are not a whole image, so a flag counts as loading without being decoded.
    png.write("\x89PNG");
    png.close();

    const CountryFlagFiles flags(folder.path());
    QCOMPARE(flags.assetLoads(asset), loads);
    const QString url = flags.urlFor(asset);
    // Every string ends with an empty one, so endsWith would pass for any URL here; the empty case
    // needs its own check.
    if (urlEnd.isEmpty())
        QVERIFY2(url.isEmpty(), qPrintable(url));
    else
        QVERIFY2(url.endsWith(urlEnd), qPrintable(url));
    // The "../de.png" row ends the same way but does not load, so the second condition keeps it
    // out of the file URL check.
    if (asset.endsWith(QStringLiteral("de.png")) && loads)
        QVERIFY(url.startsWith(QStringLiteral("file://")));
}

VX_TEST_MAIN(TestRegionTiles)
#include "tst_region_tiles.moc"
