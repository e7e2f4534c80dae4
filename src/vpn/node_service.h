#pragma once

#include "vpn/node.h"
#include "vpn/vpn_seams.h"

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

class ApiClient;
class VpnController;

// Secure-store keys and freshness paths of the node state.
inline constexpr auto kSecureNodeSelection = "node";
inline constexpr auto kSecureNodes = "nodes";
inline constexpr auto kSecureRemoteRegions = "remoteRegions";
inline constexpr auto kSecureRegionData = "regionData";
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

// Hooks into modules that own what the node state needs: the signed-in user's
// type (UserModel), the region test (region selection), country detection and
// the bundle's asset loading. Defaults answer as for a guest without a view.
struct NodeServiceSeams
{
    // UserModel's `userTypeOf` for the signed-in user.
    std::function<QString()> userTypeOf;
    // UserModel's `isAdminUser`.
    std::function<bool()> isAdminUser;
    // The signed-in user's token ("" when none).
    std::function<QString()> userToken;
    // Country detection by IP address (country settings applied by it).
    std::function<QCoro::Task<>()> detectCountryByIp;
    // The region selection's silent test of a region.
    std::function<QCoro::Task<>(QString type, QString region, QList<NodePtr> nodes)> retestRegionSilently;
    // Whether an asset ("assets/...") of the bundle loads.
    std::function<bool(const QString &assetPath)> loadAsset;
};

NodeServiceSeams &nodeServiceSeams();
void resetNodeServiceSeams();

// The service's VPN servers as the user sees them: nodes filed by type and
// region, region names and weights, and the persisted selection.
class CountryChoice;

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
    // restore: start restoring the stored selection (tests may defer it).
    explicit NodeService(QObject *parent, bool restore = true);
    ~NodeService() override;

    static NodeService &instance();
    static NodeService *create(QQmlEngine *, QJSEngine *);

    // Null: the registered ones.
    void setApiClient(ApiClient *client) { m_api = client; }
    void setVpnController(VpnController *controller) { m_controller = controller; }
    // Null: no country chosen, detect it.
    void setCountrySettings(CountryChoice *countries) { m_countries = countries; }
    ApiClient *apiClientInUse() const;
    VpnController *vpnControllerInUse() const;

    QCoro::Task<> refreshNodes(bool retestSelection = false,
                               std::optional<std::chrono::milliseconds> maxAge = std::nullopt,
                               bool force = false);
    QCoro::Task<> refreshRegionNames(QString language = {}, bool force = false);
    QCoro::Task<> refreshRegionWeights();
    QCoro::Task<> revalidateSelection(bool retest, bool clearWhenEmpty = false);
    QCoro::Task<bool> selectNode(QString type, QString region, NodePtr node);
    QCoro::Task<> clearNodeSelection();
    QCoro::Task<> restoreNodeSelection();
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
    QCoro::Task<> resolveBrandFlag();
    bool fileNodes(const QJsonArray &list);

    ApiClient *m_api = nullptr;
    VpnController *m_controller = nullptr;
    CountryChoice *m_countries = nullptr;
    QString m_brandFlagPath;
    QJsonArray m_rawNodeList;
    NodesByType m_enabledNodes;
    NodesByType m_disabledNodes;
    QHash<QString, QJsonObject> m_regionNames;
    QHash<QString, int> m_regionWeights;
    QStringList m_knownRegions;
    std::optional<NodeSelection> m_selection;
    QSet<QString> m_failedFlagCodes;
    bool m_interactiveTestRunning = false;
    bool m_silentTestRunning = false;
    int m_revision = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// What the tunnel needs of a node.
TunnelServer tunnelServerOf(const Node &node);

// Plugs the node state into the node probe (tunnel state and server pushes),
// the tunnel's selected-node hook and the configuration's region-name refresh.
// service null: the process instance, looked up at each call.
void installNodeServiceHooks(NodeService *service = nullptr);

} // namespace vx
