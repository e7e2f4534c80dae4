#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace vx {

inline constexpr auto kArgBackgroundFetch = "--background-fetch";
inline constexpr auto kArgForegroundTask = "--foreground-task";
inline constexpr auto kArgTaskId = "--task-id";
inline constexpr auto kArgTimedOut = "--timed-out";
inline constexpr auto kArgInterval = "--interval";

// The log files of the runs without a window, beside the client's own.
inline constexpr auto kBackgroundLogFileName = "logs-background.txt";
inline constexpr auto kForegroundLogFileName = "logs-foreground.txt";

// A mode of the executable that runs without a window.
struct HeadlessOptions
{
    enum class Mode { BackgroundFetch, ForegroundTask };
    Mode mode = Mode::BackgroundFetch;
    QString taskId;
    bool timedOut = false;
    // Foreground task: the time between runs.
    std::chrono::seconds interval{900};
};

struct HeadlessArguments
{
    std::optional<HeadlessOptions> options; // nullopt: the arguments ask for no headless mode
    QString error;                          // set when they ask for one but do not read
};

// Reads the arguments after the program name.
HeadlessArguments readHeadlessArguments(const QStringList &arguments);

// Runs the headless mode in a process of its own (no window, no GUI application) and answers
// the exit status: 0 when the run ended, 2 for arguments that do not read.
int runHeadless(int argc, char *argv[]);
// Whether the arguments ask for a headless mode.
bool asksForHeadlessRun(int argc, char *argv[]);

} // namespace vx
