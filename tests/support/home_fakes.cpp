#include "support/home_fakes.h"

#include "screens/home/home_screen_state.h"

#include <QJSEngine>

namespace vx::test {

HomeScreenState *FakeHomeScreen::makeHomePage(QObject *owner)
{
    auto *state = new HomeScreenState(
        HomeScreenState::Collaborators{*tunnel.ctl, account, nodes, hosts, events, events, dialogs, dialogs, dialogs, settings, settings, updates,
                                       internet, world, world, world, world, texts, clock},
        owner);
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace vx::test
