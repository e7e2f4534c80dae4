#pragma once

#include <QByteArrayList>
#include <QTcpServer>

namespace vx::test {

// An HTTP CONNECT proxy on a free loopback port: the local proxy a tunnel in split mode
// serves. It opens only loopback targets and records each CONNECT target ("host:port").
class ConnectProxy : public QTcpServer
{
    Q_OBJECT

public:
    explicit ConnectProxy(QObject *parent = nullptr);
    bool start();
    QString address() const;
    const QByteArrayList &targets() const { return m_targets; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QByteArrayList m_targets;
};

} // namespace vx::test
