#pragma once

#include <QIODevice>

#include <chrono>

#include <qcoro/qcorotask.h>

class QProcess;

namespace vx {

class TimerSource;

// How a bounded run of a process ended.
enum class ProcessEnd { Finished, FailedToStart, TimedOut };

// Starts process (its program and arguments set) and waits for the first of: its end, its
// failure to start, the bound on timers. A process still running at the bound is killed and
// reaped (for a short real-time while at most) before the answer, so it never outlives the wait.
QCoro::Task<ProcessEnd> runProcessWithin(QProcess &process, TimerSource &timers, std::chrono::milliseconds bound,
                                         QIODevice::OpenMode mode = QIODevice::ReadOnly);

} // namespace vx
