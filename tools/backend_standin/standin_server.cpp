/*
 * Translates between Qt's HTTP server and the backend. handleRequest turns each request into a
 * StandinRequest, hands it to the backend and writes the StandinAnswer as raw bytes, bare JSON or
 * a "data" or "error" envelope. The server keeps no state between requests beyond its reference to
 * the backend, which must outlive it.
 */
#include "standin_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QUrlQuery>

#include "standin_backend.h"

namespace vx::standin {

StandinServer::StandinServer(StandinBackend &backend, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_backend(backend)
{
}

bool StandinServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    StandinRequest r;
    r.transport = QStringLiteral("http");
    const QUrl url = request.url();
    r.path = url.path(QUrl::FullyDecoded);
    r.query = url.query(QUrl::FullyEncoded);
    // Stays percent-encoded, because the query signature is computed over this text and decoding
    // would change the hash.
    r.target = QString::fromUtf8(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    if (request.method() == QHttpServerRequest::Method::Get) {
        r.method = QStringLiteral("GET");
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        // insert replaces, so the last of several items with one name wins: "a=1&a=2" gives 2.
        for (const auto &item : items)
            r.params.insert(item.first, item.second);
    } else {
        // Only GET and POST are served: any other method is logged as it came and refused.
        r.method = request.method() == QHttpServerRequest::Method::Post
                       ? QStringLiteral("POST")
                       : QString::fromLatin1(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                                                 int(request.method())))
                             .toUpper();
        // A body that is not a JSON object gives an empty map. Query items are added to params
        // only, so the body stays as it was signed.
        r.body = QJsonDocument::fromJson(request.body()).object();
        r.params = r.body;
        // The legacy dispatch path carries its command in the query.
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        for (const auto &item : items) {
            // The body wins over the query, and the first of several query items with one name
            // wins over later ones.
            if (!r.params.contains(item.first))
                r.params.insert(item.first, item.second);
        }
        // Endpoints do not see the command among their parameters; it remains in query and target.
        r.params.remove(QStringLiteral("cmd"));
    }
    const StandinAnswer answer = m_backend.handle(r);
    if (!answer.contentType.isEmpty()) {
        makeResponder(request, socket).write(answer.raw, answer.contentType,
                                             static_cast<QHttpServerResponder::StatusCode>(answer.status));
        return true;
    }

    QByteArray body;
    // Tested before the status, so a bare error is written without the "error" wrapper too. A
    // payload that is neither array nor object comes out as "{}".
    if (answer.bare)
        body = answer.payload.isArray() ? QJsonDocument(answer.payload.toArray()).toJson(QJsonDocument::Compact)
                                        : QJsonDocument(answer.payload.toObject()).toJson(QJsonDocument::Compact);
    else if (answer.status < 400) {
        // A payload {"a":1} is sent as {"data":{"a":1}}, with "last_modified" beside "data" when
        // the answer wants stamps and the seed holds them as an object.
        QJsonObject answerMap{{QStringLiteral("data"), answer.payload}};
        if (answer.stamps && m_backend.lastModified().isObject())
            answerMap.insert(QStringLiteral("last_modified"), m_backend.lastModified());
        body = QJsonDocument(answerMap).toJson(QJsonDocument::Compact);
    }
    else
        body = QJsonDocument(QJsonObject{{QStringLiteral("error"), answer.payload}}).toJson(QJsonDocument::Compact);
    auto responder = makeResponder(request, socket);
    responder.write(body, "application/json; charset=utf-8",
                    static_cast<QHttpServerResponder::StatusCode>(answer.status));
    return true;
}

void StandinServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace vx::standin
