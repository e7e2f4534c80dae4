// The byte codecs of the two socket peers: the backend's masked socket replies and the
// tunnel service's answer lines.
#include "harness.h"

#include "api/socket_transport.h"
#include "platform/local_socket_channel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

using namespace vx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);

    if (unmaskReplyBytes(maskReplyBytes(input)) != input)
        fuzz::fail(QStringLiteral("reply masking does not round-trip"));
    if (maskRequestBytes(maskRequestBytes(input)) != input)
        fuzz::fail(QStringLiteral("request masking does not round-trip"));
    // The input as the peer's plain reply, and as bytes off the wire.
    const SocketReply reply = decodeSocketReply(maskReplyBytes(input));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(input);
    if (!utf8.hasError() && QJsonDocument::fromJson(input).isObject() && reply.outcome != SocketReply::Outcome::Reply)
        fuzz::fail(QStringLiteral("a JSON map reply was refused"));
    (void)decodeSocketReply(input);

    if (const std::optional<TunnelAnswer> answer = decodeTunnelAnswer(input)) {
        const QByteArray request = encodeTunnelRequest(answer->id, QStringLiteral("m"), {});
        const QJsonObject again = QJsonDocument::fromJson(request).object();
        if (!request.endsWith('\n') || quint64(again.value(QStringLiteral("id")).toInteger()) != answer->id)
            fuzz::fail(QStringLiteral("a tunnel id does not survive a request"));
    }
    return 0;
}
