/*
 * Accepts TLS connections and answers one small HTTP request on each from a node's settings, then
 * closes it. Each descriptor becomes a server-side QSslSocket with a buffer of its own, and once
 * the blank line has arrived the request head goes through replyTo. The node map and the TLS
 * configuration are set at construction and only read here, so connections share no changing
 * state.
 */
#include "standin_node_server.h"

#include <QJsonDocument>
#include <QSslSocket>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace vx::standin {

namespace {

// A request that has not ended by then is dropped.
constexpr qsizetype maxRequestBytes = 16 * 1024;

QByteArray httpReply(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

StandinNodeServer::StandinNodeServer(const QJsonObject &node, const QSslConfiguration &tls, QObject *parent)
    : QTcpServer(parent)
    , m_node(node)
    , m_tls(tls)
{
}

QByteArray StandinNodeServer::replyTo(const QByteArray &request) const
{
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    // value(1) is empty when the line has fewer parts, so the target can be parsed before the part
    // count is checked.
    const QUrl target(QString::fromUtf8(requestLine.value(1)));
    if (requestLine.size() != 3 || requestLine.first() != "GET" || target.path() != QLatin1String("/system/state"))
        return httpReply("404 Not Found", R"({"status":"fail","reason":"not found"})");
    QJsonObject state{{QStringLiteral("t"), QUrlQuery(target).queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded)},
                      {QStringLiteral("delay"), 0},
                      {QStringLiteral("ip6"), m_node.value(QLatin1String("ipv6_enable"))}};
    // A setting the node lacks is Undefined, and inserting that leaves its key out of the reply.
    for (const char *key : {"tls_mode", "dns_protocol"})
        state.insert(QLatin1String(key), m_node.value(QLatin1String(key)));
    return httpReply("200 OK", QJsonDocument(state).toJson(QJsonDocument::Compact));
}

void StandinNodeServer::incomingConnection(qintptr handle)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(m_tls);
    // The socket is the context of its own handlers, so they and the shared buffer go when it is
    // deleted.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] { socket->abort(); });
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        // Checked before the search, so an oversized request is dropped even when its blank line
        // has arrived.
        if (buffer->size() > maxRequestBytes) {
            socket->abort();
            return;
        }
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        socket->write(replyTo(buffer->left(end)));
        buffer->clear();
        // Closes only after the pending reply has been written.
        socket->disconnectFromHost();
    });
    socket->startServerEncryption();
}

} // namespace vx::standin
