#pragma once

#include <QByteArray>
#include <QTcpServer>

namespace vx::standin {

class StandinBackend;

// The socket message face: one TCP connection per request, the JSON record masked
// with the low byte of its byte count, the answer chained-XOR encoded, then closed.
class StandinSocketServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit StandinSocketServer(StandinBackend &backend, QObject *parent = nullptr);

    // Every byte XORed with the low byte of the byte count (the request rule).
    static QByteArray maskBytes(const QByteArray &bytes);
    static QByteArray unmaskRequest(const QByteArray &bytes) { return maskBytes(bytes); }
    // The answer rule: c[0] = p[0], c[i] = p[i] ^ K ^ p[i-1], K the low byte of the byte count.
    static QByteArray encodeReply(const QByteArray &plain);

private:
    void onConnection();

    StandinBackend &m_backend;
};

} // namespace vx::standin
