/*
 * Listens on a loopback port and turns CONNECT requests into byte pipes. An accepted connection
 * gets a client socket whose bytes are buffered until the request head is complete; then the
 * target is recorded and checked, and an upstream socket is opened for it. From there the "piped"
 * property marks the client as handed on, and two readyRead handlers copy bytes in either
 * direction.
 */
#include "support/connect_proxy.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace vx::test {

ConnectProxy::ConnectProxy(QObject *parent)
    : QTcpServer(parent)
{
}

bool ConnectProxy::start()
{
    // Port 0 lets the system pick a free port, so address() has a usable port only after this has
    // returned true.
    return listen(QHostAddress::LocalHost, 0);
}

QString ConnectProxy::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(serverPort());
}

void ConnectProxy::incomingConnection(qintptr descriptor)
{
    auto *client = new QTcpSocket(this);
    client->setSocketDescriptor(descriptor);
    auto *buffer = new QByteArray;
    connect(client, &QObject::destroyed, client, [buffer] { delete buffer; });
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
        // Once piped, the handler set up on connection does the reading; reading here too would
        // take bytes away from the tunnel.
        if (client->property("piped").toBool())
            return;
        buffer->append(client->readAll());
        // The head may arrive in several reads, so nothing is answered before its blank line is
        // in.
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArrayList words = buffer->left(buffer->indexOf("\r\n")).split(' ');
        // Whatever follows the blank line already belongs to the tunnel and is kept for the
        // upstream.
        const QByteArray rest = buffer->mid(end + 4);
        if (words.size() < 2 || words.at(0) != "CONNECT") {
            client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        const QByteArray target = words.at(1);
        // Recorded before the host check, so refused targets appear in targets() too.
        m_targets.append(target);
        const qsizetype colon = target.lastIndexOf(':');
        const QString host = QString::fromLatin1(target.left(colon));
        if (colon < 0 || (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))) {
            client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        client->setProperty("piped", true);
        auto *upstream = new QTcpSocket(client);
        connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            if (!rest.isEmpty())
                upstream->write(rest);
            connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
            // Bytes that came in while the upstream was connecting raised readyRead before the
            // handler above existed, so they are fetched here, after rest to keep their order.
            if (client->bytesAvailable() > 0)
                upstream->write(client->readAll());
        });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(upstream, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError) {
            client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            client->disconnectFromHost();
        });
        connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
        // For "localhost:8080" colon is 9, so the port is read from "8080".
        upstream->connectToHost(QHostAddress::LocalHost, target.mid(colon + 1).toUShort());
    });
}

} // namespace vx::test
