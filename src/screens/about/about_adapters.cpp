/*
 * Thin adapters that give the about screen its diagnostics by forwarding to the user model, host
 * state, host selection, VPN controller and launch parameters. They keep no copies, so each call
 * reads the current state of the object behind it; the work done here is reshaping results into
 * plain lists and maps.
 */
#include "screens/about/about_adapters.h"

#include "account/user_model.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "api/needle_page.h"
#include "core/launch_params.h"
#include "vpn/vpn_controller.h"

namespace vx {

bool ServiceDiagnosticsSources::isAdminUser() const
{
    return m_user.isAdminUser();
}

// The connection ends with context or with the user model, whichever goes first; the returned
// handle lets the caller end it sooner.
QMetaObject::Connection ServiceDiagnosticsSources::onUserChanged(QObject *context, std::function<void()> changed)
{
    return QObject::connect(&m_user, &UserModel::changed, context, std::move(changed));
}

DeviceDescription ServiceDiagnosticsSources::device() const
{
    return m_identity.description();
}

QString ServiceDiagnosticsSources::chosenHost() const
{
    return m_hosts.chosenHost();
}

QStringList ServiceDiagnosticsSources::needlePages() const
{
    return m_hosts.needlePages();
}

QCoro::Task<QStringList> ServiceDiagnosticsSources::fetchNeedleHosts(QString page)
{
    co_return co_await tryFetchNeedleHosts(m_api, page);
}

QList<HostProbeLine> ServiceDiagnosticsHosts::probeLines() const
{
    QList<HostProbeLine> out;
    for (const QString &host : m_hosts.probedHosts()) {
        // A probed host without a record is left out, so the list can be shorter than probedHosts.
        if (const std::optional<HostProbeRecord> record = m_hosts.probeRecord(host))
            out.append(HostProbeLine{host, record->start, record->duration, record->status});
    }
    return out;
}

QStringList ServiceDiagnosticsHosts::candidateHosts() const
{
    // A look only: the working copy is the start-up's to take.
    return m_hosts.peekCandidateHosts();
}

QList<QPair<QString, QStringList>> ServiceDiagnosticsHosts::channelHubHosts() const
{
    return channelHubTable();
}

QStringList ServiceDiagnosticsHosts::builtInHubHosts() const
{
    // The vx:: qualifier is needed: inside the class the bare name finds this method, which would
    // call itself without end.
    return vx::builtInHubHosts();
}

QStringList ServiceDiagnosticsHosts::builtInNeedlePages() const
{
    return vx::builtInNeedlePages();
}

QCoro::Task<QVariantMap> ServiceDiagnosticsHosts::probeHost(QString host)
{
    const std::optional<QVariantMap> result = co_await m_selection.probeHost(std::move(host), {});
    // A probe without a result becomes an empty map, so the caller cannot tell it from a result
    // that is itself empty.
    co_return result.value_or(QVariantMap{});
}

QCoro::Task<QVariant> ControllerTunnelVersion::fetchTunnelVersion()
{
    co_return co_await m_vpn.fetchTunnelVersion();
}

QList<QPair<QString, QString>> StartupLaunchParameters::launchParameters() const
{
    QList<QPair<QString, QString>> out;
    const QMap<QString, QString> &params = launchParams();
    // QMap iterates in key order, so the pairs come out sorted by name, not in the order they were
    // given.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        out.append({it.key(), it.value()});
    return out;
}

} // namespace vx
