#pragma once

#include <QtGlobal>

namespace vx::test {

// A loopback port that was free a moment ago and has nothing listening on it now.
quint16 closedLoopbackPort();

} // namespace vx::test
