#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/async.h"

namespace vx::test {

// Runs a task on the event loop until it ends or the time runs out; answers
// whether it ended. An exception of the task is kept in *error when given.
bool runTask(QCoro::Task<> task, int timeoutMs = 10000, QString *error = nullptr);

template<class T>
QCoro::Task<> storeTaskResult(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await std::move(task);
}

// Runs a task with a result; nullopt when it did not end in time or threw.
template<class T>
std::optional<T> runTaskFor(QCoro::Task<T> task, int timeoutMs = 10000)
{
    std::optional<T> out;
    if (!runTask(storeTaskResult(std::move(task), &out), timeoutMs))
        return std::nullopt;
    return out;
}

template<class T>
QCoro::Task<> keepTaskResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    *out = co_await std::move(task);
}

// Starts a task that runs on its own while the test goes on; its result lands in the answer
// once it ends.
template<class T>
std::shared_ptr<std::optional<T>> startTask(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    startDetached(keepTaskResult(std::move(task), out));
    return out;
}

// Runs the event loop until a zero-delay timer started now has fired. Every queued call and
// every zero-delay timer made before has run by then, so a test that asserts such work never
// came waits on this instead of on a time. False when the loop did not get there in time.
bool runQueuedCalls(int timeoutMs = 5000);

// Completes from the event loop on its next turn: a suspension that takes no time.
QCoro::Task<> nextTurn();

// The message lines of the log file written since offset (the text after the bug glyph).
QStringList logMessagesSince(qint64 offset);
// The current size of the log file; 0 before the loggers exist.
qint64 logSize();

// The JSON-lines records of an analytics sink file.
QList<QVariantMap> readSinkRecords(const QString &path);

} // namespace vx::test
