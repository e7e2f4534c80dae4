/*
 * Serves the backend over plain TCP with masked JSON records, one request per connection.
 * onConnection gathers bytes until they unmask to a JSON object, passes its "path" and "data" to
 * the backend, then writes the encoded reply and closes. Both codings take their key from the
 * length of the whole message, so neither can work on a part of it.
 */
#include "standin_socket_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>

#include "standin_backend.h"

namespace vx::standin {

StandinSocketServer::StandinSocketServer(StandinBackend &backend, QObject *parent)
    : QTcpServer(parent)
    , m_backend(backend)
{
    connect(this, &QTcpServer::newConnection, this, &StandinSocketServer::onConnection);
}

QByteArray StandinSocketServer::maskBytes(const QByteArray &bytes)
{
    // 300 bytes give the key 44, and 256 bytes give 0, which leaves them unchanged. Applying the
    // mask twice restores the input, since the length stays the same.
    const char key = static_cast<char>(bytes.size() % 256);
    QByteArray out = bytes;
    for (char &c : out)
        c = static_cast<char>(c ^ key);
    return out;
}

QByteArray StandinSocketServer::encodeReply(const QByteArray &plain)
{
    const char key = static_cast<char>(plain.size() % 256);
    QByteArray out = plain;
    // Chains on the plain byte before, not the encoded one, so a decoder works from left to right.
    // For "{}" the key is 2: "{" stays 0x7B and "}" becomes 0x7D ^ 0x02 ^ 0x7B = 0x04.
    for (qsizetype i = 1; i < plain.size(); ++i)
        out[i] = static_cast<char>(plain[i] ^ key ^ plain[i - 1]);
    return out;
}

void StandinSocketServer::onConnection()
{
    while (QTcpSocket *socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // No framing: the request is complete once the whole buffer unmasks to a JSON record.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            QJsonParseError error;
            // Each read unmasks the buffer from the start, because the key changes with every byte
            // added. A failed parse just means waiting for more.
            const QJsonDocument document = QJsonDocument::fromJson(unmaskRequest(*buffer), &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                return;
            const QJsonObject record = document.object();
            StandinRequest request;
            request.transport = QStringLiteral("socket");
            request.method = QStringLiteral("SOCKET");
            request.path = record.value(QLatin1String("path")).toString();
            request.body = record.value(QLatin1String("data")).toObject();
            request.params = request.body;
            const StandinAnswer answer = m_backend.handle(request);
            QJsonObject reply;
            // The socket reply has no status code, so an error keeps only its "reason". An object
            // payload is sent as it is, and other values are wrapped under "content".
            if (answer.status >= 400) {
                reply = QJsonObject{{QStringLiteral("status"), QStringLiteral("fail")},
                                    {QStringLiteral("reason"), answer.payload.toObject().value(QLatin1String("reason"))}};
            } else if (answer.payload.isObject()) {
                reply = answer.payload.toObject();
            } else {
                reply = QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                    {QStringLiteral("content"), answer.payload}};
            }
            socket->write(encodeReply(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
            socket->disconnectFromHost();
        });
    }
}

} // namespace vx::standin
