#pragma once

#include "vpn/node.h"

#include <QAbstractSocket>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

// Error texts of the probe.
inline constexpr const char *probeErrorServerDown = "server down";
inline constexpr const char *probeErrorCancelled = "Speed test cancelled";
// Telemetry switch of the probe's failure report.
inline constexpr const char *telemetryKindNodeErrorSingle = "node_error_single";

enum class NodeProbeOutcome {
    Succeeded, // the node answered validly and was updated
    Failed, // the node is unusable for now
    Cancelled, // a newer probe of the same node took over; says nothing about the node
};

struct NodeProbeResult
{
    NodeProbeOutcome outcome = NodeProbeOutcome::Failed;
    qint64 delay = 0; // milliseconds to wait before using the node (success only)
    QString error; // failure or cancellation text

    bool succeeded() const { return outcome == NodeProbeOutcome::Succeeded; }
    bool cancelled() const { return outcome == NodeProbeOutcome::Cancelled; }
};

using NodeTestedCallback = std::function<void(const NodePtr &node, qint64 delay)>;
using NodeTestFailedCallback = std::function<void(const QString &error)>;

// What the probe needs from the tunnel, the telemetry agent and the trust
// store. Production wiring replaces the defaults; tests plug in their own.
struct NodeProbeEnvironment
{
    // VpnController's `tunneled`: while up, the first try goes to status_ip.
    std::function<bool()> tunneled = [] { return false; };
    // VpnController's `pushTunnelServer`: tells the tunnel about this node
    // (then the selected one again) when its address was not available.
    std::function<QCoro::Task<>(NodePtr)> pushTunnelServer;
    // TelemetryAgent's `telemetryLogEvents` switch lookup (missing counts as on).
    std::function<bool(const QString &kind)> telemetryLogEventEnabled = [](const QString &) { return true; };
    // TelemetryAgent's `recordTelemetryEvent`; the agent drops records on this platform.
    std::function<void(const QVariantMap &record)> recordTelemetryEvent;
    // Whether a connection failure means the local address was not available
    // (the OS error 49 of the original platform).
    std::function<bool(QAbstractSocket::SocketError error)> isAddressUnavailable =
        [](QAbstractSocket::SocketError error) {
            return error == QAbstractSocket::SocketAddressNotAvailableError;
        };
    // Certificates trusted in addition to the system store (tests add their CA).
    QList<QSslCertificate> extraCaCertificates;

    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds handshakeTimeout{5000};
    std::chrono::milliseconds readTimeout{10000};
};

NodeProbeEnvironment &nodeProbeEnvironment();

// A reply larger than this is refused.
inline constexpr qsizetype maxNodeReplyBytes = 64 * 1024;

// Only plain host names may be written into the request line.
bool isPlainHostName(const QString &host);

// What a node's status reply (headers and body, as received) says.
struct NodeReply
{
    enum class Verdict { Answered, NotText, ServerDown };
    Verdict verdict = Verdict::ServerDown;
    // Answered only: the wait before use, and the node's settings.
    qint64 delay = 0;
    std::optional<QString> tlsMode;
    std::optional<QString> dnsProtocol;
    bool ipv6Enable = false;
};

// A reply answers only when its body is a JSON map whose "t" echoes the host.
NodeReply readNodeReply(const QByteArray &reply, const QString &host);

// Asks the node over TLS whether it is alive and how it wants to be used. On
// a valid answer the node's tls_mode, dns_protocol and ipv6_enable are
// updated and onTested is called; onFailed is called once at a final failure
// (never at a cancellation). Never throws.
QCoro::Task<NodeProbeResult> testNodeLatency(NodePtr node, NodeTestedCallback onTested,
                                             bool firstTry = true,
                                             NodeTestFailedCallback onFailed = {});

} // namespace vx
