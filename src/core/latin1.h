#pragma once

#include <QString>

namespace vx {

// A QString of a Latin-1 literal (keys, property names, route words): a plain conversion, since
// QStringLiteral inside coroutine expressions trips the compiler.
inline QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace vx
