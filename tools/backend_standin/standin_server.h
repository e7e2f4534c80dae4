#pragma once

#include <QAbstractHttpServer>

namespace vx::standin {

class StandinBackend;

// The HTTP face of the stand-in: every request goes to the backend's endpoint table.
class StandinServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    explicit StandinServer(StandinBackend &backend, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    StandinBackend &m_backend;
};

} // namespace vx::standin
