/*
 * Works out the host warning from the host state at each read, storing no copy; forwarding that
 * state's change signal makes QML bindings read it again.
 */
#include "app/page_frame_state.h"

#include "api/host_state.h"
#include "core/qml_instances.h"

namespace vx {

PageFrameState::PageFrameState(const HostState &hosts, QObject *parent) : QObject(parent), m_hosts(hosts)
{
    connect(&hosts, &HostState::chosenHostChanged, this, &PageFrameState::changed);
}

PageFrameState *PageFrameState::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<PageFrameState>(engine, "PageFrame");
}

bool PageFrameState::showHostWarning() const
{
    return !m_hosts.hostChosen() && !m_hosts.chosenHost().isEmpty();
}

} // namespace vx
