#include "core/bounded_process.h"

#include "core/async.h"
#include "core/clock.h"

#include <QProcess>
#include <QTimer>

#include <memory>

namespace vx {

namespace {

// Time a killed process gets to be reaped before the wait gives up on it.
constexpr std::chrono::milliseconds kReapWait{2000};

} // namespace

// The process's own signals and a latch, not the library's process awaiters: those keep a
// connection that a late signal can reach after a timed-out wait has ended.
QCoro::Task<ProcessEnd> runProcessWithin(QProcess &process, TimerSource &timers, std::chrono::milliseconds bound,
                                         QIODevice::OpenMode mode)
{
    Latch settled;
    Latch ended;
    bool failedToStart = false;
    QObject context;
    QObject::connect(&process, &QProcess::finished, &context, [&] {
        ended.open();
        settled.open();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &context, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        failedToStart = true;
        settled.open();
    });
    const std::unique_ptr<OneShotTimer> expiry = timers.makeTimer([&settled] { settled.open(); });
    expiry->start(bound);
    process.start(mode);
    co_await settled.wait();
    expiry->stop();
    if (failedToStart)
        co_return ProcessEnd::FailedToStart;
    if (process.state() == QProcess::NotRunning)
        co_return ProcessEnd::Finished;
    process.kill();
    QTimer::singleShot(kReapWait, &context, [&ended] { ended.open(); });
    co_await ended.wait();
    co_return ProcessEnd::TimedOut;
}

} // namespace vx
