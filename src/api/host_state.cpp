#include "api/host_state.h"

namespace vx {

HostState &HostState::instance()
{
    static HostState state;
    return state;
}

void HostState::setChosenHost(const QString &host, bool answered)
{
    m_chosenHost = host;
    m_hostChosen = answered;
    Q_EMIT chosenHostChanged();
}

void HostState::setApiVersion(const QString &version)
{
    m_apiVersion = version.isEmpty() ? QStringLiteral("3") : version;
}

QString HostState::hostKindOf(const QString &host) const
{
    if (host.isEmpty() || host.startsWith(QLatin1String("http")))
        return m_apiVersion;
    return QString::fromLatin1(socketApiMode);
}

} // namespace vx
