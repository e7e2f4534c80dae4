#include "core/config_fanout.h"

namespace vx {

ConfigFanout &configFanout()
{
    static ConfigFanout fanout;
    return fanout;
}

void resetConfigFanout()
{
    configFanout() = ConfigFanout{};
}

} // namespace vx
