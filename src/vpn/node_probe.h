#pragma once

#include "core/telemetry.h"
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
// The build setting naming a PEM file of certificate authorities the probe trusts besides the
// system's (a local run's development CA); empty: none.
inline constexpr const char *nodeProbeCaFileSetting = "node_probe_extra_ca_file";

// The certificate authorities the build setting above names.
QList<QSslCertificate> configuredNodeProbeCaCertificates();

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

// What the probe asks of the tunnel.
class ProbeTunnel
{
public:
    virtual ~ProbeTunnel() = default;
    // While the tunnel is up, the first try goes to the node's status address.
    virtual bool tunneled() const = 0;
    // Tells the tunnel about this node (then the selected one again) when its address was
    // not available.
    virtual QCoro::Task<> pushNodeServer(NodePtr node) = 0;
};

// How the probe connects.
struct NodeProbeSettings
{
    // Whether a connection failure means the local address was not available
    // (the OS error 49 of the original platform).
    std::function<bool(QAbstractSocket::SocketError error)> isAddressUnavailable =
        [](QAbstractSocket::SocketError error) {
            return error == QAbstractSocket::SocketAddressNotAvailableError;
        };
    // Certificates trusted in addition to the system store (the configured ones, tests' CA).
    QList<QSslCertificate> extraCaCertificates;

    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds handshakeTimeout{5000};
    std::chrono::milliseconds readTimeout{10000};
};

// The status probe of one node.
class NodeTester
{
public:
    virtual ~NodeTester() = default;
    virtual QCoro::Task<NodeProbeResult> testNode(NodePtr node) = 0;
};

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
// (never at a cancellation); a final failure is also a telemetry record. Never throws.
class NodeProbe final : public NodeTester
{
public:
    NodeProbe(ProbeTunnel &tunnel, TelemetryRecorder &telemetry, NodeProbeSettings settings = {});

    QCoro::Task<NodeProbeResult> testNodeLatency(NodePtr node, NodeTestedCallback onTested, bool firstTry = true,
                                                 NodeTestFailedCallback onFailed = {});
    QCoro::Task<NodeProbeResult> testNode(NodePtr node) override;

private:
    ProbeTunnel &m_tunnel;
    TelemetryRecorder &m_telemetry;
    NodeProbeSettings m_settings;
};

} // namespace vx
