#pragma once

#include "core/page_presence.h"
#include "vpn/country_detection.h"
#include "vpn/node.h"
#include "vpn/node_probe.h"
#include "vpn/tunnel_records.h"
#include "core/storage_keys.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

class AliasAssets;
class AnalyticsService;
class ApiClient;
class AsyncMutex;
class CountryChoice;
class SecureValues;
class VpnController;

// Secure-store keys and freshness paths of the node state.
inline constexpr auto kNodeListPath = "node_list";
inline constexpr auto kNodeRegionsPath = "node_regions";
inline constexpr auto kRegionExtrasSuffix = "_misc";
inline constexpr auto kBrandFlagTemplate = "assets/images/alias/{{source}}/flag.png";

// Regions in the order of their first appearance, each with its nodes in list order.
class RegionNodes
{
public:
    void append(const QString &region, const NodePtr &node);
    bool isEmpty() const { return m_order.isEmpty(); }
    bool contains(const QString &region) const { return m_nodes.contains(region); }
    const QStringList &regions() const { return m_order; }
    QList<NodePtr> nodes(const QString &region) const { return m_nodes.value(region); }

private:
    QStringList m_order;
    QHash<QString, QList<NodePtr>> m_nodes;
};

// Node type -> RegionNodes, types in the order of their first appearance.
class NodesByType
{
public:
    void append(const QString &type, const QString &region, const NodePtr &node);
    void clear();
    const QStringList &types() const { return m_order; }
    RegionNodes value(const QString &type) const { return m_byType.value(type); }

private:
    QStringList m_order;
    QHash<QString, RegionNodes> m_byType;
};

struct NodeSelection
{
    QString type;
    QString region;
    NodePtr selected; // may be missing in a damaged stored selection
};

// What the node requests ask of the signed-in user.
class NodeUser
{
public:
    virtual ~NodeUser() = default;
    // "" when there is none.
    virtual QString token() const = 0;
    virtual QString userTypeOf() const = 0;
    virtual bool isAdminUser() const = 0;
};

// Whether an asset ("assets/...") of the bundle loads.
using AssetCheck = std::function<bool(const QString &assetPath)>;
bool bundleAssetLoads(const QString &assetPath);

// The service's VPN servers as the user sees them: nodes filed by type and
// region, region names and weights, and the persisted selection.
class NodeService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QString selectedType READ selectedType NOTIFY changed)
    Q_PROPERTY(QString selectedRegion READ selectedRegion NOTIFY changed)
    Q_PROPERTY(QString selectedNodeName READ selectedNodeName NOTIFY changed)

public:
    // countries: the chosen and detected country the node list is asked for; country: finds it
    // when none is known. Reads nothing of the stores until load.
    NodeService(ApiClient &api, VpnController &controller, NodeUser &user, CountryChoice &countries,
                CountryDetector &country, NodeTester &tester, PagePresence &pages, AnalyticsService &analytics,
                SecureValues &secure, AliasAssets &aliases, QObject *parent = nullptr,
                AssetCheck assetLoads = &bundleAssetLoads);
    ~NodeService() override;

    // Defined by the composition root: QML gets the root's instance.
    static NodeService *create(QQmlEngine *, QJSEngine *);


    // Resolves the brand's flag and starts restoring the stored selection: once the stores
    // follow the saved brand.
    void load();

    QCoro::Task<> refreshNodes(bool retestSelection = false,
                               std::optional<std::chrono::milliseconds> maxAge = std::nullopt,
                               bool force = false);
    QCoro::Task<> refreshRegionNames(QString language = {}, bool force = false);
    QCoro::Task<> refreshRegionWeights();
    QCoro::Task<> revalidateSelection(bool retest, bool clearWhenEmpty = false);
    bool hasNodeList() const { return !m_rawNodeList.isEmpty(); }
    // Whether a fetch of the node list runs.
    bool nodeListInFlight() const;
    QCoro::Task<bool> selectNode(QString type, QString region, NodePtr node);
    QCoro::Task<> clearNodeSelection();
    QCoro::Task<> restoreNodeSelection();
    // The brand's flag, for codes without one.
    QCoro::Task<> resolveBrandFlag();
    // Makes a selection current again and stores it, without telling the tunnel: memory and
    // store agree afterwards.
    QCoro::Task<> putSelectionBack(NodeSelection selection);
    void onSelectedNodeChanged(std::optional<NodeSelection> selection);

    Q_INVOKABLE static QString regionLocationCode(const QString &regionOrCode, bool flagMode = false);
    Q_INVOKABLE QString flagAssetPath(const QString &regionOrCode) const;
    // A flag image that failed to load in a view.
    Q_INVOKABLE void markFlagFailed(const QString &regionOrCode);

    const QJsonArray &rawNodeList() const { return m_rawNodeList; }
    const NodesByType &enabledNodes() const { return m_enabledNodes; }
    const NodesByType &disabledNodes() const { return m_disabledNodes; }
    // Language -> (region id or location code -> name).
    const QHash<QString, QJsonObject> &regionNames() const { return m_regionNames; }
    const QHash<QString, int> &regionWeights() const { return m_regionWeights; }
    const QStringList &knownRegions() const { return m_knownRegions; }
    const std::optional<NodeSelection> &selection() const { return m_selection; }
    const QSet<QString> &failedFlagCodes() const { return m_failedFlagCodes; }
    QString brandFlagPath() const { return m_brandFlagPath; }

    bool interactiveTestRunning() const { return m_interactiveTestRunning; }
    void setInteractiveTestRunning(bool running) { m_interactiveTestRunning = running; }
    bool silentTestRunning() const { return m_silentTestRunning; }
    void setSilentTestRunning(bool running) { m_silentTestRunning = running; }

    int revision() const { return m_revision; }
    bool hasSelection() const { return m_selection.has_value(); }
    QString selectedType() const;
    QString selectedRegion() const;
    QString selectedNodeName() const;

    void notifyListeners();

