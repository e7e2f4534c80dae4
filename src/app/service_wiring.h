#pragma once

namespace vx {

// Connects the hooks that modules leave for each other to the real services:
// the configuration's fan-out, the API client's environment, the tunnel's
// country settings and the statics' lookups. Hooks of modules that are not
// part of the program yet stay as they are. Called once right after the
// services are registered; calling it again changes nothing.
void installServiceHooks();

} // namespace vx
