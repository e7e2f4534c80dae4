#include "app/startup_seams.h"

namespace vx {

StartupSeams &startupSeams()
{
    static StartupSeams seams;
    return seams;
}

void resetStartupSeams()
{
    startupSeams() = StartupSeams{};
}

} // namespace vx
