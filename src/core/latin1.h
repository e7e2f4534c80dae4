#pragma once

#include <QString>

namespace vx {

// A QString of a Latin-1 literal (keys, property names, route words).
inline QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace vx
