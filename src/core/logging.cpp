/*
 * Turns a message into a framed text block with its secrets masked and appends it to one file that
 * the production and debug loggers share. createLoggers must run first: until then logMessage and
 * logDebug drop what they are given, and logFilePath is empty. A call then goes through
 * Logger::log, which masks, formats and hands the bytes to LogFile. The loggers and the process
 * clock live in function-local statics, so they exist from their first use on.
 */
#include "core/logging.h"

#include "core/log_masking.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

namespace vx {

namespace {

struct Loggers
{
    std::unique_ptr<Logger> production;
    std::unique_ptr<Logger> debug;
    std::shared_ptr<LogFile> file;
};

Loggers &loggers()
{
    static Loggers l;
    return l;
}

QElapsedTimer &processClock()
{
    static QElapsedTimer timer;
    return timer;
}

QString rule(QChar corner, QChar line)
{
    return QString(corner) + QString(119, line);
}

QString elapsedText(qint64 ns)
{
    // Cut to whole microseconds, then split: 3723000456789 ns is 3723000456 us, so 1 hour, 62 % 60
    // = 2 minutes, 3723 % 60 = 3 seconds and 456 micros, written 1:02:03.000456. Hours are not
    // wrapped and may pass 23.
    const qint64 us = ns / 1000;
    const qint64 hours = us / 3600000000LL;
    const qint64 minutes = (us / 60000000LL) % 60;
    const qint64 seconds = (us / 1000000LL) % 60;
    const qint64 micros = us % 1000000LL;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

QString reindentTwo(const QByteArray &fourSpaced)
{
    // QJsonDocument indents by four blanks; strings never hold raw line breaks,
    // so halving the leading blanks of each line is exact.
    QStringList lines = QString::fromUtf8(fourSpaced).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        qsizetype lead = 0;
        while (lead < line.size() && line.at(lead) == QLatin1Char(' '))
            ++lead;
        line = QString(lead / 2, QLatin1Char(' ')) + line.mid(lead);
    }
    // toJson ends with a line break, which split turns into an empty last line; kept, it would add
    // a blank glyph line to the record.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

LogFile::LogFile(const QString &path)
    : m_file(path)
{
    // A new file, owner-only from its creation: truncating the old one would
    // keep the descriptors that others opened on it while it was readable, and
    // a mode set after creation leaves a moment in which anyone may open it.
    QFile::remove(path);
    // NewOnly refuses an existing file, so if the removal failed the file stays closed and write
    // drops each block.
    m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner);
}

void LogFile::write(const QByteArray &block)
{
    if (!m_file.isOpen())
        return;
    m_file.write(block);
    m_file.flush();
}

Logger::Logger(std::shared_ptr<LogFile> file, bool enabled)
    : m_file(std::move(file))
    , m_enabled(enabled)
{
    // Only the first logger starts the clock; it runs on through destroyLoggers.
    if (!processClock().isValid())
        processClock().start();
}

QString Logger::messageText(const QVariant &message)
{
    const int type = message.typeId();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash
        || type == QMetaType::QJsonObject) {
        return reindentTwo(QJsonDocument(QJsonObject::fromVariantMap(message.toMap()))
                               .toJson(QJsonDocument::Indented));
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList
        || type == QMetaType::QJsonArray) {
        return reindentTwo(QJsonDocument(QJsonArray::fromVariantList(message.toList()))
                               .toJson(QJsonDocument::Indented));
    }
    if (!message.isValid() || message.isNull())
        return QStringLiteral("null");
    return message.toString();
}

// Masks nothing itself: log passes a masked copy, while a direct caller gets its message framed as
// given.
QByteArray Logger::formatRecord(const QVariant &message, const QTime &time, qint64 elapsedNs)
{
    QString out;
    out += rule(QChar(0x250C), QChar(0x2500)) + QLatin1Char('\n');
    out += QStringLiteral("\u2502 ") + time.toString(QStringLiteral("HH:mm:ss.zzz"))
           + QStringLiteral(" (+") + elapsedText(elapsedNs) + QStringLiteral(")\n");
    out += rule(QChar(0x251C), QChar(0x2504)) + QLatin1Char('\n');
    const QStringList lines = messageText(message).split(QLatin1Char('\n'));
    for (const QString &line : lines)
        out += QStringLiteral("\u2502 \U0001F41B ") + line + QLatin1Char('\n');
    out += rule(QChar(0x2514), QChar(0x2500)) + QLatin1Char('\n');
    return out.toUtf8();
}

void Logger::log(const QVariant &message)
{
    // Tested before masking, so a disabled logger costs no pattern matching.
    if (!m_enabled || !m_file)
        return;
    m_file->write(formatRecord(maskSecrets(message), QTime::currentTime(), processClock().nsecsElapsed()));
}

void createLoggers(const QString &directory, const QString &fileName)
{
    Loggers &l = loggers();
    // The first call settles the path: while the file object exists, a later directory or name is
    // ignored.
    if (!l.file) {
        // Without a support directory the log goes to the temporary folder, never to "/".
        const QString dir = directory.isEmpty() ? QDir::tempPath() : directory;
        QDir().mkpath(dir);
        l.file = std::make_shared<LogFile>(QDir(dir).filePath(fileName));
    }
    if (!l.production)
        l.production = std::make_unique<Logger>(l.file, true);
    if (!l.debug)
        l.debug = std::make_unique<Logger>(l.file, isDebugBuild());
}

QString logFilePath()
{
    return loggers().file ? loggers().file->path() : QString();
}

void destroyLoggers()
{
    // Also lets go of the file, so the next createLoggers makes a new one and may pick another
    // path.
    loggers() = Loggers{};
}

void logMessage(const QVariant &message)
{
    if (loggers().production)
        loggers().production->log(message);
}

void logDebug(const QVariant &message)
{
    if (loggers().debug)
        loggers().debug->log(message);
}

} // namespace vx
