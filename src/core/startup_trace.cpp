/*
 * Defines the start-up logging category, which passes warnings and above by default.
 */
#include "core/startup_trace.h"

namespace vx {

Q_LOGGING_CATEGORY(lcStartupTrace, "velmorix.startup", QtWarningMsg)

} // namespace vx
