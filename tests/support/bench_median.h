#pragma once

#include <QList>

#include <algorithm>

namespace vx::test {

// The middle one of the values taken by a benchmark; 0 when none were.
inline qint64 medianOf(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace vx::test
