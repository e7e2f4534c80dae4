#pragma once

namespace vx {

// Creates the application objects, runs the start-up and the event loop.
int runMain(int argc, char *argv[]);

} // namespace vx
