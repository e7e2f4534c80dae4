/*
 * Generates a CA and a server certificate, then puts each accepted connection through a TLS
 * handshake before any HTTP is served on it. createSocket() therefore returns null even on
 * success, and the encrypted signal passes the socket to serve() later.
 */
#include "support/tls_test_server.h"

#include "support/test_pki.h"

#include <QSslSocket>

namespace vx::test {

TestCertificates::TestCertificates()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString dir = m_dir.path();
    m_error = makeTestCa(dir, QStringLiteral("ca"));
    if (m_error.isEmpty())
        m_error = makeTestLeaf(dir, QStringLiteral("server"), QStringLiteral("IP:127.0.0.1,DNS:localhost"),
                               QStringLiteral("ca"));
    if (!m_error.isEmpty())
        return;
    m_ca = readTestCertificate(dir, QStringLiteral("ca"));
    m_serverCert = readTestCertificate(dir, QStringLiteral("server"));
    m_serverKey = readTestKey(dir, QStringLiteral("server"));
    // Qt turns unreadable PEM data into a null object without an error, so all three are checked.
    m_valid = !m_ca.isNull() && !m_serverCert.isNull() && !m_serverKey.isNull();
    if (!m_valid)
        m_error = QStringLiteral("cannot read the generated certificates");
}

QString TestCertificates::caPath() const { return m_dir.filePath(QStringLiteral("ca.crt")); }

TlsTestServer::TlsTestServer(QObject *parent)
    : RecordingHttpServer(parent)
{
}

QString TlsTestServer::baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

QTcpSocket *TlsTestServer::createSocket(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return nullptr;
    }
    // Certificate and key must be set before startServerEncryption() begins the handshake.
    socket->setLocalCertificate(m_certificates.serverCertificate());
    socket->setPrivateKey(m_certificates.serverKey());
    // This concerns the client's certificate only; clients still verify the server's.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        ++m_handshakes;
        serve(socket);
    });
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // An error before encryption counts whatever its code. Once encrypted, an ordinary one
        // such as the peer closing does not.
        if (error == QAbstractSocket::SslHandshakeFailedError || !socket->isEncrypted())
            ++m_failedHandshakes;
        // Deleted later because the socket is still emitting this signal.
        socket->deleteLater();
    });
    socket->startServerEncryption();
    return nullptr; // served once encrypted
}

} // namespace vx::test
