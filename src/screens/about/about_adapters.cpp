#include "screens/about/about_adapters.h"

#include "api/host_state.h"
#include "api/needle_page.h"
#include "account/user_model.h"

namespace vx {

bool ServiceDiagnosticsSources::isAdminUser() const
{
    return m_user.isAdminUser();
}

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

} // namespace vx
