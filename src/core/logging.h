#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QVariant>

#include <memory>

namespace vx {

// One open log file shared by every logger of the process: two handles on one
// truncated file would overwrite each other's records. The file is made anew,
// mode 0600, at every start.
class LogFile
{
public:
    explicit LogFile(const QString &path);
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    void write(const QByteArray &block);

private:
    QFile m_file;
};

// Writes framed records: rules of 119 characters, the time with the elapsed time
// since the first logger of the process, one bug-glyph line per message line.
// Secret values in a message are masked first (see log_masking.h).
class Logger
{
public:
    Logger(std::shared_ptr<LogFile> file, bool enabled);

    void log(const QVariant &message);

    // The framed block for a message at the given wall-clock time and elapsed nanoseconds.
    static QByteArray formatRecord(const QVariant &message, const QTime &time, qint64 elapsedNs);
    // A map or list as JSON indented by two blanks, anything else as its text.
    static QString messageText(const QVariant &message);

private:
    std::shared_ptr<LogFile> m_file;
    bool m_enabled;
};

// Whether this is a debug build, where the debug logger records.
constexpr bool isDebugBuild()
{
#ifdef VX_DEBUG_BUILD
    return true;
#else
    return false;
#endif
}

inline constexpr const char *defaultLogFileName = "logs.txt";

// Creates the production and debug loggers unless they exist. The file is
// truncated when it is first opened. Background entry points pass a name of their own.
void createLoggers(const QString &directory, const QString &fileName = QString::fromLatin1(defaultLogFileName));
// The path the loggers write to; empty before createLoggers.
QString logFilePath();
// Drops both loggers (tests).
void destroyLoggers();

void logMessage(const QVariant &message);
void logDebug(const QVariant &message);

} // namespace vx
