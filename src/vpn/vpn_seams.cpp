#include "vpn/vpn_seams.h"

#include <QSysInfo>

namespace vx {

namespace {

struct DefaultState
{
    QVariantMap telemetry;
    bool ipDetailsFailed = false;
};

DefaultState &defaultState()
{
    static DefaultState state;
    return state;
}

VpnSeams defaults()
{
    VpnSeams s;
    s.currentUser = [] { return std::optional<TunnelUser>(); };
    s.selectedNode = [] { return std::optional<TunnelServer>(); };
    s.navigatorContextMounted = [] { return true; };
    s.deviceInfo = [] { return TunnelDevice{QSysInfo::machineHostName(), {}, {}, {}}; };
    s.setTelemetryAttributes = [](const QVariantMap &map) {
        for (auto it = map.begin(); it != map.end(); ++it)
            defaultState().telemetry.insert(it.key(), it.value());
    };
    s.telemetryAttributes = [] { return defaultState().telemetry; };
    s.telemetryKindEnabled = [](const QString &) { return true; };
    s.recordTelemetryEvent = [](const QVariantMap &) {};
    s.ipDetailsLookupFailed = [] { return defaultState().ipDetailsFailed; };
    s.setIpDetailsLookupFailed = [](bool failed) { defaultState().ipDetailsFailed = failed; };
    s.isAutoCountry = [] { return true; };
    s.setDetectedCountry = [](const QString &) {};
    s.setManualCountry = [](const QString &) {};
    return s;
}

} // namespace

VpnSeams &vpnSeams()
{
    static VpnSeams seams = defaults();
    return seams;
}

void resetVpnSeams()
{
    defaultState() = DefaultState{};
    vpnSeams() = defaults();
}

} // namespace vx
