#!/usr/bin/env bash
# Times the connect button of the real client on the simulated tunnel against the backend
# stand-in: prints the median of connect press to "connected" over several runs and how much of it
# is the fixed waits. A measurement, not a test, on the Release build.
#   scripts/bench_connect.sh [runs] [build dir]   (default 7 runs in build-release; BUILD_JOBS:
#                                                  parallel build jobs, default all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-7}"
build="${2:-build-release}"
BUILD_TYPE=Release BUILD_DIR="$build" bash scripts/build.sh bench_connect backend_standin profile_seed >/dev/null
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.qpa.*=false" "$build/tests/bench_connect" --runs "$runs"
