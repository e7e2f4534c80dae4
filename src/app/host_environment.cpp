/*
 * Answers host selection by asking the objects given at construction on each call, so nothing is
 * cached here and later changes show in the next answer. They are held by reference and must
 * outlive the environment.
 */
#include "app/host_environment.h"

#include "account/user_model.h"
#include "api/country_settings.h"
#include "api/host_state.h"
#include "core/app_statics.h"
#include "platform/device_identity.h"
#include "platform/preference_store.h"
#include "vpn/vpn_controller.h"

namespace vx {

QString ProcessHostEnvironment::osVersion()
{
    return vx::osVersion();
}

QString ProcessHostEnvironment::preferredHost()
{
    return m_preferences.value(pref::host);
}

bool ClientHostEnvironment::tunnelRunning()
{
    return m_vpn.tunneled();
}

void ClientHostEnvironment::applyDetectedCountry(const QString &code)
{
    m_countries.setDetectedCountry(code);
    // A country picked by hand stays as it is; then only the detected value changes.
    if (m_countries.isAutoCountry())
        m_countries.setManualCountry(code);
}

QString ClientHostEnvironment::userToken()
{
    return m_user.token();
}

QString ClientHostEnvironment::deviceModel()
{
    return m_identity.deviceModel();
}

} // namespace vx
