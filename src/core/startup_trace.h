#pragma once

#include <QLoggingCategory>

namespace vx {

// Marks of the start-up for timing it from outside (the start-up benchmark); off unless the
// logging rules turn on "velmorix.startup.debug".
Q_DECLARE_LOGGING_CATEGORY(lcStartupTrace)

} // namespace vx
