/*
 * Works out the two host warnings afresh on each read and passes the buttons' requests to the
 * re-check starter. Nothing is cached: both host signals are forwarded to changed(), which makes
 * QML read both properties again. The host state and the starter are held by reference and must
 * outlive this object.
 */
#include "ui/page_frame_state.h"

#include "api/host_state.h"
#include "core/qml_instances.h"

namespace vx {

PageFrameState::PageFrameState(const HostState &hosts, HostRecheckStarter &rechecks, QObject *parent)
    : QObject(parent), m_hosts(hosts), m_rechecks(rechecks)
{
    connect(&hosts, &HostState::chosenHostChanged, this, &PageFrameState::changed);
    connect(&hosts, &HostState::hostStatusChanged, this, &PageFrameState::changed);
}

PageFrameState *PageFrameState::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<PageFrameState>(engine, "PageFrame");
}

bool PageFrameState::showHostWarning() const
{
    // With an empty chosenHost() the warning stays off, even though hostChosen() is false.
    return !m_hosts.hostChosen() && !m_hosts.chosenHost().isEmpty();
}

bool PageFrameState::showUnlistedHostWarning() const
{
    return !m_hosts.chosenHostListed();
}

void PageFrameState::recheckHosts()
{
    m_rechecks.startRecheck(false, true);
}

void PageFrameState::resetToDefaultBrand()
{
    m_rechecks.startRecheck(false, false);
}

} // namespace vx
