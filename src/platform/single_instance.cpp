#include "platform/single_instance.h"

#include "core/build_settings.h"
#include "platform/local_socket_channel.h"
#include "platform/private_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>


namespace vx {

namespace {

constexpr int kConnectMs = 1000;
constexpr int kReplyMs = 5000;
// A message is one line; longer ones are not taken.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
const QByteArray kAck = QByteArrayLiteral("ok\n");
// The folder under the profile when the session has no runtime folder.
constexpr const char *kProfileSocketFolder = "run";
// A socket's path fits in sockaddr_un::sun_path with its terminating zero.
constexpr qsizetype kMaxSocketPathBytes = 107;

bool fitsSocketPath(const QString &path)
{
    return QFile::encodeName(path).size() <= kMaxSocketPathBytes;
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent) : QObject(parent), m_name(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverNameFor(const QString &profileFolder)
{
    const QByteArray digest = QCryptographicHash::hash(profileFolder.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString name = QStringLiteral("velmorix-") + QString::fromLatin1(digest.left(32)) + QStringLiteral(".sock");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(name);
    const QString inProfile =
        QDir(QDir(profileFolder).filePath(QString::fromLatin1(kProfileSocketFolder))).filePath(name);
    if (fitsSocketPath(inProfile))
        return inProfile;
    // A deep profile folder gives a path no socket can have: a private folder of this user in
    // the temporary folder instead.
    return QDir(userTempFolder(QStringLiteral("velmorix"))).filePath(name);
}

SingleInstance::Role SingleInstance::claim(const QString &message)
{
    // A folder another user made first (in the temporary folder, say) is neither listened in nor
    // trusted to hold this user's socket.
    const QString folder = QFileInfo(m_name).absolutePath();
    QString why;
    if (!ensurePrivateFolder(folder, &why)) {
        m_problem = QStringLiteral("the socket folder %1 is refused: %2").arg(folder, why);
        return Role::Refused;
    }
    // Someone who listens (answering or not), or a socket or listener that is not this user's:
    // its socket is never taken away.
    if (const HandOver first = handOver(message); first != HandOver::NoServer)
        return roleAfter(first);
    if (listen())
        return Role::Primary;
    // Another launch may have started listening meanwhile.
    const HandOver second = handOver(message);
    return second == HandOver::NoServer ? Role::NoSocket : roleAfter(second);
}

SingleInstance::Role SingleInstance::roleAfter(HandOver handOver)
{
    if (handOver == HandOver::Refused)
        return Role::Refused;
    return handOver == HandOver::Delivered ? Role::HandedOver : Role::Failed;
}

SingleInstance::HandOver SingleInstance::handOver(const QString &message)
{
    if (!QFileInfo::exists(m_name) && !QFileInfo(m_name).isSymLink())
        return HandOver::NoServer;
    QString why;
    if (!LocalSocketChannel::isPrivateSocket(m_name, &why)) {
        m_problem = QStringLiteral("the socket %1 is not this user's own: %2").arg(m_name, why);
        return HandOver::Refused;
    }
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kConnectMs))
        return HandOver::NoServer;
    if (!LocalSocketChannel::isTrustedPeer(socket.socketDescriptor(), &why, false)) {
        m_problem = QStringLiteral("the listener on %1 is refused: %2").arg(m_name, why);
        socket.abort();
        return HandOver::Refused;
    }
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
            qWarning("single instance: cannot listen on %s (%s)", qPrintable(m_name), qPrintable(server->errorString()));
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
        if (!LocalSocketChannel::isTrustedPeer(socket->socketDescriptor(), nullptr, false)) {
            socket->abort();
            continue;
        }
        // A connection that never completes its line holds nothing for long.
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
        idle->start(BuildSettings::localMessageIdleTimeout());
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
