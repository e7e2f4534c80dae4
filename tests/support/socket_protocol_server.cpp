/*
 * Plays the server end of the socket protocol: bytes collect per socket until they unmask to a
 * JSON object, which is recorded and handed to the handler for an answer. Without a handler the
 * default "status": "ok" reply goes out. Every answer but a silent one ends by closing the
 * connection, at once or after its delay.
 */
#include "support/socket_protocol_server.h"

#include "api/signing.h"
#include "api/socket_transport.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace vx::test {

bool SocketMessage::signatureValid() const
{
    // data() returns a copy, so taking "sign" out leaves the record intact. QJsonObject keeps its
    // keys sorted, so the hashed text does not depend on their order on the wire.
    QJsonObject fields = data();
    const QString sign = fields.take(QStringLiteral("sign")).toString();
    if (sign.isEmpty())
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    hash.addData(vx::signingSalt());
    return sign == QString::fromLatin1(hash.result().toHex());
}

SocketAnswer SocketAnswer::json(const QJsonObject &reply)
{
    SocketAnswer answer;
    answer.reply = reply;
    return answer;
}

SocketAnswer SocketAnswer::rawBytes(const QByteArray &bytes)
{
    SocketAnswer answer;
    answer.mode = Mode::Raw;
    answer.raw = bytes;
    return answer;
}

SocketAnswer SocketAnswer::closeWithoutReply()
{
    SocketAnswer answer;
    answer.mode = Mode::CloseWithoutReply;
    return answer;
}

SocketAnswer SocketAnswer::silent()
{
    SocketAnswer answer;
    answer.mode = Mode::Silent;
    return answer;
}

SocketProtocolServer::SocketProtocolServer(QObject *parent)
    : QTcpServer(parent)
{
}

// Port 0 lets the system pick a free port, so hostUrl() is usable only once this has succeeded.
bool SocketProtocolServer::start() { return listen(QHostAddress::LocalHost, 0); }

QString SocketProtocolServer::hostUrl() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(serverPort()); }

void SocketProtocolServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ++m_connections;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    // Dropping the buffer also keeps a later socket allocated at the same address from inheriting
    // leftover bytes.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        socket->deleteLater();
    });
}

void SocketProtocolServer::onReadable(QTcpSocket *socket)
{
    // The buffer holds the bytes still masked: the key changes with the total count, so earlier
    // chunks must be unmasked again with each new one.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Masking is its own inverse: the same XOR with the byte count unmasks.
    const QByteArray plain = vx::maskRequestBytes(buffer);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return; // wait for more bytes

    SocketMessage message{plain, buffer, doc.object()};
    buffer.clear();
    m_messages.append(message);
    const SocketAnswer answer = m_handler ? m_handler(message) : SocketAnswer{};
    if (answer.mode == SocketAnswer::Mode::Silent)
        return;
    // Captures the answer by value because a delayed send runs after this function has returned.
    const auto send = [socket, answer] {
        if (answer.mode == SocketAnswer::Mode::Raw)
            socket->write(answer.raw);
        else if (answer.mode == SocketAnswer::Mode::Reply)
            socket->write(vx::maskReplyBytes(QJsonDocument(answer.reply).toJson(QJsonDocument::Compact)));
        // Bytes still waiting to be written go out before the socket closes; for CloseWithoutReply
        // there are none.
        socket->disconnectFromHost();
    };
    if (answer.delay.count() > 0)
        m_delayed.callLater(answer.delay, socket, send);
    else
        send();
}

} // namespace vx::test
