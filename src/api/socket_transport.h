#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "api/ordered_json.h"

namespace vx {

class TimerSource;

// Every byte XORed with the low byte of the byte count.
QByteArray maskRequestBytes(QByteArray bytes);
// Chained XOR: p[0] = c[0], p[i] = c[i] ^ K ^ p[i-1] with K the low byte of the count.
QByteArray unmaskReplyBytes(QByteArray bytes);
// The inverse of unmaskReplyBytes (what a peer sends).
QByteArray maskReplyBytes(QByteArray bytes);

// {"path","domain","data","timestamp"} in this order, compact UTF-8; "data" keeps its entries' order.
QByteArray encodeRequestRecord(const QString &path, const QString &domain, const OrderedJson &data,
                               qint64 timestampMs);

// The outcome of one exchange: the decoded reply map, or the text of what went wrong.
struct SocketReply
{
    enum class Outcome { Reply, StreamError, ConnectError, TimedOut };
    Outcome outcome = Outcome::Reply;
    QVariantMap map;     // Reply
    QString errorText;   // otherwise
    QString text;        // Reply: the plain reply as received
};

// Unmasks and decodes a whole reply; errorText is set when it is not a UTF-8 JSON map.
SocketReply decodeSocketReply(const QByteArray &received);

// One plain TCP connection: connect, write the masked record in one write, read until the
// peer closes. The time-out covers the whole exchange; the build's answer bounds cap the reply's
// size and the wait for each of its bytes. The bounds are timed on the given timers.
QCoro::Task<SocketReply> exchangeSocketMessage(TimerSource &timers, QString host, quint16 port,
                                               QByteArray maskedRecord, std::chrono::milliseconds timeout);

} // namespace vx
