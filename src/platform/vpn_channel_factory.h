#pragma once

#include <memory>

namespace vx {

class MethodChannel;

// The tunnel channel of this run: the tunnel service when its socket exists,
// else the simulated tunnel. The log says which was taken.
std::shared_ptr<MethodChannel> createVpnChannel();

} // namespace vx
