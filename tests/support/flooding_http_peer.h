#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

namespace vx::test {

// An HTTP peer on a free loopback port, in a thread of its own so it is as fast as the
// connection: it answers each request with the head, then the body piece over and over (as
// chunks when the head says so) until the client closes or the peer ends.
class FloodingHttpPeer
{
public:
    FloodingHttpPeer(QByteArray head, QByteArray piece);
    ~FloodingHttpPeer();
    FloodingHttpPeer(const FloodingHttpPeer &) = delete;
    FloodingHttpPeer &operator=(const FloodingHttpPeer &) = delete;

    QString baseUrl() const;
    int requestCount() const { return m_requests; }
    qint64 bytesSent() const { return m_sent; }

private:
    void run();

    QByteArray m_head;
    QByteArray m_piece;
    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

} // namespace vx::test