Q_SIGNALS:
    void changed();
    // A node list arrived (hasNodeList tells whether it holds nodes).
    void nodeListChanged();
    // The selected node went away or lost its test: the region list tests the region's other
    // nodes silently and selects one.
    void regionRetestDue(const QString &type, const QString &region, const QList<NodePtr> &nodes);

private:
    struct StoredRegions
    {
        QJsonObject map;
        QSet<QString> visited; // languages refreshed along this merge
    };

    QCoro::Task<> refreshRegionNamesWith(QString language, bool force,
                                         std::shared_ptr<StoredRegions> stored);
    QCoro::Task<> retestSelectedNode(QString type, QString region, NodePtr node,
                                     QList<NodePtr> candidates);
    QCoro::Task<> onSelectedNodeTested(NodePtr node, qint64 delay, std::optional<QString> tlsMode,
                                       std::optional<QString> dnsProtocol, bool ipv6Enable,
                                       QList<NodePtr> candidates);
    QCoro::Task<> onSelectedNodeTestFailed(QString type, QString region, QList<NodePtr> candidates);
    // Writes the selection held in memory (or removes the stored one), in call order.
    QCoro::Task<> saveSelection();
    bool fileNodes(const QJsonArray &list);

    ApiClient &m_api;
    VpnController &m_controller;
    NodeUser &m_user;
    CountryChoice &m_countries;
    CountryDetector &m_country;
    NodeTester &m_tester;
    PagePresence &m_pages;
    AnalyticsService &m_analytics;
    SecureValues &m_secure;
    AliasAssets &m_aliases;
    AssetCheck m_assetLoads;
    QString m_brandFlagPath;
    QJsonArray m_rawNodeList;
    NodesByType m_enabledNodes;
    NodesByType m_disabledNodes;
    QHash<QString, QJsonObject> m_regionNames;
    QHash<QString, int> m_regionWeights;
    QStringList m_knownRegions;
    std::optional<NodeSelection> m_selection;
    quint64 m_selectionVersion = 0; // counts changes of m_selection
    // Shared: a save waiting on it may outlive the service.
    std::shared_ptr<AsyncMutex> m_saveLock;
    QSet<QString> m_failedFlagCodes;
    bool m_interactiveTestRunning = false;
    bool m_silentTestRunning = false;
    int m_revision = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// What the tunnel needs of a node.
TunnelServer tunnelServerOf(const Node &node);

// The tunnel as the node probe asks it.
class ControllerProbeTunnel final : public ProbeTunnel
{
public:
    explicit ControllerProbeTunnel(VpnController &vpn) : m_vpn(vpn) {}
    bool tunneled() const override;
    QCoro::Task<> pushNodeServer(NodePtr node) override;

private:
    VpnController &m_vpn;
};

} // namespace vx
