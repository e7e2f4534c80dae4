#include "support/tls_test_server.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>

namespace vx::test {

TestCertificates::TestCertificates()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    QFile ext(m_dir.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write server.ext");
        return;
    }
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    ext.close();

    const bool made =
        run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Loopback Test CA",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
        && run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"})
        && run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
    if (!made)
        return;

    const QList<QSslCertificate> cas = QSslCertificate::fromPath(caPath());
    const QList<QSslCertificate> servers = QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("server.pem")));
    QFile keyFile(m_dir.filePath(QStringLiteral("server.key")));
    if (cas.isEmpty() || servers.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read the generated certificates");
        return;
    }
    m_ca = cas.first();
    m_serverCert = servers.first();
    m_serverKey = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    m_valid = !m_serverKey.isNull();
    if (!m_valid)
        m_error = QStringLiteral("cannot read the server key");
}

QString TestCertificates::caPath() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

bool TestCertificates::run(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    openssl.start(QStringLiteral("openssl"), arguments);
    // Test set-up only: the certificates must exist before the server starts.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.first(), QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    return true;
}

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
    socket->setLocalCertificate(m_certificates.serverCertificate());
    socket->setPrivateKey(m_certificates.serverKey());
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::encrypted, this, [this, socket] { serve(socket); });
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::SslHandshakeFailedError || !socket->isEncrypted())
            ++m_failedHandshakes;
        socket->deleteLater();
    });
    socket->startServerEncryption();
    return nullptr; // served once encrypted
}

} // namespace vx::test
