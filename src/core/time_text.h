#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace vx {

// Date-times stored as text (preferences such as "nextConfig") always use one
// form: ISO-8601 in UTC with milliseconds, e.g. "2026-01-31T08:15:00.250Z".
QString formatTimeText(const QDateTime &time);
// Reads the stored form; also accepts any ISO-8601 date-time and a plain count
// of milliseconds since the epoch (older values). nullopt for anything else.
std::optional<QDateTime> parseTimeText(const QString &text);

// The wall clock that timers, schedules and stamps read. The composition root hands the
// system clock to every service that reads one; tests hand their own.
using ClockSource = std::function<QDateTime()>;
// The system's wall clock in UTC.
QDateTime systemTime();

} // namespace vx
