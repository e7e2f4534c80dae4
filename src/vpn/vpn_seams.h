#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vx {

// What the tunnel needs of a user: token and the names sent with it.
struct TunnelUser
{
    QString token;
    QString name;
    QString uid;
};

// What the tunnel needs of a node.
struct TunnelServer
{
    QString ip;
    QString port;
    QString host;
    QString dnsProtocol; // empty: none
    QString tlsMode;     // empty: none
    bool ipv6Enable = false;
};

struct TunnelDevice
{
    QString name;
    QString brand;
    QString modelId;
    QString id;
};

// Hooks into modules the tunnel uses but does not own. Telemetry defaults to the
// core's functions; the composition root (app/app_services.h) connects the device
// information and the country settings.
struct VpnSeams
{
    // Router: the navigator's current context exists and is mounted.
    std::function<bool()> navigatorContextMounted;
    // Device information collected at start-up.
    std::function<TunnelDevice()> deviceInfo;

    // TelemetryAgent: attributes kept (not sent), error records, the per-kind switches.
    std::function<void(const QVariantMap &)> setTelemetryAttributes;
    std::function<QVariantMap()> telemetryAttributes;
    std::function<bool(const QString &kind)> telemetryKindEnabled;
    std::function<void(const QVariantMap &)> recordTelemetryEvent;

    // LocaleModel: country settings and the failed-lookup flag of this run.
    std::function<bool()> ipDetailsLookupFailed;
    std::function<void(bool)> setIpDetailsLookupFailed;
    std::function<bool()> isAutoCountry;
    std::function<void(const QString &)> setDetectedCountry;
    std::function<void(const QString &)> setManualCountry;
};

// The process-wide hooks, filled with the defaults at first use.
VpnSeams &vpnSeams();
// Puts the defaults back (tests).
void resetVpnSeams();

} // namespace vx
