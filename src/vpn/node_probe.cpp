/*
 * Probes one node by connecting to it, starting TLS, sending a single HTTP GET and reading until
 * the node closes, then checks that the JSON reply echoes the host name. testNode enters
 * testNodeLatency, which stamps the node and runs attempt; attempt waits on socket events through
 * SocketWatch and hands the bytes to readNodeReply. The shared state is the node itself: its ms
 * holds the newest probe's stamp, and an older probe that finds another stamp at a check gives up.
 * A failed first try may be repeated once on the node's ip.
 */
#include "vpn/node_probe.h"

#include "api/api_environment.h"
#include "api/record_values.h"

#include "core/async.h"
#include "core/logging.h"
#include "core/telemetry.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace vx {

namespace {

constexpr const char *replyKeyEcho = "t";
constexpr const char *replyKeyDelay = "delay";
constexpr const char *replyKeyTlsMode = "tls_mode";
constexpr const char *replyKeyDnsProtocol = "dns_protocol";
constexpr const char *replyKeyIp6 = "ip6";
constexpr const char *reportKeyMessage = "message";
constexpr const char *reportKeyError = "node_error";

// How one attempt ended. A connection-stage failure is kept apart because an
// unavailable local address there makes the tunnel learn about the node first.
struct AttemptOutcome
{
    enum Kind { Answered, ServerDown, Cancelled, Error } kind = Error;
    QString error;
    bool connectFailed = false;
    QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
    qint64 delay = 0;
};

// Wakes the probe on any event of its socket, so it can wait for a condition
// with a deadline without a nested event loop.
class SocketWatch
{
public:
    explicit SocketWatch(QSslSocket *socket)
    {
        // m_context is the receiver of the connections, so they end with the watch and no handler
        // runs on a destroyed one. The watch must exist before connectToHost is called, or early
        // events could be missed.
        auto wake = [this] { m_notifier.notifyAll(); };
        QObject::connect(socket, &QAbstractSocket::connected, &m_context, wake);
        QObject::connect(socket, &QAbstractSocket::disconnected, &m_context, wake);
        QObject::connect(socket, &QAbstractSocket::stateChanged, &m_context, wake);
        QObject::connect(socket, &QIODevice::readyRead, &m_context, wake);
        QObject::connect(socket, &QSslSocket::encrypted, &m_context, wake);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &m_context,
                         [this](QAbstractSocket::SocketError error) {
                             // Keeps the first error; a later one, raised while the socket winds
                             // down, doesn't replace it.
                             if (!m_error)
                                 m_error = error;
                             m_notifier.notifyAll();
                         });
    }

    std::optional<QAbstractSocket::SocketError> error() const { return m_error; }

    // True once done() holds; false when the time bound ran out first.
    QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds timeout)
    {
        bool expired = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &m_context, [this, &expired] {
            expired = true;
            m_notifier.notifyAll();
        });
        timer.start(timeout);
        // The condition is tested before the first wait and, after each wake, before the deadline,
        // so a condition met in the same moment as the timeout still counts as success. Wakes
        // carry no reason, so done() may run many times and must tolerate that.
        while (!done()) {
            if (expired)
                co_return false;
            co_await m_notifier.wait();
        }
        co_return true;
    }

private:
    QObject m_context;
    Notifier m_notifier;
    std::optional<QAbstractSocket::SocketError> m_error;
};

qint64 nextStamp(const Node &node)
{
    // Strictly newer than the last stamp, so two probes started within one
    // millisecond still tell each other apart; a stamp at the very end of the
    // range (a bad stored value) gives way to the clock.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At a clock of 5000, a stored 5000 gives 5001 and a stored 4990 gives 5000. The upper check
    // keeps the + 1 from overflowing.
    const bool ahead = node.ms && *node.ms >= now && *node.ms < std::numeric_limits<qint64>::max();
    return ahead ? *node.ms + 1 : now;
}

QByteArray statusRequest(const QString &host)
{
    // The host fills both places of %1 unescaped, so it must have passed isPlainHostName, as
    // testNodeLatency ensures. "Connection: close" matters because attempt takes the node's
    // disconnect as the end of the reply and reads no length header.
    return QStringLiteral("GET /system/state?t=%1 HTTP/1.1\r\nHost: %1\r\nConnection: close\r\n\r\n")
        .arg(host)
        .toUtf8();
}

