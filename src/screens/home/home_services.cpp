#include "screens/home/home_services.h"

#include "account/user_model.h"
#include "api/host_state.h"
#include "core/telemetry.h"
#include "platform/analytics_service.h"
#include "platform/preference_store.h"
#include "screens/home/home_screen_state.h"
#include "screens/menu/menu_model.h"
#include "vpn/internet_verifier.h"
#include "vpn/node_service.h"
#include "vpn/region_selection.h"

namespace vx {

bool UserModelHomeAccount::hasUser() const
{
    return m_user.hasUser();
}

bool UserModelHomeAccount::isAccountValid() const
{
    return m_user.isAccountValid();
}

std::chrono::milliseconds UserModelHomeAccount::remainingTime() const
{
    return m_user.remainingTime();
}

QString UserModelHomeAccount::remainingDataText() const
{
    return m_user.remainingDataText();
}

std::optional<QString> UserModelHomeAccount::planType() const
{
    if (!m_user.user())
        return std::nullopt;
    return m_user.user()->type;
}

QCoro::Task<> UserModelHomeAccount::refreshUser(std::optional<QString> node, bool used,
                                                std::optional<std::chrono::milliseconds> minimumInterval)
{
    RefreshUserOptions options;
    options.node = std::move(node);
    options.used = used;
    options.minimumInterval = minimumInterval;
    co_await m_user.refreshUser(options);
}

QMetaObject::Connection UserModelHomeAccount::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_user, &UserModel::changed, context, std::move(listener));
}

bool NodeServiceHomeNodes::hasSelection() const
{
    return m_nodes.selection().has_value();
}

QString NodeServiceHomeNodes::selectedType() const
{
    return m_nodes.selection() ? m_nodes.selection()->type : QString();
}

std::optional<QString> NodeServiceHomeNodes::selectionKey() const
{
    const auto &selection = m_nodes.selection();
    if (!selection || !selection->selected)
        return std::nullopt;
    const Node &node = *selection->selected;
    if (!node.name && !node.type)
        return std::nullopt;
    return node.name.value_or(QString()) + QLatin1Char('|') + node.type.value_or(QString());
}

QCoro::Task<> NodeServiceHomeNodes::clearNodeSelection()
{
    co_await m_nodes.clearNodeSelection();
}

QCoro::Task<> NodeServiceHomeNodes::refreshNodes(bool retestSelection)
{
    co_await m_nodes.refreshNodes(retestSelection);
}

bool NodeServiceHomeNodes::regionTestRunning() const
{
    return m_nodes.interactiveTestRunning() || m_nodes.silentTestRunning();
}

QList<QPair<QString, QList<NodePtr>>> NodeServiceHomeNodes::enabledRegions(const QString &type) const
{
    const RegionNodes regions = m_nodes.enabledNodes().value(type);
    QList<QPair<QString, QList<NodePtr>>> out;
    for (const QString &region : regions.regions())
        out.append({region, regions.nodes(region)});
    return out;
}

QCoro::Task<> NodeServiceHomeNodes::selectRegionSilently(QString type, QString region, QList<NodePtr> nodes)
{
    co_await m_regions.selectRegion(std::move(type), std::move(region), std::move(nodes), {}, true);
}

std::chrono::milliseconds VerifierHomeInternetCheck::verdictWaitBound() const
{
    return m_verifier.verdictWaitBound();
}

bool HostStateHomeHosts::hostChosen() const
{
    return m_hosts.hostChosen();
}

void AnalyticsHomeEvents::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_analytics.logEvent(name, parameters);
}

void RecorderHomeTelemetry::recordTelemetry(const QString &kind, const QString &message)
{
    if (m_telemetry.isLogEventOn(kind))
        m_telemetry.record({{QStringLiteral("message"), message}});
}

QVariantList MenuModelHomeMenus::sideMenuSections() const
{
    return m_menus.sideMenuSections();
}

QVariantList MenuModelHomeMenus::appBarMenuItems() const
{
    return m_menus.appBarMenuItems();
}

QMetaObject::Connection MenuModelHomeMenus::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_menus, &MenuModel::changed, context, std::move(listener));
}

bool PreferenceConnectPreferences::showSitesOnConnect() const
{
    return m_preferences.value(pref::showSitesOnConnect);
}

} // namespace vx
