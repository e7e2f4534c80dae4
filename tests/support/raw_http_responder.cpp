/*
 * Builds on the recording server by installing a handler that ignores the request and returns
 * fixed bytes, which response() can assemble.
 */
#include "support/raw_http_responder.h"

namespace vx::test {

RawHttpResponder::RawHttpResponder(QObject *parent)
    : RecordingHttpServer(parent)
{
}

void RawHttpResponder::setResponse(const QByteArray &bytes)
{
    setHandler([bytes](const RecordedRequest &) { return HttpReply::rawBytes(bytes); });
}

QByteArray RawHttpResponder::response(int status, const QByteArray &reason, const QByteArray &contentType,
                                      const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    // The length counts bytes, not characters, so a body holding one two-byte UTF-8 character
    // gives 2.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

} // namespace vx::test
