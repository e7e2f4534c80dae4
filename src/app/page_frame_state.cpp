#include "app/page_frame_state.h"

#include "api/host_state.h"

#include <QQmlEngine>

namespace vx {

namespace {
std::function<bool()> &listedSlot()
{
    static std::function<bool()> seam;
    return seam;
}
std::function<void(bool)> &recheckSlot()
{
    static std::function<void(bool)> seam;
    return seam;
}
} // namespace

PageFrameState::PageFrameState()
{
    connect(&HostState::instance(), &HostState::chosenHostChanged, this, &PageFrameState::changed);
}

PageFrameState *PageFrameState::instance()
{
    static PageFrameState *state = new PageFrameState();
    return state;
}

PageFrameState *PageFrameState::create(QQmlEngine *, QJSEngine *)
{
    PageFrameState *state = instance();
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

bool PageFrameState::showHostWarning() const
{
    const HostState &host = HostState::instance();
    return !host.hostChosen() && !host.chosenHost().isEmpty();
}

bool PageFrameState::showUnlistedWarning() const
{
    return listedSlot() ? !listedSlot()() : false;
}

void PageFrameState::recheckHosts(bool hostCheckOnly)
{
    if (recheckSlot())
        recheckSlot()(hostCheckOnly);
}

void PageFrameState::setChosenHostListedSeam(std::function<bool()> seam)
{
    listedSlot() = std::move(seam);
    Q_EMIT instance()->changed();
}

void PageFrameState::setRecheckHostsSeam(std::function<void(bool)> seam)
{
    recheckSlot() = std::move(seam);
}

void PageFrameState::notifyHostStateChanged()
{
    Q_EMIT changed();
}

} // namespace vx
