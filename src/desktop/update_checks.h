#pragma once

#include <qcoro/qcorotask.h>

namespace vx {

struct UpdateCheckOptions
{
    bool channelRule = true; // off: the mode is "force"
    bool refresh = true;     // refresh the configuration first
    bool interactive = true; // busy dialog and the no-update popup
};

// The update check as the pages start it: one at a time, a call while another runs returns
// at once.
class UpdateChecks
{
public:
    virtual ~UpdateChecks() = default;
    virtual QCoro::Task<> checkForUpdate(UpdateCheckOptions options) = 0;
};

} // namespace vx
