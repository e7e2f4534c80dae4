#pragma once

#include <memory>

namespace vx {

class MethodChannel;

// Environment variable that picks the tunnel of a run: "simulated" gives the
// in-process simulated tunnel (local runs, benchmarks and tests); "service", or
// nothing, the tunnel service. Anything else is logged and gives the service.
inline constexpr const char *tunnelChoiceVariable = "VELMORIX_TUNNEL";
inline constexpr const char *simulatedTunnelChoice = "simulated";
inline constexpr const char *serviceTunnelChoice = "service";

// The tunnel channel of this run: the simulated tunnel only when asked for by
// name, else the tunnel service's socket, even while no service is running
// (its calls then fail as unavailable until one starts). The log says which.
std::shared_ptr<MethodChannel> createVpnChannel();

} // namespace vx