// The JSON object between the first blank line and the next one; an empty
// object when the reply has no body or the body is no JSON object.
QJsonObject replyBody(const QString &reply)
{
    static const QString blankLine = QStringLiteral("\r\n\r\n");
    QString body = QStringLiteral("{}");
    const qsizetype start = reply.indexOf(blankLine);
    if (start >= 0) {
        const qsizetype from = start + blankLine.size();
        const qsizetype end = reply.indexOf(blankLine, from);
        body = end >= 0 ? reply.mid(from, end - from) : reply.mid(from);
    }
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

// Call this before abort(): closing the device clears the error string.
AttemptOutcome socketFailure(const QString &what, const QSslSocket &socket, bool connecting)
{
    AttemptOutcome outcome;
    outcome.kind = AttemptOutcome::Error;
    outcome.error = what + QStringLiteral(": ") + socket.errorString();
    outcome.connectFailed = connecting;
    outcome.socketError = socket.error();
    return outcome;
}

// Leaves connectFailed false, so such a failure doesn't lead to a push to the tunnel unless the
// caller sets that field, as the connect timeout does.
AttemptOutcome plainFailure(const QString &error)
{
    AttemptOutcome outcome;
    outcome.kind = AttemptOutcome::Error;
    outcome.error = error;
    return outcome;
}

AttemptOutcome cancelled()
{
    AttemptOutcome outcome;
    outcome.kind = AttemptOutcome::Cancelled;
    outcome.error = QString::fromLatin1(probeErrorCancelled);
    return outcome;
}

// One connection to the node: connect, TLS, request, reply. The socket lives
// and is closed within this attempt.
QCoro::Task<AttemptOutcome> attempt(NodePtr node, NodeProbeSettings env, bool useStatusIp, qint64 stamp)
{
    const QString host = node->host.value_or(QString());
    const QString address = (useStatusIp ? node->status_ip : node->ip).value_or(QString());

    // Text such as "", "abc" or "70000" is refused here; without the range check the quint16 cast
    // below would turn 70000 into 4464.
    bool portOk = false;
    const int port = node->port.value_or(QString()).toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535)
        co_return plainFailure(QStringLiteral("invalid node port"));
    if (address.isEmpty())
        co_return plainFailure(QStringLiteral("node has no address"));

    QSslSocket socket;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslConfiguration::systemCaCertificates() + env.extraCaCertificates);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(config);
    // The connection goes to an IP address, so the certificate has to be matched against the host
    // name given here.
    socket.setPeerVerifyName(host);
    SocketWatch watch(&socket);

    // Opens plain TCP; TLS starts separately with startClientEncryption. That gives each stage its
    // own time limit and keeps a connection failure apart from a handshake failure.
    socket.connectToHost(address, quint16(port));
    // Conditions are named: GCC 12 destroys temporaries of a co_await operand twice.
    std::function<bool()> isConnected = [&] {
        return socket.state() == QAbstractSocket::ConnectedState || watch.error();
    };
    const bool connected = co_await watch.waitUntil(std::move(isConnected), env.connectTimeout);
    if (!connected) {
        socket.abort();
        AttemptOutcome outcome = plainFailure(QStringLiteral("connection timed out"));
        outcome.connectFailed = true;
        outcome.socketError = QAbstractSocket::SocketTimeoutError;
        co_return outcome;
    }
    if (socket.state() != QAbstractSocket::ConnectedState) {
        AttemptOutcome outcome = socketFailure(QStringLiteral("connection failed"), socket, true);
        socket.abort();
        co_return outcome;
    }
    // Another probe may have stamped the node while this one was suspended. If this probe holds
    // 5000 and ms is now 5001, it stops without touching the node's settings.
    if (node->ms != stamp) {
        socket.abort();
        co_return cancelled();
    }

    socket.startClientEncryption();
    std::function<bool()> isHandshakeOver = [&] {
        return socket.isEncrypted() || watch.error() || socket.state() == QAbstractSocket::UnconnectedState;
    };
    const bool handshakeEnded = co_await watch.waitUntil(std::move(isHandshakeOver), env.handshakeTimeout);
    if (!handshakeEnded) {
        socket.abort();
        co_return plainFailure(QStringLiteral("TLS handshake timed out"));
    }
    if (!socket.isEncrypted()) {
        QStringList reasons;
        for (const QSslError &error : socket.sslHandshakeErrors())
            reasons << error.errorString();
        AttemptOutcome outcome = plainFailure(
            QStringLiteral("TLS handshake failed: ")
            + (reasons.isEmpty() ? socket.errorString() : reasons.join(QStringLiteral("; "))));
        outcome.socketError = socket.error();
        socket.abort();
        co_return outcome;
    }
    if (node->ms != stamp) {
        socket.abort();
        co_return cancelled();
    }

    socket.write(statusRequest(host));
    QByteArray reply;
    bool tooLarge = false;
    // Collecting the bytes inside the condition means each wake drains the socket, and the size
    // limit is checked as the reply grows rather than at its end. A remote close is the expected
    // end here, not an error.
    std::function<bool()> isReplyOver = [&] {
        reply += socket.readAll();
        if (reply.size() > maxNodeReplyBytes) {
            tooLarge = true;
            return true;
        }
        return socket.state() == QAbstractSocket::UnconnectedState
               || (watch.error() && *watch.error() != QAbstractSocket::RemoteHostClosedError);
    };
    // One deadline covers the whole reply, so a node that keeps sending slowly still runs out of
    // time.
    const bool closed = co_await watch.waitUntil(std::move(isReplyOver), env.readTimeout);
    if (!closed) {
        socket.abort();
        co_return plainFailure(QStringLiteral("reading the reply timed out"));
    }
    if (tooLarge) {
        socket.abort();
        co_return plainFailure(QStringLiteral("reply too large"));
    }
    if (watch.error() && *watch.error() != QAbstractSocket::RemoteHostClosedError) {
        AttemptOutcome outcome = socketFailure(QStringLiteral("reading the reply failed"), socket, false);
        socket.abort();
        co_return outcome;
    }
    // Picks up what is still buffered after the wait, which is why the size is checked again.
    reply += socket.readAll();
    socket.abort();
    if (reply.size() > maxNodeReplyBytes)
        co_return plainFailure(QStringLiteral("reply too large"));

    const NodeReply read = readNodeReply(reply, host);
    switch (read.verdict) {
    case NodeReply::Verdict::NotText:
        co_return plainFailure(QStringLiteral("reply is not UTF-8 text"));
    case NodeReply::Verdict::ServerDown: {
        AttemptOutcome outcome;
        outcome.kind = AttemptOutcome::ServerDown;
        outcome.error = QString::fromLatin1(probeErrorServerDown);
        co_return outcome;
    }
    case NodeReply::Verdict::Answered:
        break;
    }

    AttemptOutcome outcome;
    outcome.kind = AttemptOutcome::Answered;
    outcome.delay = read.delay;
    // Reached only for a valid answer. All three settings are overwritten, so one the reply leaves
    // out loses its old value, and other holders of the shared node see the change.
    node->tls_mode = read.tlsMode;
    node->dns_protocol = read.dnsProtocol;
    node->ipv6_enable = read.ipv6Enable;
    co_return outcome;
}

