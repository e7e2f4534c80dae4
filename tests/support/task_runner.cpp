/*
 * Lets plain test functions drive coroutines and the event loop, and read back what the program
 * logged. runTask() wraps the task in finish(), starts it detached and turns the loop until the
 * shared Outcome is marked done. runQueuedCalls() and nextTurn() both rest on zero-delay timers,
 * one blocking the caller, the other suspending a coroutine.
 */
#include "support/task_runner.h"

#include "core/async.h"
#include "core/logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <coroutine>

namespace vx::test {

namespace {
struct Outcome
{
    bool done = false;
    QString error;
};

QCoro::Task<> finish(QCoro::Task<> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = describeCurrentException();
    }
    // Reached after an exception too, so runTask() answers true for a task that threw; only the
    // error text tells the difference.
    outcome->done = true;
}
} // namespace

bool runTask(QCoro::Task<> task, int timeoutMs, QString *error)
{
    // Shared, because after a timeout the task may still run and write its outcome when runTask()
    // has long returned.
    auto outcome = std::make_shared<Outcome>();
    startDetached(finish(std::move(task), outcome));
    const bool ended = QTest::qWaitFor([&] { return outcome->done; }, timeoutMs);
    if (error)
        *error = outcome->error;
    return ended;
}

bool runQueuedCalls(int timeoutMs)
{
    // A timer, not a queued call: posted events go before timers in every turn of the loop,
    // and timers due at the same moment fire in the order they were started.
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&marker, &QTimer::timeout);
    marker.start(0);
    return fired.wait(timeoutMs);
}

namespace {
struct TurnAwaiter
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        QTimer::singleShot(0, QCoreApplication::instance(), [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<> nextTurn()
{
    co_await TurnAwaiter{};
}

qint64 logSize()
{
    const QString path = logFilePath();
    return path.isEmpty() ? 0 : QFileInfo(path).size();
}

QStringList logMessagesSince(qint64 offset)
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The offset counts bytes, as logSize() gives them, so take it before the action under test.
    file.seek(offset);
    const QString text = QString::fromUtf8(file.readAll());
    const QString marker = QStringLiteral("\u2502 \U0001F41B ");
    QStringList messages;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(marker))
            messages << line.mid(marker.size());
    }
    return messages;
}

QList<QVariantMap> readSinkRecords(const QString &path)
{
    QList<QVariantMap> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Drops the empty piece after the last newline. A line that is not a JSON object still
        // adds an empty record.
        if (!line.trimmed().isEmpty())
            records << QJsonDocument::fromJson(line).object().toVariantMap();
    }
    return records;
}

} // namespace vx::test
