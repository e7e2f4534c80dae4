/*
 * Carries method calls to a separate process as JSON lines and pairs each answer with its caller
 * by id. A call first makes sure of a connection, then registers a pending entry, writes its line
 * and sleeps on that entry. Answer, time-out, broken connection and destruction all end in
 * finish(), which takes the entry out of the shared table, so whichever comes first settles the
 * call. A lost connection is not restored by itself: the next call opens a new socket and repeats
 * the checks.
 */
#include "platform/local_socket_channel.h"

#include "core/build_settings.h"
#include "core/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cmath>

#include <qcoro/qcorolocalsocket.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

std::exception_ptr channelError(ChannelError::Kind kind, const QString &what)
{
    return std::make_exception_ptr(ChannelError(kind, what));
}

// Ids above this are not exact in a JSON number.
constexpr double maxExactId = 9007199254740992.0;

} // namespace

// Line breaks inside strings are escaped by the JSON writer, so the appended one is the only raw
// newline and ends the request. Call 1 of "stop" without arguments becomes
// {"args":{},"id":1,"method":"stop"} plus that newline.
QByteArray encodeTunnelRequest(quint64 id, const QString &method, const QVariantMap &arguments)
{
    const QJsonObject request{{QStringLiteral("id"), qint64(id)},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("args"), QJsonObject::fromVariantMap(arguments)}};
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<TunnelAnswer> decodeTunnelAnswer(const QByteArray &line)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject answer = doc.object();
    const QJsonValue idValue = answer.value(QStringLiteral("id"));
    // A missing or non-numeric id becomes -1 here. An id of 7 passes the test below, while 7.5 is
    // refused because its truncation is 7.
    const double id = idValue.toDouble(-1);
    // A negative, fractional or huge id matches no call and has no integer form.
    if (!idValue.isDouble() || !(id >= 0 && id <= maxExactId) || id != std::trunc(id))
        return std::nullopt;
    TunnelAnswer decoded;
    decoded.id = quint64(id);
    // The mere presence of "error" makes the answer a failure, even beside a "result". An error
    // that is no object leaves code and message empty; a numeric code such as 404 becomes the text
    // "404".
    if (answer.contains(QStringLiteral("error"))) {
        const QJsonObject error = answer.value(QStringLiteral("error")).toObject();
        decoded.failed = true;
        decoded.errorCode = error.value(QStringLiteral("code")).toVariant().toString();
        decoded.errorMessage = error.value(QStringLiteral("message")).toVariant().toString();
    } else {
        // A missing result still counts as success and yields an invalid QVariant.
        decoded.result = answer.value(QStringLiteral("result")).toVariant();
    }
    return decoded;
}

LocalSocketChannel::LocalSocketChannel(const QString &socketPath, int timeoutMs, QObject *parent)
    : MethodChannel(parent)
    , m_path(socketPath)
    , m_timeoutMs(timeoutMs)
{
}

LocalSocketChannel::~LocalSocketChannel()
{
    // Waiters resume from the event loop and find their call failed.
    failAll(channelError(ChannelError::Kind::Unavailable, QStringLiteral("tunnel channel closed")));
    if (m_socket) {
        // Cut the signals first: deleting a connected socket may emit disconnected, whose handler
        // would run on a half-destroyed channel.
        m_socket->disconnect(this);
        delete m_socket;
    }
}

QString LocalSocketChannel::describe() const
{
    return QStringLiteral("tunnel service at ") + m_path;
}

QString LocalSocketChannel::defaultSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An empty path given to a channel fails the lstat in isPrivateSocket, so its calls end as
    // Unavailable.
    if (runtime.isEmpty())
        return {};
    return QDir(runtime).filePath(BuildSettings::string(QStringLiteral("tunnel_socket_name"),
                                                        QStringLiteral("velmorix-vpn.sock")));
}

bool LocalSocketChannel::isPrivateSocket(const QString &path, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const uid_t me = ::getuid();
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // lstat does not follow links, so a symbolic link is refused as "not a socket" even when its
    // target is one.
    if (::lstat(native.constData(), &st) != 0)
        return fail(QStringLiteral("no socket"));
    if (!S_ISSOCK(st.st_mode))
        return fail(QStringLiteral("not a socket"));
    if (st.st_uid != me)
        return fail(QStringLiteral("socket owned by another user"));
    // Mode 0600 passes; 0660 leaves 0060 after the mask and is refused.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return fail(QStringLiteral("socket open to other users"));
    // The file's own mode is not enough: whoever can write to the folder could replace the socket.
    return isPrivateFolder(QFileInfo(path).absolutePath(), why);
}

