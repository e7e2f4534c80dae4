/*
 * Builds a request record, masks bytes with a key taken from their own count, runs one TCP
 * exchange and decodes the reply. exchangeSocketMessage writes the bytes it is given unchanged, so
 * a record from encodeRequestRecord has to go through maskRequestBytes first. Socket signals and
 * two timers race to end the exchange, and all of them report through one local function that
 * keeps the first result. The reply has no length field here: the peer's close marks its end, and
 * decodeSocketReply then unmasks and parses the whole.
 */
#include "api/socket_transport.h"

#include "core/async.h"
#include "core/build_settings.h"
#include "core/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>

namespace vx {

// XOR with the same key undoes itself and the count does not change, so a second call restores the
// input. Three bytes give the key 3: 0x61 becomes 0x62, and 0x62 becomes 0x61 again.
QByteArray maskRequestBytes(QByteArray bytes)
{
    const char k = static_cast<char>(bytes.size() & 0xFF);
    // A count that is a multiple of 256, zero included, gives the key 0, which would change no
    // byte.
    if (k == 0)
        return bytes;
    char *p = bytes.data();
    for (char *end = p + bytes.size(); p != end; ++p)
        *p ^= k;
    return bytes;
}

// Walks forwards because each step needs the previous byte already plain. For the two bytes 61 01
// (hex) K is 2: the first stays 61, the second becomes 01 ^ 02 ^ 61 = 62. Empty and one-byte input
// comes back unchanged.
QByteArray unmaskReplyBytes(QByteArray bytes)
{
    const unsigned char k = static_cast<unsigned char>(bytes.size() & 0xFF);
    unsigned char *p = reinterpret_cast<unsigned char *>(bytes.data());
    for (qsizetype i = 1; i < bytes.size(); ++i)
        p[i] = static_cast<unsigned char>(p[i] ^ k ^ p[i - 1]);
    return bytes;
}

QByteArray maskReplyBytes(QByteArray bytes)
{
    const unsigned char k = static_cast<unsigned char>(bytes.size() & 0xFF);
    unsigned char *p = reinterpret_cast<unsigned char *>(bytes.data());
    // Walk backwards so every step still sees the plain previous byte.
    for (qsizetype i = bytes.size() - 1; i >= 1; --i)
        p[i] = static_cast<unsigned char>(p[i] ^ k ^ p[i - 1]);
    return bytes;
}

namespace {
// QJsonDocument writes an object or an array, not a bare string, so the text goes into a
// one-element array and the two brackets are cut off: ["a"] becomes "a" with its quotes and
// escapes.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}
} // namespace

QByteArray encodeRequestRecord(const QString &path, const QString &domain, const OrderedJson &data,
                               qint64 timestampMs)
{
    // Written by hand: QJsonObject would sort the keys, and the peer expects these orders.
    QByteArray out;
    // A size hint that leaves out the data text; the buffer grows when more is needed.
    out.reserve(64 + path.size() + domain.size());
    out += "{\"path\":";
    out += jsonString(path);
    out += ",\"domain\":";
    out += jsonString(domain);
    out += ",\"data\":";
    out += data.toJsonText().toUtf8();
    out += ",\"timestamp\":";
    out += QByteArray::number(timestampMs);
    out += '}';
    return out;
}

SocketReply decodeSocketReply(const QByteArray &received)
{
    SocketReply reply;
    // Failure is the starting outcome, so each early return below needs just its text.
    reply.outcome = SocketReply::Outcome::StreamError;
    const QByteArray plain = unmaskReplyBytes(received);
    // Stateless makes a sequence cut off at the end of the reply an error instead of input held
    // back for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(plain);
    if (decoder.hasError()) {
        reply.errorText = QStringLiteral("FormatException: Invalid UTF-8 byte in the reply");
        return reply;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        reply.errorText = QStringLiteral("FormatException: ") + error.errorString();
        return reply;
    }
    // A top-level array parses without error but has no keys to fill the map from.
    if (!doc.isObject()) {
        reply.errorText = QStringLiteral("FormatException: the reply is not a map");
        return reply;
    }
    reply.outcome = SocketReply::Outcome::Reply;
    reply.map = doc.object().toVariantMap();
    reply.text = text;
    return reply;
}

QCoro::Task<SocketReply> exchangeSocketMessage(TimerSource &timers, QString host, quint16 port,
                                               QByteArray maskedRecord, std::chrono::milliseconds timeout)
{
    Notifier notifier;
    std::optional<SocketReply> result;
    QByteArray received;
    bool connected = false;

    // Only the first completion counts; a late error after the end of the stream changes nothing.
    auto complete = [&](SocketReply reply) {
        if (result)
            return;
        result = std::move(reply);
        notifier.notifyAll();
    };
    // A close before the first byte is a failure with its own text; with bytes at hand, the
    // decoder decides the outcome.
    auto endOfStream = [&] {
        if (received.isEmpty())
            complete({SocketReply::Outcome::StreamError, {}, QStringLiteral("Operation timed out"), {}});
        else
            complete(decodeSocketReply(received));
    };

    const qint64 maxBytes = BuildSettings::answerMaxBytes();
    const std::unique_ptr<OneShotTimer> timer = timers.makeTimer([&] {
        complete({SocketReply::Outcome::TimedOut, {}, QStringLiteral("TimeoutException: the exchange timed out"), {}});
    });
    // A peer that goes quiet within its reply ends the exchange well before the whole bound; the
    // wait for the reply to begin is the whole bound's.
    const std::unique_ptr<OneShotTimer> idle = timers.makeTimer([&] {
        complete({SocketReply::Outcome::TimedOut, {}, QStringLiteral("TimeoutException: the reply stalled"), {}});
    });
    // The idle timer first starts with the first bytes of the reply, not with the connection.
    const auto active = [&] { idle->start(BuildSettings::answerIdleTimeout()); };
    QTcpSocket socket;
    // The reply is only decoded whole: one larger than the bound is refused as it grows.
    const auto take = [&] {
        received += socket.readAll();
        // An end of stream reported right after this refusal cannot replace it, since complete()
        // drops later results.
        if (received.size() > maxBytes)
            complete({SocketReply::Outcome::StreamError, {},
                      QStringLiteral("FormatException: the reply exceeds %1 bytes").arg(maxBytes), {}});
    };
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] {
        connected = true;
        socket.write(maskedRecord);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
        active();
        take();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] {
        take();
        endOfStream();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError error) {
        // Qt reports every normal close by the peer as an error: that is the end of the stream.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            // Bytes may still sit in the socket's buffer; decoding before taking them would see a
            // truncated reply.
            take();
            endOfStream();
            return;
        }
        // The flag tells a failure to reach the host from one on an established connection.
        complete({connected ? SocketReply::Outcome::StreamError : SocketReply::Outcome::ConnectError, {},
                  socket.errorString(), {}});
    });
    // Started before connecting, so the host lookup and the handshake count towards the bound. A
    // negative time-out becomes zero.
    timer->start(std::chrono::milliseconds(std::max<qint64>(0, timeout.count())));
    socket.connectToHost(host, port);

    // The result is tested before waiting, so a completion that came earlier is not waited for
    // again.
    while (!result)
        co_await notifier.wait();

    timer->stop();
    idle->stop();
    // Handlers go before abort(), which can emit disconnected and would run take() and
    // endOfStream() once more.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
    co_return *result;
}

} // namespace vx
