/*
 * Converts date-times to and from their stored text, with UTC on both sides.
 */
#include "core/time_text.h"

namespace vx {

QString formatTimeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> parseTimeText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    // Tried before ISO-8601, so bare digits are always milliseconds: "2026" is 2.026 seconds after
    // the epoch, not a year.
    const qint64 ms = trimmed.toLongLong(&isNumber);
    if (isNumber)
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

QDateTime systemTime()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace vx
