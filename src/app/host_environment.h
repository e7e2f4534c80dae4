#pragma once

#include "api/host_selection.h"

namespace vx {

class CountrySettings;
class DeviceIdentity;
class PreferenceStore;
class UserModel;
class VpnController;

// What every run answers host selection alike: the OS version is the platform's, the preferred host is the one saved in the preferences. Without a
// tunnel, user or device: the subclasses of runs that have them answer those.
class ProcessHostEnvironment : public HostSelectionEnvironment
{
public:
    explicit ProcessHostEnvironment(PreferenceStore &preferences) : m_preferences(preferences) {}

    bool tunnelRunning() override { return false; }
    void applyDetectedCountry(const QString &) override {}
    QString userToken() override { return {}; }
    QString deviceModel() override { return {}; }
    QString osVersion() override;
    QString preferredHost() override;

private:
    PreferenceStore &m_preferences;
};

// The client's answers: its tunnel, its country settings (a detected country becomes the chosen
// one while the choice is automatic), the signed-in user and the device.
class ClientHostEnvironment final : public ProcessHostEnvironment
{
public:
    ClientHostEnvironment(PreferenceStore &preferences, const VpnController &vpn, CountrySettings &countries,
                          const UserModel &user, const DeviceIdentity &identity)
        : ProcessHostEnvironment(preferences), m_vpn(vpn), m_countries(countries), m_user(user), m_identity(identity)
    {
    }
    bool tunnelRunning() override;
    void applyDetectedCountry(const QString &code) override;
    QString userToken() override;
    QString deviceModel() override;

private:
    const VpnController &m_vpn;
    CountrySettings &m_countries;
    const UserModel &m_user;
    const DeviceIdentity &m_identity;
};

} // namespace vx
