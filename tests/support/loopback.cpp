/*
 * Finds an unused port by letting the system assign one to a short-lived listener.
 */
#include "support/loopback.h"

#include <QTcpServer>

namespace vx::test {

quint16 closedLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace vx::test
