#pragma once

#include "api/host_selection.h"

namespace vx {

class PreferenceStore;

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

} // namespace vx
