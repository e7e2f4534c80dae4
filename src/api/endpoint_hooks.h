#pragma once

namespace vx {

// Points the configuration and translation loaders at the registered API client's
// endpoints (configFanout().fetchConfigurations and fetchTranslations). Called at start-up
// once the client is registered; tests call it after resetting the fan-out.
void installEndpointHooks();

} // namespace vx
