#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <functional>

#include "support/stepped_timers.h"

namespace vx::test {

// One socket message as the peer decoded it.
struct SocketMessage
{
    QByteArray plain;    // the unmasked record text, keys in wire order
    QByteArray masked;   // the bytes as received
    QJsonObject record;  // "path", "domain", "data", "timestamp"

    QString path() const { return record.value(QStringLiteral("path")).toString(); }
    QString domain() const { return record.value(QStringLiteral("domain")).toString(); }
    QJsonObject data() const { return record.value(QStringLiteral("data")).toObject(); }
    // Whether data's "sign" matches the map-form signature of the rest of data.
    bool signatureValid() const;
};

// How the peer reacts to a message.
struct SocketAnswer
{
    enum class Mode { Reply, Raw, CloseWithoutReply, Silent };
    Mode mode = Mode::Reply;
    QJsonObject reply{{QStringLiteral("status"), QStringLiteral("ok")}};
    QByteArray raw;   // Raw: written as is (already masked)
    // Answer only this long after the message came (a slow host).
    std::chrono::milliseconds delay{0};

    static SocketAnswer json(const QJsonObject &reply);
    static SocketAnswer rawBytes(const QByteArray &bytes);
    static SocketAnswer closeWithoutReply();
    static SocketAnswer silent();
};

// A loopback TCP server speaking the socket message protocol: a request is the XOR-masked
// JSON record with no framing, so after every chunk it unmasks the whole buffer and tries
// to parse it; the reply is the chained-XOR masked JSON, then the connection closes.
class SocketProtocolServer : public QTcpServer
{
    Q_OBJECT

public:
    using Handler = std::function<SocketAnswer(const SocketMessage &)>;

    explicit SocketProtocolServer(QObject *parent = nullptr);

    bool start();
    quint16 port() const { return serverPort(); }
    // "tcp://127.0.0.1:PORT".
    QString hostUrl() const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const QList<SocketMessage> &messages() const { return m_messages; }
    SocketMessage lastMessage() const { return m_messages.isEmpty() ? SocketMessage{} : m_messages.last(); }
    int connectionCount() const { return m_connections; }
    // The delays of the answers run on these timers (none: the event loop's).
    void setTimers(TimerSource *timers) { m_delayed.setTimers(timers); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadable(QTcpSocket *socket);

    Handler m_handler;
    QList<SocketMessage> m_messages;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_connections = 0;
    DelayedCalls m_delayed;
};

} // namespace vx::test
