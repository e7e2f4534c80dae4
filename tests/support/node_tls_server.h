#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

namespace vx::test {

// Certificates made once per test process with the openssl command line: a
// test CA, leaves it signed for "node1.test" and "other.test", and a leaf for
// "node1.test" signed by a second CA that nobody trusts.
struct TestPki
{
    QSslCertificate ca;
    QSslCertificate nodeCert; // node1.test, signed by ca
    QSslKey nodeKey;
    QSslCertificate otherNameCert; // other.test, signed by ca
    QSslKey otherNameKey;
    QSslCertificate untrustedCert; // node1.test, signed by an unknown CA
    QSslKey untrustedKey;
    QString error; // why the certificates could not be made, empty when they were

    bool isValid() const { return error.isEmpty(); }
};

const TestPki &testPki();

// A loopback TLS server speaking the node status protocol: it reads one
// request up to its blank line, then writes the scripted reply and closes.
class NodeTlsServer : public QTcpServer
{
    Q_OBJECT

public:
    enum class Behaviour {
        Reply, // send the reply, then close
        Silent, // finish the handshake, never answer
    };

    NodeTlsServer(const QSslCertificate &certificate, const QSslKey &key, QObject *parent = nullptr);

    bool listenLoopback();
    QString address() const { return QStringLiteral("127.0.0.1"); }
    QString portText() const { return QString::number(serverPort()); }

    void setBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }
    void setReply(const QByteArray &reply) { m_reply = reply; }
    // Replies "HTTP/1.1 200 OK" with the body given, closing afterwards.
    void setJsonReply(const QByteArray &body);

    int connectionCount() const { return m_connections; }
    QList<QByteArray> requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    void serve(QSslSocket *socket);

    QSslCertificate m_certificate;
    QSslKey m_key;
    Behaviour m_behaviour = Behaviour::Reply;
    QByteArray m_reply;
    int m_connections = 0;
    QList<QByteArray> m_requests;
};

} // namespace vx::test
