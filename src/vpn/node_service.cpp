/*
 * Turns the fetched node list into nodes filed by type and region, and keeps one selected node
 * consistent across memory, the secure store, analytics and the tunnel controller. A refresh
 * fetches the list, files it, then checks the selection against the filed nodes, and finally
 * starts the region names and weights on their own. Changes of the selection pass through
 * onSelectedNodeChanged, which counts them so that a slow restore can tell it is outdated. The
 * work runs in coroutines that may outlive the service, so they copy the shared alive flag before
 * suspending and test it before using members again. The freshness cache decides whether a fetch
 * is due and carries the in-flight marks.
 */
#include "vpn/node_service.h"

#include "core/latin1.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "api/ordered_json.h"
#include "core/alias_assets.h"
#include "platform/analytics_service.h"
#include "core/async.h"
#include "api/country_settings.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "platform/secure_store.h"
#include "vpn/async_mutex.h"
#include "vpn/country_detection.h"
#include "vpn/node_probe.h"
#include "vpn/vpn_controller.h"

#include <QFile>
#include <QJsonDocument>

namespace vx {

namespace {

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString jsonText(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// {"type":..,"region":..,"selected":{node keys in their fixed order}}
QString selectionText(const NodeSelection &selection)
{
    // The text is put together by hand because QJsonObject sorts its keys and would lose the fixed
    // order. Without a node the text ends in "selected":null, which restoreNodeSelection later
    // ignores because it is not an object.
    const QString node = selection.selected ? QString::fromUtf8(nodeToJsonText(*selection.selected))
                                            : QStringLiteral("null");
    return QStringLiteral("{\"type\":") + jsonValueText(selection.type) + QStringLiteral(",\"region\":")
           + jsonValueText(selection.region) + QStringLiteral(",\"selected\":") + node + QLatin1Char('}');
}

// Lets two languages be compared by the region keys they cover, whatever their order or the names
// behind them.
QSet<QString> keySet(const QJsonObject &object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

// The weight text read as an integer; 0 when it is missing or no whole number.
int weightOf(const QJsonValue &extras)
{
    // Extras that are not an object turn into an empty object here, so the weight is undefined and
    // the default text "0" stays.
    const QJsonValue weight = extras.toObject().value(QLatin1String("weight"));
    QString text = QStringLiteral("0");
    if (weight.isString())
        text = weight.toString();
    else if (weight.isDouble())
        text = jsonValueText(weight);
    // The text "12" gives 12, while "12.5" or "high" fails the conversion and gives 0.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// Compares the same six fields that tunnelServerOf copies, so a difference in name or region alone
// does not count. A field added to one of the two functions belongs in the other as well, or a
// changed node may not be pushed.
bool sameTunnelSettings(const NodePtr &a, const NodePtr &b)
{
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    return a->ip == b->ip && a->port == b->port && a->host == b->host && a->ipv6_enable == b->ipv6_enable
           && a->tls_mode == b->tls_mode && a->dns_protocol == b->dns_protocol;
}

// A missing text becomes an invalid QVariant, which stays distinct from a text that is present but
// empty.
QVariant optionalText(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

} // namespace

bool bundleAssetLoads(const QString &assetPath)
{
    // The ":/" prefix addresses the Qt resource system, so "assets/x.png" is looked up as
    // ":/assets/x.png". An empty resource counts as one that does not load.
    QFile file(QStringLiteral(":/") + assetPath);
    return file.open(QIODevice::ReadOnly) && file.size() > 0;
}

void RegionNodes::append(const QString &region, const NodePtr &node)
{
    // A region enters m_order just when it enters the hash, so both hold the same regions and the
    // order stays free of duplicates.
    auto it = m_nodes.find(region);
    if (it == m_nodes.end()) {
        m_order.append(region);
        it = m_nodes.insert(region, {});
    }
    it->append(node);
}

void NodesByType::append(const QString &type, const QString &region, const NodePtr &node)
{
    // The test has to come before operator[] below, which inserts an empty entry for an unknown
    // type and would hide that the type is new.
    if (!m_byType.contains(type))
        m_order.append(type);
    m_byType[type].append(region, node);
}

void NodesByType::clear()
{
    m_order.clear();
    m_byType.clear();
}

// Missing optional fields become empty strings, so the receiver cannot tell a missing field from
// an empty one.
TunnelServer tunnelServerOf(const Node &node)
{
    TunnelServer server;
    server.ip = node.ip.value_or(QString());
    server.port = node.port.value_or(QString());
    server.host = node.host.value_or(QString());
    server.dnsProtocol = node.dns_protocol.value_or(QString());
    server.tlsMode = node.tls_mode.value_or(QString());
    server.ipv6Enable = node.ipv6_enable;
    return server;
}

bool ControllerProbeTunnel::tunneled() const
{
    return m_vpn.tunneled();
}

QCoro::Task<> ControllerProbeTunnel::pushNodeServer(NodePtr node)
{
    // A null node leaves the server unset, and the controller is given nullopt instead of a server
    // with empty fields.
    std::optional<TunnelServer> server;
    if (node)
        server = tunnelServerOf(*node);
    co_await m_vpn.pushTunnelServer(server);
}

// The collaborators are kept as references and must outlive the service. The flag path starts at
// the fallback icon, so it is usable before resolveBrandFlag has finished.
NodeService::NodeService(ApiClient &api, VpnController &controller, NodeUser &user, CountryChoice &countries,
                         CountryDetector &country, NodeTester &tester, PagePresence &pages, AnalyticsService &analytics,
                         SecureValues &secure, AliasAssets &aliases, QObject *parent, AssetCheck assetLoads)
    : QObject(parent)
    , m_api(api)
    , m_controller(controller)
    , m_user(user)
    , m_countries(countries)
    , m_country(country)
    , m_tester(tester)
    , m_pages(pages)
    , m_analytics(analytics)
    , m_secure(secure)
    , m_aliases(aliases)
    , m_assetLoads(std::move(assetLoads))
    , m_brandFlagPath(QString::fromLatin1(kFallbackIconAsset))
    , m_saveLock(std::make_shared<AsyncMutex>())
{
}

// Both coroutines run detached, so the stored selection and the brand flag may still be pending
// when this returns.
void NodeService::load()
{
    startDetached(resolveBrandFlag());
    startDetached(restoreNodeSelection());
}

// Suspended coroutines hold their own copy of this shared flag, so they can still read it after
// the service is gone and leave without touching its members.
NodeService::~NodeService() { *m_alive = false; }

void NodeService::notifyListeners()
{
    // The revision rises before the signal, so a listener that reads it on changed() already sees
    // the new number.
    ++m_revision;
    Q_EMIT changed();
}

QString NodeService::selectedType() const { return m_selection ? m_selection->type : QString(); }
QString NodeService::selectedRegion() const { return m_selection ? m_selection->region : QString(); }

QString NodeService::selectedNodeName() const
{
    return m_selection && m_selection->selected ? m_selection->selected->name.value_or(QString()) : QString();
}

QCoro::Task<> NodeService::resolveBrandFlag()
{
    const auto alive = m_alive;
    const auto path = co_await m_aliases.resolvePath(latin1(kBrandFlagTemplate));
    if (*alive)
        m_brandFlagPath = path.value_or(QString::fromLatin1(kFallbackIconAsset));
}

// When the cached list is fresh enough, the selection is still checked against the nodes already
// filed. A failed fetch is logged and keeps the nodes filed so far, and listeners are notified. In
// each case, unless the service is gone, region names and weights get their own refresh at the
// end.
QCoro::Task<> NodeService::refreshNodes(bool retestSelection, std::optional<std::chrono::milliseconds> maxAge,
                                        bool force)
{
    const auto alive = m_alive;
    const QString language = m_api.language();
    const QString listPath = latin1(kNodeListPath);
    bool regionsChanged = false;

    RefetchOptions refetch;
    refetch.lang = language;
    refetch.maxAge = maxAge;
    // Force turns off the server stamp check but does not skip needsRefetch, which still has the
    // last word.
    refetch.checkServerStamp = !force;
    refetch.skipWithoutStamp = false;

    if (!m_api.hosts().freshness().needsRefetch(listPath, m_api.now(), refetch)) {
        co_await revalidateSelection(retestSelection, true);
    } else {
        // nodeListInFlight reports this mark, so the success path and the catch block both end it.
        m_api.hosts().freshness().beginInFlight(listPath);
        try {
            QString token;
            QString userType;
            // Token and user type stay empty unless a page is on screen. For an admin the type
            // gets a suffix, so "basic" is sent as "basic-admin".
            if (m_pages.pageOnScreen()) {
                token = m_user.token();
                userType = m_user.userTypeOf();
                if (m_user.isAdminUser())
                    userType += QStringLiteral("-admin");
            }

            // With automatic choice and no manual country, the fetch waits for the detection. With
            // a manual country or automatic choice off, a missing detected country is looked up in
            // the background and does not delay the list.
            if (m_countries.manualCountry().isEmpty() && m_countries.isAutoCountry())
                co_await m_country.detectCountryByIp();
            else if (m_countries.detectedCountry().isEmpty())
                startDetached(m_country.detectCountryByIp());
            if (!*alive)
                co_return;
            // Remembered from before the fetch so that a change made while the request runs is
            // noticed afterwards.
            const QString country = m_countries.manualCountry();

            const QJsonArray list = co_await m_api.fetchNodes(token, userType);
            if (!*alive)
                co_return;
            // Stored before the signal, because listeners ask hasNodeList, which reads this
            // member.
            m_rawNodeList = list;
            Q_EMIT nodeListChanged();
            startDetached(m_secure.writeValue(secure::nodes, jsonText(list)));
            MarkFetchedOptions fetched;
            // The language is the one read at the start, so a switch during the fetch does not
            // mark the list as fetched for the new language.
            fetched.lang = language;
            m_api.hosts().freshness().markFetched(m_api.hosts(), listPath, m_api.now(), fetched);

            // Filing comes before the check of the selection, which searches the filed nodes.
            regionsChanged = fileNodes(list);
            co_await revalidateSelection(retestSelection, true);
            if (!*alive)
                co_return;
            // Ended before a possible nested refresh, which sets and ends a mark of its own.
            m_api.hosts().freshness().endInFlight(listPath);

            const QString countryNow = m_countries.manualCountry();
            // If the manual country went from "de" to "fr" during the fetch, the list is requested
            // again with force. If it went from "de" to empty, listeners are just notified.
            if (countryNow != country && !countryNow.isEmpty())
                co_await refreshNodes(retestSelection, std::nullopt, true);
            else
                notifyListeners();
        } catch (...) {
            logMessage(QStringLiteral("[nodes] refresh failed: ") + describeCurrentException());
            if (!*alive)
                co_return;
            m_api.hosts().freshness().endInFlight(listPath);
            notifyListeners();
        }
    }
    if (!*alive)
        co_return;
    // Changed regions force the names to be refreshed, since the names held so far may not cover
    // them.
    startDetached(refreshRegionNames(language, regionsChanged));
    startDetached(refreshRegionWeights());
}

// Rebuilds both node maps from scratch and returns whether a previously known set of regions
// changed. The first list returns false: going from {} to {a, b} is no change, going on to {a, b,
// c} is one. Entries that are no object or lack a type or region are dropped.
bool NodeService::fileNodes(const QJsonArray &list)
{
    m_enabledNodes.clear();
    m_disabledNodes.clear();
    QStringList regions;
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            continue;
        const auto node = std::make_shared<Node>(nodeFromJson(value.toObject()));
        if (!node->type || !node->region)
            continue;
        (node->disable ? m_disabledNodes : m_enabledNodes).append(*node->type, *node->region, node);
        if (!regions.contains(*node->region))
            regions.append(*node->region);
    }

    // Compared as sets, so the same regions in a new order return false and m_knownRegions keeps
    // its earlier order.
    const QSet<QString> fresh(regions.cbegin(), regions.cend());
    const QSet<QString> known(m_knownRegions.cbegin(), m_knownRegions.cend());
    if (fresh == known)
        return false;
    const bool changed = !m_knownRegions.isEmpty();
    m_knownRegions = regions;
    // Flags are tried just for regions that were not known before. A failure is stored under the
    // flag code, the same key flagAssetPath looks up.
    for (const QString &region : regions) {
        if (known.contains(region))
            continue;
        if (!m_assetLoads(flagAssetPath(region)))
            m_failedFlagCodes.insert(regionLocationCode(region, true));
    }
    return changed;
}

QCoro::Task<> NodeService::refreshRegionNames(QString language, bool force)
{
    // A null store tells the merge that it is the outermost call and has to read and write the
    // stored names itself.
    co_await refreshRegionNamesWith(std::move(language), force, nullptr);
}

// Fetches one language if due and merges it into the stored names. With a host chosen it then
// calls itself for languages whose region keys differ, passing on the shared map. Starting from
// "de" with nothing else stored, "en" is refreshed, and that call in turn refreshes "zh_hans". The
// outermost call then finds both visited and writes the map once.
QCoro::Task<> NodeService::refreshRegionNamesWith(QString language, bool force,
                                                  std::shared_ptr<StoredRegions> stored)
{
    const auto alive = m_alive;
    if (language.isEmpty())
        language = m_api.language();
    const QString path = latin1(kNodeRegionsPath);
    // Tells the catch block whether this call holds the in-flight mark. An error after the fetch,
    // such as in the store read, must not end a mark that another call may have set since.
    bool fetching = false;
    try {
        RefetchOptions refetch;
        refetch.lang = language;
        refetch.skipWithoutStamp = !force;
        if (m_api.hosts().freshness().needsRefetch(path, m_api.now(), refetch)) {
            m_api.hosts().freshness().beginInFlight(path);
            fetching = true;
            const QJsonObject names = co_await m_api.fetchNodeRegions(language);
            if (!*alive)
                co_return;
            m_regionNames.insert(language, names);
            MarkFetchedOptions fetched;
            fetched.lang = language;
            m_api.hosts().freshness().markFetched(m_api.hosts(), path, m_api.now(), fetched);
            m_api.hosts().freshness().endInFlight(path);
            fetching = false;
            notifyListeners();
        }
        // Names still being fetched elsewhere: nothing to merge yet, and an
        // empty entry must not replace the stored one.
        if (!m_regionNames.contains(language))
            co_return;
        const QJsonObject fresh = m_regionNames.value(language);

        // Nested calls receive the map and leave the writing to the call that read it, so one
        // merge leads to one write.
        const bool readItself = !stored;
        if (readItself) {
            const QJsonValue value = co_await m_secure.readJsonValue(secure::remoteRegions);
            if (!*alive)
                co_return;
            // With no usable stored object there is nothing to merge into, so the names held in
            // memory for all languages are written and the backfill is left out.
            if (!value.isObject()) {
                QJsonObject all;
                for (auto it = m_regionNames.cbegin(); it != m_regionNames.cend(); ++it)
                    all.insert(it.key(), it.value());
                startDetached(m_secure.writeValue(secure::remoteRegions, jsonText(all)));
                co_return;
            }
            stored = std::make_shared<StoredRegions>();
            stored->map = value.toObject();
        }
        // Replaces just this language's entry, so languages stored in an earlier run are kept.
        stored->map.insert(language, fresh);
        stored->visited.insert(language);
        if (m_api.hosts().hostChosen()) {
            // Each language at most once per merge: differing region sets of
            // the two languages would otherwise send them back and forth.
            static const QStringList backfilled{QStringLiteral("en"), QStringLiteral("zh_hans")};
            for (const QString &other : backfilled) {
                if (stored->visited.contains(other))
                    continue;
                const QJsonValue entry = stored->map.value(other);
                // The names differ between languages by nature, so just the keys are compared.
                // With {a, b} fresh and {a} stored for "en", "en" is refreshed.
                if (!entry.isObject() || keySet(entry.toObject()) != keySet(fresh)) {
                    co_await refreshRegionNamesWith(other, false, stored);
                    if (!*alive)
                        co_return;
                }
            }
        }
        if (readItself)
            startDetached(m_secure.writeValue(secure::remoteRegions, jsonText(stored->map)));
    } catch (...) {
        logDebug(QStringLiteral("[nodes] region names failed: ") + describeCurrentException());
        if (*alive && fetching)
            m_api.hosts().freshness().endInFlight(path);
    }
}

QCoro::Task<> NodeService::refreshRegionWeights()
{
    const auto alive = m_alive;
    const QString path = latin1(kNodeRegionsPath);
    // The key reads "node_regions_misc", which keeps this fetch apart from the one for region
    // names that shares the path. The freshness calls take the suffix separately instead.
    const QString flightKey = path + latin1(kRegionExtrasSuffix);
    RefetchOptions refetch;
    refetch.lang = m_api.language();
    refetch.suffix = latin1(kRegionExtrasSuffix);
    if (!m_api.hosts().freshness().needsRefetch(path, m_api.now(), refetch))
        co_return;
    m_api.hosts().freshness().beginInFlight(flightKey);
    try {
        const QJsonObject extras = co_await m_api.fetchRegionExtras();
        if (!*alive)
            co_return;
        startDetached(m_secure.writeValue(secure::regionData, jsonText(extras)));
        MarkFetchedOptions fetched;
        fetched.lang = refetch.lang;
        fetched.suffix = latin1(kRegionExtrasSuffix);
        m_api.hosts().freshness().markFetched(m_api.hosts(), path, m_api.now(), fetched);
        m_api.hosts().freshness().endInFlight(flightKey);
        // Emptied after the fetch has succeeded, so a failed request keeps the earlier weights
        // while regions absent from the new data are dropped.
        m_regionWeights.clear();
        for (auto it = extras.begin(); it != extras.end(); ++it)
            m_regionWeights.insert(it.key(), weightOf(it.value()));
        notifyListeners();
    } catch (...) {
        logDebug(QStringLiteral("[nodes] region extras failed: ") + describeCurrentException());
        if (*alive)
            m_api.hosts().freshness().endInFlight(flightKey);
    }
}

// Looks for the selected node among the nodes the user may use and keeps, replaces or clears the
// selection accordingly. With retest set it also starts a probe of the node, or asks for a test of
// the region when the node is gone.
QCoro::Task<> NodeService::revalidateSelection(bool retest, bool clearWhenEmpty)
{
    if (!m_selection)
        co_return;
    const QString type = m_selection->type;
    RegionNodes candidates = m_enabledNodes.value(type);
    // Admins may keep a disabled node selected. The disabled nodes are added to a local copy, so
    // the filed enabled nodes stay as they are.
    if (m_user.isAdminUser()) {
        const RegionNodes disabled = m_disabledNodes.value(type);
        for (const QString &region : disabled.regions()) {
            for (const NodePtr &node : disabled.nodes(region))
                candidates.append(region, node);
        }
    }
    if (candidates.isEmpty()) {
        // After a refresh an empty result means the type is gone, so the selection is cleared. A
        // restore leaves this off, because the list may not have arrived yet and the stored
        // selection would be lost.
        if (clearWhenEmpty)
            co_await clearNodeSelection();
        co_return;
    }

    // Local copies are needed because the awaited calls below can replace or reset m_selection.
    const QString region = m_selection->region;
    const NodePtr selected = m_selection->selected;
    if (!candidates.contains(region) || !selected) {
        co_await clearNodeSelection();
        co_return;
    }
    const QList<NodePtr> nodes = candidates.nodes(region);
    NodePtr found;
    for (const NodePtr &node : nodes) {
        // A fresh list holds new node objects, so the match goes by nodeEquals and not by pointer.
        if (nodeEquals(*node, *selected)) {
            found = node;
            break;
        }
    }
    if (!found) {
        const auto alive = m_alive;
        co_await clearNodeSelection();
        if (*alive && retest && !m_interactiveTestRunning)
            Q_EMIT regionRetestDue(type, region, nodes);
        co_return;
    }

    // The settings the last probe learned survive a fresh list.
    found->tls_mode = selected->tls_mode;
    found->dns_protocol = selected->dns_protocol;
    found->ipv6_enable = selected->ipv6_enable;
    // The selection moves to the new object just when the disable flag differs. Otherwise it keeps
    // the earlier object, and the filed one has received its learned settings above.
    if (selected->disable != found->disable) {
        const auto alive = m_alive;
        co_await selectNode(type, region, found);
        if (!*alive)
            co_return;
    }
    if (retest && !m_interactiveTestRunning)
        startDetached(retestSelectedNode(type, region, selected, nodes));
}

// The arguments are taken by value because the coroutine runs detached and outlives the caller's
// variables.
QCoro::Task<> NodeService::retestSelectedNode(QString type, QString region, NodePtr node,
                                              QList<NodePtr> candidates)
{
    const auto alive = m_alive;
    // Remembered before the probe, which may change these settings on the node itself, so that
    // onSelectedNodeTested can compare before and after.
    const std::optional<QString> tlsMode = node->tls_mode;
    const std::optional<QString> dnsProtocol = node->dns_protocol;
    const bool ipv6Enable = node->ipv6_enable;
    const NodeProbeResult result = co_await m_tester.testNode(node);
    if (!*alive)
        co_return;
    switch (result.outcome) {
    case NodeProbeOutcome::Succeeded:
        co_await onSelectedNodeTested(node, result.delay, tlsMode, dnsProtocol, ipv6Enable, candidates);
        break;
    case NodeProbeOutcome::Failed:
        co_await onSelectedNodeTestFailed(type, region, candidates);
        break;
    case NodeProbeOutcome::Cancelled:
        // A newer probe of this node speaks for it.
        break;
    }
}

QCoro::Task<> NodeService::onSelectedNodeTested(NodePtr node, qint64 delay, std::optional<QString> tlsMode,
                                                std::optional<QString> dnsProtocol, bool ipv6Enable,
                                                QList<NodePtr> candidates)
{
    // The user may have chosen another node or cleared the selection while the probe ran, and then
    // its result no longer matters.
    if (!m_selection || !m_selection->selected || !nodeEquals(*m_selection->selected, *node))
        co_return;
    const QString type = m_selection->type;
    const QString region = m_selection->region;
    // With a positive delay, other candidates, no interactive test and no tunnel up, the whole
    // region is handed over for testing. With a single candidate, or while tunneled, the selected
    // node stays.
    if (delay > 0 && candidates.size() > 1 && !m_interactiveTestRunning && !m_controller.tunneled()) {
        Q_EMIT regionRetestDue(type, region, candidates);
        co_return;
    }
    // Unchanged settings need neither a push nor a save. A change in one of the three selects the
    // same node again, which does both.
    if (node->dns_protocol == dnsProtocol && node->tls_mode == tlsMode && node->ipv6_enable == ipv6Enable)
        co_return;
    co_await selectNode(type, region, node);
}

QCoro::Task<> NodeService::onSelectedNodeTestFailed(QString type, QString region, QList<NodePtr> candidates)
{
    const auto alive = m_alive;
    co_await clearNodeSelection();
    // With one candidate the region holds nothing but the node that just failed, so testing it
    // again would be pointless.
    if (*alive && candidates.size() > 1 && !m_interactiveTestRunning)
        Q_EMIT regionRetestDue(type, region, candidates);
}

// Changes memory first, then waits for the push. A failed push is logged and gives false, but the
// node stays selected and is still saved.
QCoro::Task<bool> NodeService::selectNode(QString type, QString region, NodePtr node)
{
    const auto alive = m_alive;
    bool pushed = true;
    try {
        onSelectedNodeChanged(NodeSelection{type, region, node});
        co_await m_controller.pushTunnelServer();
    } catch (...) {
        logMessage(QStringLiteral("[nodes] selecting a node failed: ") + describeCurrentException());
        pushed = false;
    }
    if (!*alive)
        co_return false;
    // The push may have waited long: store what memory holds now, which a clear
    // or another selection made meanwhile may have changed.
    startDetached(saveSelection());
    notifyListeners();
    // Compared by pointer, so the result is also false when another object replaced this one
    // during the push, even if it describes an equal node.
    co_return pushed && m_selection && m_selection->selected == node;
}

QCoro::Task<> NodeService::saveSelection()
{
    const auto alive = m_alive;
    // The local copy keeps the mutex alive until the guard is released, even if the service is
    // destroyed meanwhile.
    const std::shared_ptr<AsyncMutex> lock = m_saveLock;
    auto guard = co_await lock->lock();
    if (!*alive)
        co_return;
    // The selection is read after the lock is held. If saves for A and then B both wait, the first
    // one already writes B, so an older state cannot overwrite a newer one.
    if (m_selection)
        co_await m_secure.writeValue(secure::nodeSelection, selectionText(*m_selection));
    else
        co_await m_secure.removeValue(secure::nodeSelection);
}

QCoro::Task<> NodeService::clearNodeSelection()
{
    // Before a host answers, a stored selection survives a start without the backend.
    if (!m_api.hosts().hostChosen())
        co_return;
    const auto alive = m_alive;
    try {
        // Started without waiting, so a slow disconnect does not hold up clearing the selection
        // and its stored copy.
        startDetached(m_controller.disconnectTunnel());
        onSelectedNodeChanged(std::nullopt);
        co_await saveSelection();
        if (*alive)
            notifyListeners();
    } catch (...) {
        logDebug(QStringLiteral("[nodes] clearing the selection failed: ") + describeCurrentException());
    }
}

// Unlike selectNode this emits no changed(), so a caller whose views should follow has to notify
// them.
QCoro::Task<> NodeService::putSelectionBack(NodeSelection selection)
{
    onSelectedNodeChanged(std::move(selection));
    co_await saveSelection();
}

QCoro::Task<> NodeService::restoreNodeSelection()
{
    const auto alive = m_alive;
    try {
        // Taken before the read and compared after it. If the count was 0 and a selection made
        // during the read raised it to 1, the stored value is discarded.
        const quint64 version = m_selectionVersion;
        const QJsonValue value = co_await m_secure.readJsonValue(secure::nodeSelection);
        // A selection made or cleared during the read is newer than the stored one.
        if (!*alive || version != m_selectionVersion || !value.isObject())
            co_return;
        const QJsonObject stored = value.toObject();
        const QJsonValue selected = stored.value(QLatin1String("selected"));
        if (!selected.isObject())
            co_return;
        NodeSelection selection;
        selection.type = stored.value(QLatin1String("type")).toString();
        selection.region = stored.value(QLatin1String("region")).toString();
        selection.selected = std::make_shared<Node>(nodeFromJson(selected.toObject()));
        onSelectedNodeChanged(selection);
        // The second argument stays false, so a start without a node list keeps the restored
        // selection.
        co_await revalidateSelection(true);
        if (*alive)
            notifyListeners();
    } catch (...) {
        logDebug(QStringLiteral("[nodes] restoring the selection failed: ") + describeCurrentException());
    }
}

// The one place that assigns m_selection, so the change count, the analytics parameters and the
// controller's server stay in step with it. It neither saves nor notifies, which is left to the
// callers.
void NodeService::onSelectedNodeChanged(std::optional<NodeSelection> selection)
{
    // Holding the pointer keeps the old node alive past the assignment, for the comparison further
    // down.
    const NodePtr previous = m_selection ? m_selection->selected : nullptr;
    m_selection = std::move(selection);
    ++m_selectionVersion;
    const NodePtr current = m_selection ? m_selection->selected : nullptr;

    m_analytics.setDefaultEventParameters(
        {{QStringLiteral("node_name"), current ? optionalText(current->name) : QVariant()},
         {QStringLiteral("node_type"), current ? optionalText(current->type) : QVariant()}});
    m_controller.setSelectedServer(current ? std::optional<TunnelServer>(tunnelServerOf(*current)) : std::nullopt);
    // A push is started when the native tunnel is in use, no tunnel is up and the settings differ.
    // A node whose settings a probe changed in place compares equal to itself here, and its push
    // comes from selectNode.
    if (m_controller.useNativeTunnel() && !m_controller.tunneled() && !sameTunnelSettings(previous, current))
        startDetached(m_controller.pushTunnelServer());
}

QString NodeService::regionLocationCode(const QString &regionOrCode, bool flagMode)
{
    // Keeps the part before the first underscore in lower case: "US_west" gives "us", and text
    // without an underscore is used whole. In flag mode "TW_1" gives "cn", so both codes share one
    // image and one failure entry.
    const QString code = regionOrCode.section(QLatin1Char('_'), 0, 0).toLower();
    if (flagMode && code == QLatin1String("tw"))
        return QStringLiteral("cn");
    return code;
}

// A code marked as failed gets the brand's flag from the alias cache, without waiting for it to be
// resolved.
QString NodeService::flagAssetPath(const QString &regionOrCode) const
{
    const QString code = regionLocationCode(regionOrCode, true);
    if (!m_failedFlagCodes.contains(code))
        return QStringLiteral("assets/images/flag/") + code + QStringLiteral(".png");
    return m_aliases.cached(latin1(kBrandFlagTemplate));
}

void NodeService::markFlagFailed(const QString &regionOrCode)
{
    const QString code = regionLocationCode(regionOrCode, true);
    // Several views may report the same image, and just the first report changes the revision and
    // makes them read the path again.
    if (m_failedFlagCodes.contains(code))
        return;
    m_failedFlagCodes.insert(code);
    notifyListeners();
}

bool NodeService::nodeListInFlight() const
{
    return m_api.hosts().freshness().isInFlight(QString::fromLatin1(kNodeListPath));
}

} // namespace vx
