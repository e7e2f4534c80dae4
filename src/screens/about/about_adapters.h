#pragma once

#include "screens/about/about_ports.h"

namespace vx {

class ApiClient;
class DeviceIdentity;
class HostState;
class UserModel;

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

} // namespace vx
