#pragma once

#include <qcoro/qcorotask.h>

namespace vx {

// The window service needs no preparation on this desktop; the step keeps its place.
QCoro::Task<> ensureWindowServiceInitialized();

} // namespace vx
