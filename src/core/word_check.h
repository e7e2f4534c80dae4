#pragma once

#include <QLatin1StringView>
#include <QStringView>

namespace vx {

// True when text is minLength to maxLength characters long and each is an ASCII letter, an ASCII
// digit or one of extra. Plain code rather than a pattern: these checks run on the way to the
// first frame, where compiling a regular expression costs more than the check itself.
bool isAsciiWord(QStringView text, qsizetype minLength, qsizetype maxLength, QLatin1StringView extra = {});

} // namespace vx
