#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

#include <qcoro/qcorotask.h>

namespace vx {

class TimerSource;

// The argument that turns the client into a small program printing the clipboard's text.
inline constexpr auto kPrintClipboardArgument = "--print-clipboard";

// How long a clipboard read may take before its reader is killed.
inline constexpr std::chrono::milliseconds kClipboardReadBound{10000};

// A program that prints the clipboard's plain text as UTF-8 on its standard output.
struct ClipboardCommand
{
    QString program;
    QStringList arguments;
};

// This executable in its clipboard-printing mode, on the same display.
ClipboardCommand ownClipboardCommand();

// Runs the command and gives what it printed. Once `bound` has passed the command is killed
// and the read fails with a time-out; a command that cannot start or fails gives "".
QCoro::Task<QString> readClipboardThroughCommand(ClipboardCommand command, std::chrono::milliseconds bound);
// The same, with the bound timed on the given timers, which outlive the task.
QCoro::Task<QString> readClipboardThroughCommand(TimerSource &timers, ClipboardCommand command,
                                                 std::chrono::milliseconds bound);

// Whether the arguments ask for the clipboard-printing mode, and that mode's whole program
// (no window, no services, no log files).
bool asksForClipboardPrint(int argc, char *argv[]);
int printClipboardText(int argc, char *argv[]);

} // namespace vx
