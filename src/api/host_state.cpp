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

} // namespace vx
