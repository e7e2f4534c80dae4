/*
 * Joins the application's services to the narrow interfaces that the node views' states work
 * through, and builds those states. Many adapter methods simply forward a read or a command to one
 * service; others add a rule of their own, such as a fallback flag, a missing translation reported
 * as null, or a dialog answer reduced to yes or no. Changes travel the other way, from a service's
 * changed signal to the listener that a state registers through onChanged. NodePageServices hands
 * the same adapters to the states it makes, so the views share one source of nodes, account and
 * locale.
 */
#include "screens/nodes/node_page_services.h"

#include "account/user_model.h"
#include "api/country_settings.h"
#include "ui/action_dispatcher.h"
#include "ui/dialog_host.h"
#include "ui/tour_overlay.h"
#include "config/config_loader.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "platform/analytics_service.h"
#include "platform/country_flags.h"
#include "screens/nodes/nodes_page_state.h"
#include "screens/shared/region_panel_state.h"
#include "screens/nodes/region_select_page_state.h"
#include "store/access_model.h"
#include "vpn/region_selection.h"

#include <QJSEngine>
#include <QLocale>
#include <QUrl>

namespace vx {

namespace {

// Awaits the task and drops its bool, which gives a Task<> that can be started detached. The task
// is taken by value so that the coroutine frame keeps it alive for the whole wait.
QCoro::Task<> openQuietly(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

// The QML engine takes over a parentless object returned from an invokable method and may
// garbage-collect it. Setting the ownership explicitly rules that out, and leaves deletion to the
// QObject parent given at construction.
template<typename State>
State *ownedByCpp(State *state)
{
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace

NodesByType NodeServiceCatalog::enabledNodes() const { return m_nodes.enabledNodes(); }
NodesByType NodeServiceCatalog::disabledNodes() const { return m_nodes.disabledNodes(); }
QHash<QString, int> NodeServiceCatalog::regionWeights() const { return m_nodes.regionWeights(); }

QJsonObject NodeServiceCatalog::regionNames(const QString &language) const
{
    // A language without names yields an empty object, because value() falls back to a
    // default-constructed one.
    return m_nodes.regionNames().value(language);
}

std::optional<NodeSelection> NodeServiceCatalog::selection() const { return m_nodes.selection(); }
bool NodeServiceCatalog::interactiveTestRunning() const { return m_nodes.interactiveTestRunning(); }
bool NodeServiceCatalog::silentTestRunning() const { return m_nodes.silentTestRunning(); }
bool NodeServiceCatalog::nodeListInFlight() const { return m_nodes.nodeListInFlight(); }

QCoro::Task<> NodeServiceCatalog::refreshNodes(std::optional<std::chrono::milliseconds> maxAge)
{
    co_await m_nodes.refreshNodes(false, maxAge);
}

QCoro::Task<> NodeServiceCatalog::clearNodeSelection()
{
    co_await m_nodes.clearNodeSelection();
}

QMetaObject::Connection NodeServiceCatalog::onChanged(QObject *context, std::function<void()> listener)
{
    // The context ties the connection to the listening object: Qt drops it when that object is
    // destroyed, so the listener does not outlive it.
    return QObject::connect(&m_nodes, &NodeService::changed, context, std::move(listener));
}

QString NodeServiceFlags::flagUrl(const QString &regionOrCode) const
{
    // The node service turns the code into an asset path, and the flag files turn that path into a
    // URL; an empty URL means there is no image.
    const QString url = m_files.urlFor(m_nodes.flagAssetPath(regionOrCode));
    // A code whose image is missing shows the brand flag at once.
    return url.isEmpty() ? m_files.urlFor(m_nodes.brandFlagPath()) : url;
}

void NodeServiceFlags::markFlagFailed(const QString &regionOrCode)
{
    m_nodes.markFlagFailed(regionOrCode);
}

bool UserModelNodesAccount::hasUser() const { return m_user.hasUser(); }
bool UserModelNodesAccount::isNewUser() const { return m_user.isNewUser(); }
bool UserModelNodesAccount::isAdminUser() const { return m_user.isAdminUser(); }

std::optional<QString> UserModelNodesAccount::planType() const
{
    // This check also guards the dereference below when nobody is signed in.
    if (!m_user.user())
        return std::nullopt;
    return m_user.user()->type;
}

bool UserModelNodesAccount::firstOrderEnabled() const { return m_access.enabledCount() > 0; }

QMetaObject::Connection UserModelNodesAccount::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_user, &UserModel::changed, context, std::move(listener));
}

QString LocaleNodesLocale::language() const { return m_locale.language(); }

QString LocaleNodesLocale::translation(const QString &key) const
{
    // The table is read directly because a null string from it shows that the current language
    // lacks the key. firstTranslated and countryDisplayName rely on that null to move on to their
    // own fallback.
    const QString text = m_locale.tables().value(m_locale.language()).value(key);
    if (text.isNull())
        return {};
    return m_locale.translate(key);
}

QString LocaleNodesLocale::manualCountry() const { return m_countries.manualCountry(); }

QString LocaleNodesLocale::countryDisplayName(const QString &code) const
{
    // A translation filed under the lower-case code wins, then Qt's English territory name, then
    // the code itself. Without a translation, "de" becomes "Germany", while a code Qt does not
    // know comes back in upper case.
    if (const QString text = translation(code.toLower()); !text.isNull())
        return text;
    const QLocale::Territory territory = QLocale::codeToTerritory(code.toUpper());
    return territory == QLocale::AnyTerritory ? code.toUpper() : QLocale::territoryToString(territory);
}

QMetaObject::Connection LocaleNodesLocale::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_locale, &LocaleModel::changed, context, std::move(listener));
}

