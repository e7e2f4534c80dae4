#pragma once

#include <QString>

namespace vx {

// The application-support directory, read once per process; empty when the platform cannot give it.
QString supportDirectory();

} // namespace vx
