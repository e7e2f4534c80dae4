#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>

#include <functional>

#include "support/stepped_timers.h"

namespace vx::test {

// One request as it arrived on the wire.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target;                         // raw path and query, as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QByteArray path() const;                   // target without the query
    // Query items in wire order (split at "&" and the first "=", not decoded).
    QList<QPair<QString, QString>> queryItems() const;
    QJsonObject jsonBody() const;
    // A request field: from the JSON body of a POST, from the query of a GET ("" when absent).
    QString field(const QString &name) const;

    // Whether the request carries a valid signature: the body's "sign" for a JSON POST,
    // the trailing "&sign=" of the query for a GET. False when unsigned.
    bool signatureValid() const;
};

// How to answer a request.
struct HttpReply
{
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    QByteArray body = R"({"status":"ok"})";
    QByteArray raw;      // when set, written as is instead of the fields above
    bool silent = false; // never answer (the connection stays open)
    // Answer only this long after the request came (a slow host).
    std::chrono::milliseconds delay{0};

    static HttpReply json(const QByteArray &body, int status = 200, const QByteArray &reason = "OK");
    static HttpReply rawBytes(const QByteArray &bytes);
    static HttpReply noAnswer();
};

// HTTP/1.1 server on a free loopback port. Records every request, answers by a handler
// (default: 200 {"status":"ok"}) and closes the connection after each answer, unless told to
// keep connections open.
class RecordingHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    using Handler = std::function<HttpReply(const RecordedRequest &)>;

    explicit RecordingHttpServer(QObject *parent = nullptr);
    ~RecordingHttpServer() override;

    // Listens on 127.0.0.1; false when that failed.
    bool start();
    quint16 port() const { return serverPort(); }
    // "http://127.0.0.1:PORT" (https for the TLS server).
    virtual QString baseUrl() const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Answers the queued replies in order, then the handler.
    void enqueue(const HttpReply &reply) { m_queue.append(reply); }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    RecordedRequest lastRequest() const { return m_requests.isEmpty() ? RecordedRequest{} : m_requests.last(); }
    int requestCount() const { return int(m_requests.size()); }
    void clear() { m_requests.clear(); }

    // Answers without closing, so a client may send its next request on the same connection.
    void setKeepAlive(bool keep) { m_keepAlive = keep; }
    // Connections accepted so far.
    int connectionCount() const { return m_connections; }
    // Closes every open connection, as a server does with idle ones.
    void dropConnections();
    // The delays of the answers run on these timers (none: the event loop's).
    void setTimers(TimerSource *timers) { m_delayed.setTimers(timers); }

Q_SIGNALS:
    void requestRecorded();

protected:
    void incomingConnection(qintptr descriptor) override;
    // Makes the socket for a new connection; the TLS server wraps it.
    virtual QTcpSocket *createSocket(qintptr descriptor);
    // Starts reading HTTP from the socket (at once, or once it is encrypted).
    void serve(QTcpSocket *socket);

private:
    void onReadable(QTcpSocket *socket);

    Handler m_handler;
    QList<HttpReply> m_queue;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    bool m_keepAlive = false;
    int m_connections = 0;
    DelayedCalls m_delayed;
};

} // namespace vx::test
