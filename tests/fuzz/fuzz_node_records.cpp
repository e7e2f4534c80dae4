// Node records from the backend or the store, and the status reply of a node. The first line
// is the host the probe asked for; the rest is read both as a node record and as the reply.
#include "harness.h"

#include "vpn/node.h"
#include "vpn/node_probe.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace vx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype lineEnd = input.indexOf('\n');
    const QString host = QString::fromUtf8(lineEnd < 0 ? input : input.left(lineEnd));
    const QByteArray rest = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);

    const QJsonDocument doc = QJsonDocument::fromJson(rest);
    if (doc.isObject()) {
        const Node node = nodeFromJson(doc.object());
        // What is written is read back as the same node.
        const Node again = nodeFromJson(QJsonDocument::fromJson(nodeToJsonText(node)).object());
        if (!(again == node))
            fuzz::fail(QStringLiteral("a node record does not round-trip: ") + nodeToString(node));
        (void)nodeFromJson(doc.object().toVariantMap());
    }

    // Only the exact echo of the host counts as an answer.
    if (readNodeReply(rest, host).verdict == NodeReply::Verdict::Answered
        && readNodeReply(rest, host + QLatin1Char('x')).verdict == NodeReply::Verdict::Answered)
        fuzz::fail(QStringLiteral("a reply answered for two hosts"));
    (void)isPlainHostName(host);
    return 0;
}
