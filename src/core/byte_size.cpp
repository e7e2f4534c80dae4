#include "core/byte_size.h"

#include <cmath>

namespace vx {

QString formatByteSize(double bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    constexpr int lastUnit = int(std::size(units)) - 1;
    if (!std::isfinite(bytes) || bytes < 0)
        return {};
    // Whole steps of 1024 rather than a logarithm, whose rounding would put
    // exact powers of 1024 one unit too low.
    int unit = 0;
    double value = bytes;
    while (unit < lastUnit && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    const double rounded = std::floor(value + 0.5);
    return QString::number(rounded, 'f', 0) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace vx
