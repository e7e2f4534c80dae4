/*
 * Holds one process-wide set of replaceable hooks, built on first use and handed out by mutable
 * reference, so an assigned hook stays in force for all callers until the reset.
 */
#include "vpn/vpn_seams.h"

#include "core/telemetry_agent.h"

namespace vx {

namespace {

struct DefaultState
{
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
    s.navigatorContextMounted = [] { return true; };
    s.deviceInfo = [] { return TunnelDevice{}; };
    s.setTelemetryAttributes = [](const QVariantMap &map) { vx::setTelemetryAttributes(map); };
    s.telemetryAttributes = [] { return vx::telemetryAttributes(); };
    s.telemetryKindEnabled = [](const QString &kind) { return isTelemetryLogEventOn(kind); };
    s.recordTelemetryEvent = [](const QVariantMap &record) { vx::recordTelemetryEvent(record); };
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
    // The flag lives outside the hooks, so fresh hooks alone would still report an earlier failed
    // lookup; both parts have to be put back.
    defaultState() = DefaultState{};
    vpnSeams() = defaults();
}

} // namespace vx
