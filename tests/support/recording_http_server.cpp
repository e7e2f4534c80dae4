/*
 * Collects the bytes of each connection until a whole HTTP request is there, records it and sends
 * an answer. Control runs from incomingConnection through createSocket and serve to onReadable,
 * which cuts one request out of the socket's buffer and takes the reply from the queue, else the
 * handler, else the defaults. The accessors of a recorded request parse its raw bytes anew at each
 * call, and signatureValid recomputes the MD5 signature from them.
 */
#include "support/recording_http_server.h"

#include "api/signing.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace vx::test {

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// Tells a header sent with an empty value from one not sent: header() gives an empty array for
// both.
bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray RecordedRequest::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QList<QPair<QString, QString>> RecordedRequest::queryItems() const
{
    QList<QPair<QString, QString>> items;
    const qsizetype q = target.indexOf('?');
    if (q < 0)
        return items;
    // Empty parts are skipped and a part without "=" gets an empty value: "/p?a=1&&b&c=x=y" gives
    // a with "1", b with "" and c with "x=y".
    for (const QByteArray &part : target.mid(q + 1).split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        items.append({QString::fromUtf8(eq < 0 ? part : part.left(eq)),
                      eq < 0 ? QString() : QString::fromUtf8(part.mid(eq + 1))});
    }
    return items;
}

// A body that is not a JSON object gives an empty object, so lookups in it find nothing.
QJsonObject RecordedRequest::jsonBody() const { return QJsonDocument::fromJson(body).object(); }

bool RecordedRequest::signatureValid() const
{
    // A POST with an empty body is checked by its query, like the other methods.
    if (method == "POST" && !body.isEmpty()) {
        // The backend's rule: drop "sign", key-sorted compact JSON, then the salt.
        QJsonObject fields = jsonBody();
        // take() also removes the field, so the hash below covers the remaining ones only.
        const QString sign = fields.take(QStringLiteral("sign")).toString();
        if (sign.isEmpty())
            return false;
        QCryptographicHash hash(QCryptographicHash::Md5);
        // QJsonObject keeps its keys sorted, so the order in which the client wrote them does not
        // matter here.
        hash.addData(QJsonDocument(fields).toJson(QJsonDocument::Compact));
        hash.addData(vx::signingSalt());
        return sign == QString::fromLatin1(hash.result().toHex());
    }
    // The signed text is all that comes before the last "&sign=", path included; the 6 below is
    // the length of that marker.
    const qsizetype at = target.lastIndexOf("&sign=");
    if (at < 0)
        return false;
    QByteArray text = target.left(at);
    const QByteArray sign = target.mid(at + 6);
    const QByteArray table = vx::querySignTable();
    // Entry 0 of the table replaces "&" and entries 1 to 10 the digits, so "7" becomes table[8].
    // The table must hold at least 11 bytes.
    for (char &c : text) {
        if (c == '&')
            c = table[0];
        else if (c >= '0' && c <= '9')
            c = table[1 + (c - '0')];
    }
    return sign == QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

QString RecordedRequest::field(const QString &name) const
{
    if (method == "GET") {
        for (const auto &item : queryItems()) {
            if (item.first == name)
                return item.second;
        }
        return {};
    }
    // Going through a variant turns numbers into text too: 5 gives "5", where the JSON value's own
    // toString() would give "".
    return jsonBody().value(name).toVariant().toString();
}

HttpReply HttpReply::json(const QByteArray &body, int status, const QByteArray &reason)
{
    HttpReply reply;
    reply.status = status;
    reply.reason = reason;
    reply.body = body;
    return reply;
}

// The bytes must not be empty: an empty raw field means that the other fields are sent.
HttpReply HttpReply::rawBytes(const QByteArray &bytes)
{
    HttpReply reply;
    reply.raw = bytes;
    return reply;
}

HttpReply HttpReply::noAnswer()
{
    HttpReply reply;
    reply.silent = true;
    return reply;
}

RecordingHttpServer::RecordingHttpServer(QObject *parent)
    : QTcpServer(parent)
{
}

RecordingHttpServer::~RecordingHttpServer() = default;

// Port 0 lets the system pick a free one, so baseUrl() has the real port only after this call.
bool RecordingHttpServer::start() { return listen(QHostAddress::LocalHost, 0); }

QString RecordingHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

void RecordingHttpServer::incomingConnection(qintptr descriptor)
{
    ++m_connections;
    if (QTcpSocket *socket = createSocket(descriptor))
        serve(socket);
}

QTcpSocket *RecordingHttpServer::createSocket(qintptr descriptor)
{
    // The server is the parent, which is how dropConnections() finds the open sockets.
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return nullptr;
    }
    return socket;
}

void RecordingHttpServer::dropConnections()
{
    for (QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        socket->disconnectFromHost();
}

void RecordingHttpServer::serve(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        // The signal comes from the socket itself, so its deletion waits for the event loop.
        socket->deleteLater();
    });
    // Bytes that came before readyRead was connected do not raise it again, so they are read now.
    if (socket->bytesAvailable() > 0)
        onReadable(socket);
}

void RecordingHttpServer::onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n": with headerEnd 100 and a length of 20, the request is
    // whole at 124 bytes. Until then the buffer is kept for the next readyRead.
    if (buffer.size() < headerEnd + 4 + contentLength)
        return;
    request.body = buffer.mid(headerEnd + 4, contentLength);
    buffer.remove(0, headerEnd + 4 + contentLength);

    // Recorded before the reply is chosen, so a handler that looks at requests() finds this one,
    // and silent replies are counted too.
    m_requests.append(request);
    const HttpReply reply = !m_queue.isEmpty() ? m_queue.takeFirst()
                            : m_handler      ? m_handler(request)
                                             : HttpReply{};
    Q_EMIT requestRecorded();
    if (reply.silent)
        return;

    QByteArray out;
    if (!reply.raw.isEmpty()) {
        out = reply.raw;
    } else {
        out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
        for (const auto &h : reply.headers)
            out += h.first + ": " + h.second + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size())
            + (m_keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
        out += reply.body;
    }
    // The answer and the keep-alive choice are copied, since a delayed send runs after this
    // function has returned and the setting may have changed.
    const auto send = [socket, out, keepAlive = m_keepAlive] {
        socket->write(out);
        if (!keepAlive)
            socket->disconnectFromHost();
    };
    if (reply.delay.count() > 0)
        m_delayed.callLater(reply.delay, socket, send);
    else
        send();
}

} // namespace vx::test
