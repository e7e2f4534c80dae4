/*
 * Runs a TLS server on loopback with certificates generated on the spot, so a client's certificate
 * checks and requests can be tried locally. testPki() makes the certificates once; a server is
 * given a certificate and key, and each accepted connection goes through incomingConnection() to
 * serve(), which records the request and sends the prepared reply.
 */
#include "support/node_tls_server.h"

#include "support/test_pki.h"

#include <QSslConfiguration>
#include <QTemporaryDir>

namespace vx::test {

namespace {

TestPki makePki()
{
    TestPki pki;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        pki.error = QStringLiteral("no temporary folder");
        return pki;
    }
    const QString d = dir.path();
    // The braced list runs in order and completely before the loop looks at it, so both
    // authorities exist before the leaves they sign, and the first error is the one reported.
    // "other" fails a check for node1.test by name, "untrusted" by its issuer.
    for (const QString &error : {makeTestCa(d, QStringLiteral("ca")), makeTestCa(d, QStringLiteral("rogue")),
                                 makeTestLeaf(d, QStringLiteral("node"), QStringLiteral("DNS:node1.test"), QStringLiteral("ca")),
                                 makeTestLeaf(d, QStringLiteral("other"), QStringLiteral("DNS:other.test"), QStringLiteral("ca")),
                                 makeTestLeaf(d, QStringLiteral("untrusted"), QStringLiteral("DNS:node1.test"),
                                          QStringLiteral("rogue"))}) {
        if (!error.isEmpty()) {
            pki.error = error;
            return pki;
        }
    }
    // Everything is read into memory here, because the folder is deleted when this function
    // returns.
    auto cert = [&](const QString &name) { return readTestCertificate(d, name); };
    auto key = [&](const QString &name) { return readTestKey(d, name); };
    pki.ca = cert(QStringLiteral("ca"));
    pki.nodeCert = cert(QStringLiteral("node"));
    pki.nodeKey = key(QStringLiteral("node"));
    pki.otherNameCert = cert(QStringLiteral("other"));
    pki.otherNameKey = key(QStringLiteral("other"));
    pki.untrustedCert = cert(QStringLiteral("untrusted"));
    pki.untrustedKey = key(QStringLiteral("untrusted"));
    if (pki.ca.isNull() || pki.nodeCert.isNull() || pki.nodeKey.isNull() || pki.otherNameKey.isNull()
        || pki.untrustedKey.isNull())
        pki.error = QStringLiteral("could not load the generated certificates");
    return pki;
}

} // namespace

const TestPki &testPki()
{
    // Built on first use and shared by later callers, including a failure, which is not retried.
    static const TestPki pki = makePki();
    return pki;
}

NodeTlsServer::NodeTlsServer(const QSslCertificate &certificate, const QSslKey &key, QObject *parent)
    : QTcpServer(parent)
    , m_certificate(certificate)
    , m_key(key)
{
}

bool NodeTlsServer::listenLoopback()
{
    return listen(QHostAddress::LocalHost, 0);
}

void NodeTlsServer::setJsonReply(const QByteArray &body)
{
    // The reply has no length header, so the client knows the body has ended when serve() closes
    // the connection.
    m_reply = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")
              + body;
}

void NodeTlsServer::incomingConnection(qintptr handle)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    ++m_connections;
    QSslConfiguration config = socket->sslConfiguration();
    config.setLocalCertificate(m_certificate);
    config.setPrivateKey(m_key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // the client shows no certificate
    socket->setSslConfiguration(config);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
    serve(socket);
}

void NodeTlsServer::serve(QSslSocket *socket)
{
    // Copied for this connection, so a later change affects new connections, whereas m_reply is
    // read when the request arrives.
    const Behaviour behaviour = m_behaviour;
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer, behaviour] {
        *buffer += socket->readAll();
        // Headers may arrive in several reads, so they are gathered until the blank line. A body
        // is not waited for.
        if (!buffer->contains("\r\n\r\n"))
            return;
        m_requests << *buffer;
        buffer->clear();
        if (behaviour == Behaviour::Silent)
            return;
        socket->write(m_reply);
        // Pending data is still written before the socket closes.
        socket->disconnectFromHost();
    });
    socket->startServerEncryption();
}

} // namespace vx::test
