/*
 * Runs a blocking HTTP server on its own thread and serves one connection at a time: read the
 * request, write the head, then repeat the piece. The constructor and the thread meet through the
 * atomics: the port going non-zero means ready, and m_stop ends the loops on both sides.
 */
#include "support/flooding_http_peer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>

namespace vx::test {

FloodingHttpPeer::FloodingHttpPeer(QByteArray head, QByteArray piece)
    : m_head(std::move(head))
    , m_piece(std::move(piece))
    , m_thread([this] { run(); })
{
    // A failed listen sets m_stop, which ends this wait although no port ever comes.
    while (m_port == 0 && !m_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FloodingHttpPeer::~FloodingHttpPeer()
{
    m_stop = true;
    m_thread.join();
}

QString FloodingHttpPeer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port.load());
}

// Blocking socket calls only: the thread has no event loop.
void FloodingHttpPeer::run()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) {
        m_stop = true;
        return;
    }
    m_port = server.serverPort();
    const bool chunked = m_head.contains("chunked");
    // A chunk is its size in hex, the data and a line end: a 1000-byte piece is preceded by "3e8".
    const QByteArray framed = chunked ? QByteArray::number(m_piece.size(), 16) + "\r\n" + m_piece + "\r\n" : m_piece;
    while (!m_stop) {
        if (!server.waitForNewConnection(50))
            continue;
        QTcpSocket *socket = server.nextPendingConnection();
        QByteArray request;
        // At most 100 waits of 50 ms, about five seconds, for a client that stalls.
        for (int waits = 0; !m_stop && !request.contains("\r\n\r\n") && waits < 100; ++waits) {
            socket->waitForReadyRead(50);
            request += socket->readAll();
        }
        // The whole request, its body too, before answering.
        const qsizetype headEnd = request.indexOf("\r\n\r\n") + 4;
        const QByteArray lower = request.left(headEnd).toLower();
        const qsizetype at = lower.indexOf("content-length:");
        // 15 is the length of "content-length:"; without that header no body is awaited.
        const qsizetype length = at < 0 ? 0 : lower.mid(at + 15, lower.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        for (int waits = 0; !m_stop && request.size() < headEnd + length && waits < 100; ++waits) {
            socket->waitForReadyRead(50);
            request += socket->readAll();
        }
        ++m_requests;
        socket->write(m_head);
        while (!m_stop && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(framed);
            if (!socket->waitForBytesWritten(1000))
                break;
            // Counts the piece alone, without the chunk framing.
            m_sent += m_piece.size();
        }
        socket->abort();
        delete socket;
    }
}

} // namespace vx::test