QString NodeViewRoles::configValue(const QString &key) const { return m_config.values().value(key); }

QCoro::Task<> NodeViewRoles::refreshConfig(std::chrono::milliseconds maxAge)
{
    RefreshConfigOptions options;
    options.maxAge = maxAge;
    co_await m_config.refreshConfig(options);
}

void NodeViewRoles::openLinkOrRoute(const QString &link, const QString &event)
{
    // The notice bar's link comes from the backend.
    LinkOptions options;
    options.eventName = event;
    options.origin = LinkOrigin::Outside;
    // Detached because the caller is synchronous; whether the link opened is not reported back.
    startDetached(openQuietly(m_actions.openLinkOrRoute(link, std::move(options))));
}

void NodeViewRoles::showPageTour(const QString &page)
{
    m_tours.requestPageTour(page);
}

void NodeViewRoles::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_analytics.logEvent(name, parameters);
}

void NodeViewRoles::dispatchAction(const QString &route, const QVariantMap &parameters)
{
    ActionOptions options;
    options.params = parameters;
    m_actions.dispatchAction(route, std::move(options));
}

// The strings are references, so they are read before the co_await. The coroutine runs straight
// through to that point while the caller's strings still exist; afterwards they may be gone.
QCoro::Task<bool> NodeViewRoles::confirmCountrySettings(const QString &title, const QString &body,
                                                           const QString &confirmLabel)
{
    DialogRequest request = buildConfirmDialog(title, {body}, true, {});
    request.options.insert(QStringLiteral("confirmLabel"), confirmLabel);
    const DialogHost::Result answer = co_await m_dialogs.show(std::move(request));
    // A dialog that ends without a value counts as a refusal.
    co_return answer && answer->toBool();
}

// The arguments come by value so that the coroutine owns them, whatever the caller does with its
// own while this waits.
QCoro::Task<> RegionSelectionTester::selectRegion(QString type, QString region, QList<NodePtr> nodes, bool silent)
{
    co_await m_regions.selectRegion(std::move(type), std::move(region), std::move(nodes), {}, silent);
}

// Each adapter is built from the given references alone and none from another adapter, so their
// declaration order carries no dependency.
NodePageServices::NodePageServices(Services services)
    : m_catalog(services.nodes),
      m_flags(services.nodes, services.flagFiles),
      m_account(services.user, services.access),
      m_locale(services.locale, services.countries),
      m_host(services.config, services.actions, services.dialogs, services.analytics, services.tours),
      m_tester(services.regions)
{
}

NodesPageState *NodePageServices::makeNodesPage(QObject *owner)
{
    // The repeated m_host fills the config, tours, navigation and dialogs places, each taking the
    // base interface it needs.
    return ownedByCpp(new NodesPageState({m_catalog, m_account, m_locale, m_host, m_host, m_host, m_host}, owner));
}

RegionSelectPageState *NodePageServices::makeRegionList(QObject *owner)
{
    // m_catalog is passed twice because it implements both NodeList and NodeChoice.
    return ownedByCpp(new RegionSelectPageState({m_catalog, m_catalog, m_tester, m_flags, m_account, m_locale, m_host, m_host}, owner));
}

RegionPanelState *NodePageServices::makeRegionPanel(QObject *owner)
{
    // Takes the same collaborators as the region list, yet each call makes a separate state.
    return ownedByCpp(new RegionPanelState({m_catalog, m_catalog, m_tester, m_flags, m_account, m_locale, m_host, m_host}, owner));
}

} // namespace vx
