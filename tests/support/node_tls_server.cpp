#include "support/node_tls_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

namespace vx::test {

namespace {

QString runOpenssl(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
    return {};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

QString makeCa(const QString &dir, const QString &name)
{
    return runOpenssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                               + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                             QStringLiteral("-out"), name + QStringLiteral(".crt"),
                                             QStringLiteral("-days"), QStringLiteral("2"),
                                             QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                                             QStringLiteral("-addext"),
                                             QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                             QStringLiteral("-addext"),
                                             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

QString makeLeaf(const QString &dir, const QString &name, const QString &host, const QString &ca)
{
    QFile ext(dir + QStringLiteral("/") + name + QStringLiteral(".ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(ext.fileName());
    ext.write(QStringLiteral("subjectAltName=DNS:%1\nbasicConstraints=CA:FALSE\n"
                             "extendedKeyUsage=serverAuth\n")
                  .arg(host)
                  .toUtf8());
    ext.close();
    QString error = runOpenssl(dir, QStringList{QStringLiteral("req")} + ecKey
                                        + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                                      QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                                      QStringLiteral("-subj"), QStringLiteral("/CN=") + host});
    if (!error.isEmpty())
        return error;
    return runOpenssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                            name + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".crt"),
                            QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
                            QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                            name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-extfile"), name + QStringLiteral(".ext")});
}

TestPki makePki()
{
    TestPki pki;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        pki.error = QStringLiteral("no temporary folder");
        return pki;
    }
    const QString d = dir.path();
    for (const QString &error : {makeCa(d, QStringLiteral("ca")), makeCa(d, QStringLiteral("rogue")),
                                 makeLeaf(d, QStringLiteral("node"), QStringLiteral("node1.test"), QStringLiteral("ca")),
                                 makeLeaf(d, QStringLiteral("other"), QStringLiteral("other.test"), QStringLiteral("ca")),
                                 makeLeaf(d, QStringLiteral("untrusted"), QStringLiteral("node1.test"),
                                          QStringLiteral("rogue"))}) {
        if (!error.isEmpty()) {
            pki.error = error;
            return pki;
        }
    }
    auto cert = [&](const QString &name) {
        return QSslCertificate(readAll(d + QStringLiteral("/") + name + QStringLiteral(".crt")), QSsl::Pem);
    };
    auto key = [&](const QString &name) {
        return QSslKey(readAll(d + QStringLiteral("/") + name + QStringLiteral(".key")), QSsl::Ec, QSsl::Pem);
    };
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
    const Behaviour behaviour = m_behaviour;
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer, behaviour] {
        *buffer += socket->readAll();
        if (!buffer->contains("\r\n\r\n"))
            return;
        m_requests << *buffer;
        buffer->clear();
        if (behaviour == Behaviour::Silent)
            return;
        socket->write(m_reply);
        socket->disconnectFromHost();
    });
    socket->startServerEncryption();
}

} // namespace vx::test
