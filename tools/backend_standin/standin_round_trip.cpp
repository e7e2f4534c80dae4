/*
 * Forwards TCP connections to a loopback port and holds back what passes, so that a local service
 * seems to be a network round trip away. Each accepted descriptor gets a ProxiedConnection, which
 * owns a socket for either side and one DelayedLine per direction. Bytes read from one socket are
 * stamped with a due time and queued on the line towards the other; a close travels the same
 * queue, so it arrives after the data before it.
 */
#include "standin_round_trip.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <optional>

namespace vx::standin {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes on their way to one socket, each chunk with the time it arrives; an empty chunk closes.
class DelayedLine : public QObject
{
public:
    DelayedLine(QTcpSocket *to, QObject *parent)
        : QObject(parent), m_to(to)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &DelayedLine::deliver);
    }

    void send(QByteArray bytes, Clock::time_point due)
    {
        // Later chunks never overtake earlier ones.
        if (!m_chunks.empty())
            due = std::max(due, m_chunks.back().first);
        m_chunks.emplace_back(due, std::move(bytes));
        // A running timer already waits for the front chunk, and a new chunk is never due before
        // that one.
        if (!m_timer.isActive())
            arm();
    }

private:
    void arm()
    {
        // Rounded up so the timer does not aim short of the due time: 2.3 ms left waits 3 ms. An
        // overdue chunk gives a negative rest, which is raised to 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_chunks.front().first - Clock::now());
        m_timer.start(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(0)));
    }

    void deliver()
    {
        while (!m_chunks.empty() && m_chunks.front().first <= Clock::now()) {
            QByteArray bytes = std::move(m_chunks.front().second);
            m_chunks.pop_front();
            // With the socket gone, the chunks that are due are dropped.
            if (!m_to)
                continue;
            if (bytes.isEmpty())
                m_to->disconnectFromHost();
            else
                m_to->write(bytes);
        }
        if (!m_chunks.empty())
            arm();
    }

    QPointer<QTcpSocket> m_to;
    std::deque<std::pair<Clock::time_point, QByteArray>> m_chunks;
    QTimer m_timer;
};

// One connection through the proxy; it ends when both of its sockets have closed.
class ProxiedConnection : public QObject
{
public:
    // With a round trip of 100 ms, a connection made at 0 has m_half 50 ms and m_open 100 ms.
    // Client bytes read at 10 ms are due at 150 ms, those read at 200 ms at 250 ms. The halving is
    // in whole milliseconds, so 75 ms gives 37 each way.
    ProxiedConnection(qintptr descriptor, quint16 targetPort, std::chrono::milliseconds roundTrip, QObject *parent)
        : QObject(parent), m_half(roundTrip / 2), m_open(Clock::now() + roundTrip)
    {
        m_client = new QTcpSocket(this);
        m_server = new QTcpSocket(this);
        m_toServer = new DelayedLine(m_server, this);
        m_toClient = new DelayedLine(m_client, this);
        m_client->setSocketDescriptor(descriptor);
        // Written while it connects, a socket keeps the bytes until it is connected.
        m_server->connectToHost(QHostAddress::LocalHost, targetPort);
        connect(m_client, &QTcpSocket::readyRead, this, [this] {
            m_toServer->send(m_client->readAll(), std::max(Clock::now(), m_open) + m_half);
        });
        connect(m_server, &QTcpSocket::readyRead, this, [this] {
            m_toClient->send(m_server->readAll(), Clock::now() + m_half);
        });
        connect(m_client, &QTcpSocket::disconnected, this, [this] {
            m_toServer->send({}, std::max(Clock::now(), m_open) + m_half);
            closed();
        });
        connect(m_server, &QTcpSocket::disconnected, this, [this] {
            m_toClient->send({}, Clock::now() + m_half);
            closed();
        });
        // A refused connection was never established, so the server socket emits no disconnected.
        // Aborting the client makes that side emit it, which leads to closed().
        connect(m_server, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::ConnectionRefusedError)
                m_client->abort();
        });
    }

private:
    void closed()
    {
        // Runs inside a signal of one of the sockets, so the deletion is deferred; it takes the
        // sockets and lines along as children.
        if (m_client->state() == QAbstractSocket::UnconnectedState
            && m_server->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    Clock::duration m_half;
    Clock::time_point m_open;
    QTcpSocket *m_client = nullptr;
    QTcpSocket *m_server = nullptr;
    DelayedLine *m_toServer = nullptr;
    DelayedLine *m_toClient = nullptr;
};

} // namespace

RoundTripProxy::RoundTripProxy(quint16 targetPort, std::chrono::milliseconds roundTrip, QObject *parent)
    : QTcpServer(parent), m_targetPort(targetPort), m_roundTrip(roundTrip)
{
}

void RoundTripProxy::incomingConnection(qintptr descriptor)
{
    // The descriptor bypasses the pending queue of QTcpServer; the connection belongs to the proxy
    // until it deletes itself.
    new ProxiedConnection(descriptor, m_targetPort, m_roundTrip, this);
}

} // namespace vx::standin
