#pragma once

#include <QByteArray>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkReply;

namespace vx {

// The limits one network reply is read within.
struct ReplyBounds
{
    qint64 maxBytes = 0;                            // announced or received body bytes
    std::chrono::milliseconds idle{0};              // longest wait for the next byte
    std::optional<std::chrono::milliseconds> total; // none: no bound on the whole transfer

    // The build's bounds on answers, with the given total.
    static ReplyBounds forAnswers(std::chrono::milliseconds total);
};

enum class ReplyEnd { Finished, TimedOut, Idle, TooLarge };

// Waits for the reply to finish within the bounds; at a bound the reply is aborted at once.
// Every body chunk goes to the sink as it arrives (kept in body when no sink is given).
// Redirects and statuses are the caller's.
QCoro::Task<ReplyEnd> readBoundedReply(QNetworkReply *reply, ReplyBounds bounds, QByteArray *body,
                                       std::function<void(const QByteArray &)> sink = {});

} // namespace vx
