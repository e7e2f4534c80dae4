#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QTcpServer>

namespace vx::standin {

// The status face of one seed node, on loopback over TLS: answers the client's node probe
// ("GET /system/state?t=HOST") as a node does, echoing the host with the node's settings, then
// closes. Anything else gets a 404.
class StandinNodeServer : public QTcpServer
{
    Q_OBJECT

public:
    StandinNodeServer(const QJsonObject &node, const QSslConfiguration &tls, QObject *parent = nullptr);

    // The reply to one request (everything up to its blank line).
    QByteArray replyTo(const QByteArray &request) const;

protected:
    void incomingConnection(qintptr handle) override;

private:
    QJsonObject m_node;
    QSslConfiguration m_tls;
};

} // namespace vx::standin
