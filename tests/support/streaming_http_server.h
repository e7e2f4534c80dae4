#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace vx::test {

// HTTP/1.1 server on a free loopback port that answers every request with a head and then a
// body the way a broken or hostile peer sends one: whole, a byte at a time without end, or not
// at all. Counts the body bytes it wrote. (A flood without end: flooding_http_peer.h.)
class StreamingHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    enum class Body {
        Whole,    // the given body, then close
        Trickle,  // one byte of the given body per interval, never ending
        Silent,   // nothing after the head
    };

    explicit StreamingHttpServer(QObject *parent = nullptr);

    // head: status line and headers up to the blank line included.
    void answer(QByteArray head, Body mode, QByteArray body = {},
                std::chrono::milliseconds interval = std::chrono::milliseconds(50));

    bool start();
    QString baseUrl() const;
    int requestCount() const { return m_requests; }
    qint64 bytesSent() const { return m_sent; }

    // A head announcing length bytes (a chunked one when length is negative).
    static QByteArray headFor(qint64 length, const QByteArray &contentType = "application/json");

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadable(QTcpSocket *socket);
    void feed(QTcpSocket *socket);

    QByteArray m_head;
    Body m_mode = Body::Whole;
    QByteArray m_body;
    std::chrono::milliseconds m_interval{50};
    int m_requests = 0;
    qint64 m_sent = 0;
};

} // namespace vx::test
