/*
 * Builds home page states over the fakes and keeps the JavaScript garbage collector from deleting
 * them.
 */
#include "support/home_fakes.h"

#include "screens/home/home_screen_state.h"

#include <QJSEngine>

namespace vx::test {

HomeScreenState *FakeHomeScreen::makeHomePage(QObject *owner)
{
    auto *state = new HomeScreenState(collaborators(*tunnel.ctl, texts, clock), owner);
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace vx::test
