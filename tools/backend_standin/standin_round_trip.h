#pragma once

#include <QTcpServer>

#include <chrono>

namespace vx::standin {

// A loopback port that forwards to another with a network round trip added: what either side
// sends reaches the other half a round trip later, and a new connection carries nothing for a
// whole round trip first, the time its set-up would take.
class RoundTripProxy : public QTcpServer
{
    Q_OBJECT

public:
    RoundTripProxy(quint16 targetPort, std::chrono::milliseconds roundTrip, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    quint16 m_targetPort;
    std::chrono::milliseconds m_roundTrip;
};

} // namespace vx::standin
