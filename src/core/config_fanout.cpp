#include "core/config_fanout.h"

#include "api/host_selection.h"
#include "core/async.h"

namespace vx {

namespace {

// Hooks whose owners live in this library are filled from the start.
ConfigFanout defaultFanout()
{
    ConfigFanout fanout;
    fanout.applyConfiguredHubLists = [] { startDetached(vx::applyConfiguredHubLists()); };
    return fanout;
}

} // namespace

ConfigFanout &configFanout()
{
    static ConfigFanout fanout = defaultFanout();
    return fanout;
}

void resetConfigFanout()
{
    configFanout() = defaultFanout();
}

} // namespace vx
