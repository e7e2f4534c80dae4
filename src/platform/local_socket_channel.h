#pragma once

#include "core/async.h"
#include "platform/method_channel.h"

#include <QHash>
#include <QLocalSocket>

#include <exception>
#include <memory>
#include <optional>

class QTimer;

namespace vx {

// One answer line of the tunnel service, read. An error answer carries its code and message.
struct TunnelAnswer
{
    quint64 id = 0;
    QVariant result;
    bool failed = false;
    QString errorCode;
    QString errorMessage;
};

// The request line (with its "\n") of call `id`.
QByteArray encodeTunnelRequest(quint64 id, const QString &method, const QVariantMap &arguments);
// Nothing when the line is no JSON map or its id is no whole number from 0 to 2^53.
std::optional<TunnelAnswer> decodeTunnelAnswer(const QByteArray &line);

// Client of an external tunnel service over a local socket. One JSON object per
// line: requests {"id", "method", "args"}, answers {"id", "result"} or
// {"id", "error": {"code", "message"}}. Requests carry the user's token, so the
// socket must be private to this user: its file and folder are checked before
// use and the peer must run as this user (or root). Argument maps are never logged.
class LocalSocketChannel : public MethodChannel
{
    Q_OBJECT

public:
    static constexpr int defaultTimeoutMs = 20000;
    static constexpr qint64 maxLineBytes = 1 << 20;

    explicit LocalSocketChannel(const QString &socketPath, int timeoutMs = defaultTimeoutMs,
                                QObject *parent = nullptr);
    ~LocalSocketChannel() override;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments = {}) override;
    QString describe() const override;

    // The service's socket: build setting "tunnel_socket_name" inside XDG_RUNTIME_DIR;
    // empty when there is no runtime folder.
    static QString defaultSocketPath();
    // Whether the socket file is one only this user can reach; `why` says what is wrong.
    static bool isPrivateSocket(const QString &path, QString *why = nullptr);
    // Whether a socket folder is this user's (or root's) and writable by nobody else.
    static bool isPrivateFolder(const QString &folder, QString *why = nullptr);
    // Whether the process at the other end runs as this user (or as root, when rootToo).
    static bool isTrustedPeer(qintptr descriptor, QString *why = nullptr, bool rootToo = true);

private:
    struct Pending
    {
        Notifier done;
        bool finished = false;
        QVariant result;
        std::exception_ptr error;
        QTimer *timer = nullptr;
    };

    QCoro::Task<> ensureConnected();
    void onReadyRead();
    void handleLine(const QByteArray &line);
    void finish(quint64 id, QVariant result, std::exception_ptr error);
    void failAll(std::exception_ptr error);

    QString m_path;
    int m_timeoutMs;
    QLocalSocket *m_socket = nullptr;
    bool m_connecting = false;
    Notifier m_connectDone;
    quint64 m_nextId = 1;
    QHash<quint64, std::shared_ptr<Pending>> m_pending;
};

} // namespace vx
