/*
 * Sends the prepared answer once on each connection, whatever was asked. Incoming data is gathered
 * per socket until the request head is complete; then the head goes out and the mode decides about
 * the body. Head and body are read at the time of writing, so answer() has to come before the
 * request.
 */
#include "support/streaming_http_server.h"

#include <QHostAddress>

namespace vx::test {

StreamingHttpServer::StreamingHttpServer(QObject *parent)
    : QTcpServer(parent)
{
}

void StreamingHttpServer::answer(QByteArray head, Body mode, QByteArray body, std::chrono::milliseconds interval)
{
    m_head = std::move(head);
    m_mode = mode;
    m_body = std::move(body);
    m_interval = interval;
}

bool StreamingHttpServer::start()
{
    // Without a port given the system picks a free one, so baseUrl() is of use only after this
    // succeeded.
    return listen(QHostAddress::LocalHost);
}

QString StreamingHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

QByteArray StreamingHttpServer::headFor(qint64 length, const QByteArray &contentType)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n";
    head += length < 0 ? QByteArray("Transfer-Encoding: chunked\r\n")
                       : "Content-Length: " + QByteArray::number(length) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

void StreamingHttpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
}

void StreamingHttpServer::onReadable(QTcpSocket *socket)
{
    // Answer once the request head is complete; a body of a POST is read and dropped.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    // A head may arrive in pieces, with the blank line split between two reads, so the whole
    // buffer is kept and searched.
    socket->setProperty("buffer", buffer);
    if (socket->property("answered").toBool() || !buffer.contains("\r\n\r\n"))
        return;
    socket->setProperty("answered", true);
    ++m_requests;
    socket->write(m_head);
    switch (m_mode) {
    case Body::Whole:
        socket->write(m_body);
        m_sent += m_body.size();
        // Closes only after the pending bytes are written.
        socket->disconnectFromHost();
        return;
    case Body::Silent:
        return;
    case Body::Trickle: {
        // A child of the socket, so the feeding ends when the socket is deleted after a
        // disconnect.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, this, [this, socket] { feed(socket); });
        timer->start(m_interval);
        return;
    }
    }
}

void StreamingHttpServer::feed(QTcpSocket *socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    const bool chunked = m_head.contains("chunked");
    const QByteArray piece = m_body.left(1);
    // In chunked form the byte "a" goes out as "1\r\na\r\n", yet counts as one byte sent. The body
    // must not be empty: a chunk of size zero would end the answer.
    const QByteArray framed = chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece;
    socket->write(framed);
    m_sent += piece.size();
}

} // namespace vx::test
