#pragma once

#include "support/recording_http_server.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

namespace vx::test {

// A test certificate authority and a server certificate for 127.0.0.1 and localhost it
// signed, made in a temporary folder (test_pki.h).
class TestCertificates
{
public:
    TestCertificates();
    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }

    QSslCertificate caCertificate() const { return m_ca; }
    QString caPath() const;
    QSslCertificate serverCertificate() const { return m_serverCert; }
    QSslKey serverKey() const { return m_serverKey; }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_error;
    QSslCertificate m_ca;
    QSslCertificate m_serverCert;
    QSslKey m_serverKey;
};

// The recording HTTP server behind TLS, with a certificate from a test CA. Clients must
// trust caCertificate() to talk to it; certificate checks stay on.
class TlsTestServer : public RecordingHttpServer
{
    Q_OBJECT

public:
    explicit TlsTestServer(QObject *parent = nullptr);

    bool certificatesReady() const { return m_certificates.isValid(); }
    QString certificateError() const { return m_certificates.error(); }
    QSslCertificate caCertificate() const { return m_certificates.caCertificate(); }
    QString baseUrl() const override;
    // Handshakes that failed on the server side.
    int failedHandshakes() const { return m_failedHandshakes; }
    // Handshakes completed.
    int handshakes() const { return m_handshakes; }

protected:
    QTcpSocket *createSocket(qintptr descriptor) override;

private:
    TestCertificates m_certificates;
    int m_failedHandshakes = 0;
    int m_handshakes = 0;
};

} // namespace vx::test