void reportFailure(TelemetryRecorder &telemetry, const Node &node, const QString &error)
{
    if (!telemetry.isLogEventOn(QString::fromLatin1(telemetryKindNodeErrorSingle)))
        return;
    QVariantMap record = nodeToJson(node).toVariantMap();
    record.insert(QLatin1String(reportKeyMessage),
                  QStringLiteral("Node Failed: ") + node.name.value_or(QStringLiteral("null")));
    record.insert(QLatin1String(reportKeyError), error);
    telemetry.record(record);
}

NodeProbeResult failed(const QString &error)
{
    return NodeProbeResult{NodeProbeOutcome::Failed, 0, error};
}

} // namespace

NodeReply readNodeReply(const QByteArray &reply, const QString &host)
{
    NodeReply read;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(reply);
    if (utf8.hasError()) {
        read.verdict = NodeReply::Verdict::NotText;
        return read;
    }
    const QJsonObject body = replyBody(text);
    const QJsonValue echo = body.value(QLatin1String(replyKeyEcho));
    // The verdict starts as ServerDown, so a wrong, missing or non-string echo is reported that
    // way, as is an HTTP error page. The comparison is case-sensitive: for host "node1", {"t":
    // "node1", "delay": "250.7"} answers with delay 250, while an echo of "Node1" doesn't count.
    if (!echo.isString() || echo.toString() != host)
        return read;
    read.verdict = NodeReply::Verdict::Answered;
    read.delay = truncatedDecimal(valueText(body.value(QLatin1String(replyKeyDelay))));
    read.tlsMode = valueText(body.value(QLatin1String(replyKeyTlsMode)));
    read.dnsProtocol = valueText(body.value(QLatin1String(replyKeyDnsProtocol)));
    read.ipv6Enable = valueText(body.value(QLatin1String(replyKeyIp6))) == QLatin1String("true");
    return read;
}