bool LocalSocketChannel::isPrivateFolder(const QString &folder, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const uid_t me = ::getuid();
    struct stat dir {};
    if (::lstat(QFile::encodeName(folder).constData(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return fail(QStringLiteral("no socket folder"));
    if (dir.st_uid != me && dir.st_uid != 0)
        return fail(QStringLiteral("socket folder owned by another user"));
    // Reading and entering the folder may stay open to others: 0755 passes, 0775 does not.
    if (dir.st_mode & (S_IWGRP | S_IWOTH))
        return fail(QStringLiteral("socket folder writable by other users"));
    return true;
}

// Asks the kernel for the peer's user id, so the descriptor must belong to a connected local
// socket. A failed query counts as a refusal.
bool LocalSocketChannel::isTrustedPeer(qintptr descriptor, QString *why, bool rootToo)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        if (why)
            *why = QStringLiteral("peer unknown");
        return false;
    }
    if (cred.uid != ::getuid() && !(rootToo && cred.uid == 0)) {
        if (why)
            *why = QStringLiteral("peer runs as another user");
        return false;
    }
    return true;
}

QCoro::Task<> LocalSocketChannel::ensureConnected()
{
    // Calls made during an attempt wait for it instead of replacing its socket. The flag is tested
    // again after each wake-up, since another waiter may have begun a new attempt; after a failed
    // one, the waiter falls through and tries for itself.
    while (m_connecting)
        co_await m_connectDone.wait();
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        co_return;

    QString why;
    if (!isPrivateSocket(m_path, &why))
        throw ChannelError(ChannelError::Kind::Unavailable, QStringLiteral("tunnel service refused: ") + why);

    m_connecting = true;
    if (m_socket)
        m_socket->deleteLater();
    m_socket = new QLocalSocket(this);
    // The member may point elsewhere after the suspension, so the attempt keeps its own pointer to
    // compare with.
    QLocalSocket *socket = m_socket;
    const bool connected = co_await qCoro(socket).connectToServer(m_path, QIODevice::ReadWrite, std::chrono::milliseconds(m_timeoutMs));
    // Cleared before any throw below, or later calls would wait forever.
    m_connecting = false;
    m_connectDone.notifyAll();
    if (!connected || socket != m_socket)
        throw ChannelError(ChannelError::Kind::Unavailable, QStringLiteral("tunnel service not reachable"));
    // The file checks ran before connecting; this one asks who really answered. The read handler
    // is attached only afterwards, so a refused peer's data is never parsed.
    if (!isTrustedPeer(socket->socketDescriptor(), &why)) {
        socket->abort();
        throw ChannelError(ChannelError::Kind::Unavailable, QStringLiteral("tunnel service refused: ") + why);
    }
    connect(socket, &QLocalSocket::readyRead, this, &LocalSocketChannel::onReadyRead);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        // A replaced socket may still report its end; that must not fail calls running on the new
        // one.
        if (socket == m_socket)
            failAll(channelError(ChannelError::Kind::Unavailable, QStringLiteral("tunnel service went away")));
    });
}

QCoro::Task<QVariant> LocalSocketChannel::invokeMethod(QString method, QVariantMap arguments)
{
    co_await ensureConnected();

    // Connecting has its own limit of m_timeoutMs and the timer below starts afresh, so with the
    // default a call that opens the connection can take about 20 s twice.
    const quint64 id = m_nextId++;
    // Shared ownership keeps the entry alive for this coroutine after finish() has removed it from
    // the table.
    auto pending = std::make_shared<Pending>();
    m_pending.insert(id, pending);
    pending->timer = new QTimer(this);
    pending->timer->setSingleShot(true);
    connect(pending->timer, &QTimer::timeout, this, [this, id, method] {
        finish(id, {}, channelError(ChannelError::Kind::Timeout,
                                    QStringLiteral("tunnel call timed out: ") + method));
    });
    pending->timer->start(m_timeoutMs);

    m_socket->write(encodeTunnelRequest(id, method, arguments));
    m_socket->flush();

    // Tested before waiting, because a connection that breaks during the write can settle the call
    // before it gets here.
    while (!pending->finished)
        co_await pending->done.wait();
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return pending->result;
}

void LocalSocketChannel::onReadyRead()
{
    QLocalSocket *socket = m_socket;
    // One signal may bring several lines, or only part of one; an incomplete line stays buffered
    // until more arrives.
    while (socket && socket == m_socket && socket->canReadLine()) {
        const QByteArray line = socket->readLine(maxLineBytes + 1);
        if (!line.endsWith('\n')) {
            break; // longer than the cap: handled below
        }
        handleLine(line);
    }
    // Without a newline canReadLine stays false and the bytes pile up; more than 1048576 of them
    // close the connection.
    if (socket && socket == m_socket && socket->bytesAvailable() > maxLineBytes) {
        logMessage(QStringLiteral("[tunnel] answer line too long, closing the tunnel channel"));
        // Fail the calls before aborting, so they report Protocol; the disconnected handler then
        // finds none left to mark Unavailable.
        failAll(channelError(ChannelError::Kind::Protocol, QStringLiteral("tunnel answer too long")));
        socket->abort();
    }
}

void LocalSocketChannel::handleLine(const QByteArray &line)
{
    std::optional<TunnelAnswer> answer = decodeTunnelAnswer(line);
    if (!answer) {
        // Without a readable id no answer can be matched any more: start afresh.
        logMessage(QStringLiteral("[tunnel] unreadable answer from the tunnel service, closing the channel"));
        failAll(channelError(ChannelError::Kind::Protocol, QStringLiteral("unreadable tunnel answer")));
        if (m_socket)
            m_socket->abort();
        return;
    }
    if (answer->failed) {
        finish(answer->id, {}, std::make_exception_ptr(PlatformError(answer->errorCode, answer->errorMessage)));
        return;
    }
    finish(answer->id, std::move(answer->result), nullptr);
}

void LocalSocketChannel::finish(quint64 id, QVariant result, std::exception_ptr error)
{
    // Taking the entry out lets only the first outcome count; an unknown id gives a null pointer.
    const std::shared_ptr<Pending> pending = m_pending.take(id);
    if (!pending)
        return; // late answer to a call that timed out
    if (pending->timer) {
        pending->timer->stop();
        // Deferred deletion, because this may run inside the timer's own timeout signal.
        pending->timer->deleteLater();
        pending->timer = nullptr;
    }
    pending->finished = true;
    pending->result = std::move(result);
    pending->error = std::move(error);
    pending->done.notifyAll();
}

void LocalSocketChannel::failAll(std::exception_ptr error)
{
    // Works on a copy of the keys, since finish() changes the table.
    const QList<quint64> ids = m_pending.keys();
    for (quint64 id : ids)
        finish(id, {}, error);
}

} // namespace vx
