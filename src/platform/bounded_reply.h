#pragma once

#include <QByteArray>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkReply;

namespace vx {

class TimerSource;

// The limits one network reply is read within.
struct ReplyBounds
{
    qint64 maxBytes = 0;                            // announced or received body bytes
    std::chrono::milliseconds idle{0};              // longest silence once the answer has begun
    std::optional<std::chrono::milliseconds> total; // none: no bound on the whole transfer
    // Longest wait for the answer to begin (its head); none: only the total bound. A slow host
    // takes its time before it answers, and that wait is the request's, not the idle bound's.
    std::optional<std::chrono::milliseconds> firstByte;

    // The build's bounds on answers, with the given total.
    static ReplyBounds forAnswers(std::chrono::milliseconds total);
};

enum class ReplyEnd { Finished, TimedOut, Idle, TooLarge };

// Waits for the reply to finish within the bounds; at a bound the reply is aborted at once.
// Every body chunk goes to the sink as it arrives (kept in body when no sink is given).
// Redirects and statuses are the caller's.
QCoro::Task<ReplyEnd> readBoundedReply(QNetworkReply *reply, ReplyBounds bounds, QByteArray *body,
                                       std::function<void(const QByteArray &)> sink = {});
// The same, with the bounds timed on the given timers.
QCoro::Task<ReplyEnd> readBoundedReply(TimerSource &timers, QNetworkReply *reply, ReplyBounds bounds,
                                       QByteArray *body, std::function<void(const QByteArray &)> sink = {});

} // namespace vx