QList<QSslCertificate> configuredNodeProbeCaCertificates()
{
    return caCertificatesOfSetting(QString::fromLatin1(nodeProbeCaFileSetting));
}

bool isPlainHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    // ASCII letters, digits, '-' and '.' pass. Spaces, line breaks, ':' and '/' don't, so the name
    // can't change the shape of the request statusRequest builds; an internationalised name must
    // come in its ASCII form.
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                           || u == '-' || u == '.';
        if (!plain)
            return false;
    }
    return true;
}

NodeProbe::NodeProbe(ProbeTunnel &tunnel, TelemetryRecorder &telemetry, NodeProbeSettings settings)
    : m_tunnel(tunnel), m_telemetry(telemetry), m_settings(std::move(settings))
{
}

QCoro::Task<NodeProbeResult> NodeProbe::testNode(NodePtr node)
{
    const NodeTestedCallback onTested;
    const NodeTestFailedCallback onFailed;
    co_return co_await testNodeLatency(std::move(node), onTested, true, onFailed);
}

QCoro::Task<NodeProbeResult> NodeProbe::testNodeLatency(NodePtr node, NodeTestedCallback onTested, bool firstTry,
                                                        NodeTestFailedCallback onFailed)
{
    if (!node)
        co_return failed(QStringLiteral("no node"));
    // Refers to a member across the waits below, so the NodeProbe must outlive its running probes.
    const NodeProbeSettings &env = m_settings;

    AttemptOutcome outcome;
    // The host goes into the request line, so anything but a plain host name
    // is refused before connecting.
    if (!isPlainHostName(node->host.value_or(QString()))) {
        // The node isn't stamped on this path, so a bad host doesn't cancel a probe that is
        // already running.
        outcome = plainFailure(QStringLiteral("invalid node host"));
    } else {
        // Stamping comes before the first wait: from here an earlier probe of the same node finds
        // a foreign stamp at its next check and cancels itself.
        const qint64 stamp = nextStamp(*node);
        node->ms = stamp;
        try {
            // status_ip is used only on the first try with the tunnel up; a retry goes to ip.
            outcome = co_await attempt(node, env, firstTry && m_tunnel.tunneled(), stamp);
        } catch (...) {
            outcome = plainFailure(describeCurrentException());
        }

        switch (outcome.kind) {
        case AttemptOutcome::Answered:
            if (onTested) {
                try {
                    onTested(node, outcome.delay);
                } catch (...) {
                    // A throwing callback is reported but doesn't turn the success into a failure.
                    reportUncaughtError(describeCurrentException());
                }
            }
            co_return NodeProbeResult{NodeProbeOutcome::Succeeded, outcome.delay, {}};
        case AttemptOutcome::Cancelled:
            // A newer probe of this node is running and will speak for it; a
            // retry here would supersede that probe in turn.
            co_return NodeProbeResult{NodeProbeOutcome::Cancelled, 0, outcome.error};
        // The node was reached but gave no valid answer, so the other address isn't tried.
        case AttemptOutcome::ServerDown:
            break;
        case AttemptOutcome::Error:
            if (firstTry) {
                const bool addressUnavailable = outcome.connectFailed && env.isAddressUnavailable
                                                && env.isAddressUnavailable(outcome.socketError);
                // If both addresses are equal, a retry would repeat the same connection, so this
                // alone gives no reason for one.
                const bool statusPathDiffers = m_tunnel.tunneled() && node->status_ip != node->ip;
                if (addressUnavailable) {
                    try {
                        co_await m_tunnel.pushNodeServer(node);
                    } catch (...) {
                        logDebug(QStringLiteral("node probe: pushing the node to the tunnel failed: ")
                                 + describeCurrentException());
                    }
                }
                // Passing false for firstTry limits this to one retry. The callbacks move into it,
                // and it alone calls them and writes the telemetry record, so a probe with a retry
                // reports once.
                if (addressUnavailable || statusPathDiffers)
                    co_return co_await testNodeLatency(node, std::move(onTested), false,
                                                       std::move(onFailed));
            }
            break;
        }
    }

    if (onFailed) {
        try {
            onFailed(outcome.error);
        } catch (...) {
            reportUncaughtError(describeCurrentException());
        }
    }
    // Placed after the guarded callback, so a throwing onFailed doesn't suppress the record.
    reportFailure(m_telemetry, *node, outcome.error);
    co_return failed(outcome.error);
}

} // namespace vx
