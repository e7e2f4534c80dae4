#include "app/host_environment.h"

#include "api/host_state.h"
#include "core/app_statics.h"
#include "platform/preference_store.h"

namespace vx {

QString ProcessHostEnvironment::osVersion()
{
    return vx::osVersion();
}

QString ProcessHostEnvironment::preferredHost()
{
    return m_preferences.value(pref::host);
}

} // namespace vx
