#pragma once

#include "screens/about/about_ports.h"

namespace vx {

class ApiClient;
class DeviceIdentity;
class HostSelection;
class HostState;
class UserModel;
class VpnController;

// The diagnostics panel's sources over the user, the host state, the API client and the device
// identity.
class ServiceDiagnosticsSources final : public DiagnosticsSources
{
public:
    ServiceDiagnosticsSources(UserModel &user, const HostState &hosts, ApiClient &api, const DeviceIdentity &identity)
        : m_user(user), m_hosts(hosts), m_api(api), m_identity(identity)
    {
    }

    bool isAdminUser() const override;
    QMetaObject::Connection onUserChanged(QObject *context, std::function<void()> changed) override;
    DeviceDescription device() const override;
    QString chosenHost() const override;
    QStringList needlePages() const override;
    QCoro::Task<QStringList> fetchNeedleHosts(QString page) override;

private:
    UserModel &m_user;
    const HostState &m_hosts;
    ApiClient &m_api;
    const DeviceIdentity &m_identity;
};

// The panel's host lists over the host state, its probes through the host selection.
class ServiceDiagnosticsHosts final : public DiagnosticsHosts
{
public:
    ServiceDiagnosticsHosts(const HostState &hosts, HostSelection &selection) : m_hosts(hosts), m_selection(selection)
    {
    }

    QList<HostProbeLine> probeLines() const override;
    QStringList candidateHosts() const override;
    QList<QPair<QString, QStringList>> channelHubHosts() const override;
    QStringList builtInHubHosts() const override;
    QStringList builtInNeedlePages() const override;
    QCoro::Task<QVariantMap> probeHost(QString host) override;

private:
    const HostState &m_hosts;
    HostSelection &m_selection;
};

// The tunnel core's version, asked over the tunnel's channel.
class ControllerTunnelVersion final : public TunnelVersionSource
{
public:
    explicit ControllerTunnelVersion(VpnController &vpn) : m_vpn(vpn) {}
    QCoro::Task<QVariant> fetchTunnelVersion() override;

private:
    VpnController &m_vpn;
};

// The launch parameters the start-up read from the clipboard's link.
class StartupLaunchParameters final : public LaunchParameterSource
{
public:
    QList<QPair<QString, QString>> launchParameters() const override;
};

} // namespace vx
