#include "api/host_state.h"

#include "core/remote_config.h"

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
    setApiMode(hostKindOf(host));
    Q_EMIT chosenHostChanged();
}

} // namespace vx
