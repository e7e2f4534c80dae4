#pragma once

#include <QString>

#include <algorithm>
#include <chrono>

namespace vx {

// A remaining time as hours:minutes:seconds from its whole seconds, hours unpadded ("0:04:59");
// never below zero.
inline QString countdownText(std::chrono::milliseconds remaining)
{
    const qint64 s = std::max<qint64>(std::chrono::duration_cast<std::chrono::seconds>(remaining).count(), 0);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace vx
