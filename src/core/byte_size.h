#pragma once

#include <QString>

namespace vx {

// A byte count in base 1024 with no decimal places, from "B" to "YB":
// 1536 -> "2 KB", 1024 * 1024 - 1 -> "1024 KB" (the unit comes first, then
// the rounding). Counts below 1 use "B"; beyond "YB" the count grows.
// Answers an empty text for a negative or non-finite count.
QString formatByteSize(double bytes);

} // namespace vx
