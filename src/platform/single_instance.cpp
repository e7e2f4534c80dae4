#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

namespace vx {

namespace {

constexpr int kConnectMs = 1000;
constexpr int kReplyMs = 5000;
// A message is one line; longer ones are not taken.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
const QByteArray kAck = QByteArrayLiteral("ok\n");

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent) : QObject(parent), m_name(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverNameFor(const QString &profileFolder)
{
    const QByteArray digest = QCryptographicHash::hash(profileFolder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("velmorix-") + QString::fromLatin1(digest.left(32));
}

SingleInstance::Role SingleInstance::claim(const QString &message)
{
    switch (handOver(message)) {
    case HandOver::Delivered:
        return Role::HandedOver;
    case HandOver::NoReply:
        // Someone listens: never take its socket away.
        return Role::Failed;
    case HandOver::NoServer:
        break;
    }
    if (listen())
        return Role::Primary;
    // Another launch may have started listening meanwhile.
    return handOver(message) == HandOver::Delivered ? Role::HandedOver : Role::Failed;
}

SingleInstance::HandOver SingleInstance::handOver(const QString &message)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kConnectMs))
        return HandOver::NoServer;
    QByteArray line = message.toUtf8();
    line.replace('\n', ' ');
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(kReplyMs))
        return HandOver::NoReply;
    QByteArray reply;
    while (!reply.endsWith('\n') && socket.waitForReadyRead(kReplyMs))
        reply += socket.readAll();
    return reply == kAck ? HandOver::Delivered : HandOver::NoReply;
}

bool SingleInstance::listen()
{
    auto *server = new QLocalServer(this);
    // Only this user may hand over links.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        // A socket left by a client that ended without closing it: nobody answered on it above.
        if (server->serverError() != QAbstractSocket::AddressInUseError || !QLocalServer::removeServer(m_name)
            || !server->listen(m_name)) {
            delete server;
            return false;
        }
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessageBytes)
                    socket->abort();
                return;
            }
            const QString message = QString::fromUtf8(socket->readLine(kMaxMessageBytes)).trimmed();
            socket->write(kAck);
            socket->disconnectFromServer();
            Q_EMIT messageReceived(message);
        });
    }
}

} // namespace vx
