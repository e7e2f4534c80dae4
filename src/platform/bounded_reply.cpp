#include "platform/bounded_reply.h"

#include "core/async.h"
#include "core/build_settings.h"
#include "core/clock.h"

#include <QNetworkReply>
#include <QPointer>

namespace vx {

namespace {

// How far the network thread may read ahead of us. Without a limit it reads as fast as the peer
// sends and announces the data only once it falls behind no more: a fast endless body then piles
// up unseen, past any bound, without a single readyRead.
constexpr qint64 kReadAheadBytes = 256 * 1024;

} // namespace

ReplyBounds ReplyBounds::forAnswers(std::chrono::milliseconds total)
{
    return ReplyBounds{BuildSettings::answerMaxBytes(), BuildSettings::answerIdleTimeout(), total, std::nullopt};
}

QCoro::Task<ReplyEnd> readBoundedReply(QNetworkReply *reply, ReplyBounds bounds, QByteArray *body,
                                       std::function<void(const QByteArray &)> sink)
{
    SystemTimers timers;
    co_return co_await readBoundedReply(timers, reply, bounds, body, std::move(sink));
}

QCoro::Task<ReplyEnd> readBoundedReply(TimerSource &timers, QNetworkReply *reply, ReplyBounds bounds,
                                       QByteArray *body, std::function<void(const QByteArray &)> sink)
{
    const qint64 readAhead = std::min(kReadAheadBytes, bounds.maxBytes + 1);
    reply->setReadBufferSize(readAhead);
    // The reply's manager may end it while this waits (its owner ending first): what is left to
    // do with it then is nothing.
    const QPointer<QNetworkReply> alive(reply);
    std::optional<ReplyEnd> end;
    qint64 received = 0;
    Latch settled;
    QObject context;
    const auto stop = [&](ReplyEnd why) {
        if (end)
            return;
        end = why;
        settled.open();
        // At once: the transfer goes on in the background until then.
        if (why != ReplyEnd::Finished && alive && !reply->isFinished())
            reply->abort();
    };
    const auto take = [&] {
        if (end || !reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (received > bounds.maxBytes) {
            stop(ReplyEnd::TooLarge);
            return;
        }
        if (sink)
            sink(chunk);
        else if (body)
            body->append(chunk);
    };
    // A peer that announces more than the bound is refused before it sends it.
    const auto checkAnnounced = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > bounds.maxBytes)
            stop(ReplyEnd::TooLarge);
    };

    const std::unique_ptr<OneShotTimer> idle = timers.makeTimer([&] { stop(ReplyEnd::Idle); });
    const std::unique_ptr<OneShotTimer> total = timers.makeTimer([&] { stop(ReplyEnd::TimedOut); });
    const auto active = [&] { idle->start(bounds.idle); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [&] {
        active();
        checkAnnounced();
    });
    // The network thread takes the limit only once the request has started there, which a request
    // with a body does from the event loop, after this: once more behind that start.
    QMetaObject::invokeMethod(
        &context,
        [alive, readAhead] {
            if (alive)
                alive->setReadBufferSize(readAhead);
        },
        Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::readyRead, &context, [&] {
        active();
        take();
    });
    QObject::connect(reply, &QNetworkReply::finished, &context, [&] {
        take();
        if (!end)
            stop(ReplyEnd::Finished);
    });

    if (reply->isFinished()) {
        checkAnnounced();
        take();
        if (!end)
            stop(ReplyEnd::Finished);
    } else {
        if (bounds.firstByte)
            idle->start(*bounds.firstByte);
        if (bounds.total)
            total->start(*bounds.total);
        checkAnnounced();
        take();
    }
    co_await settled.wait();
    if (alive)
        QObject::disconnect(reply, nullptr, &context, nullptr);
    co_return *end;
}

} // namespace vx
