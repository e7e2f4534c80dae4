#!/usr/bin/env bash
# Times the connect button of the real client on the simulated tunnel against the backend
# stand-in: prints the median of connect press to "connected" over several runs and how much of it
# is the fixed waits. A measurement, not a test. Usage: scripts/bench_connect.sh [runs] [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-7}"
build="${2:-build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"${JOBS:-2}" --target bench_connect backend_standin profile_seed >/dev/null
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.qpa.*=false" "$build/tests/bench_connect" --runs "$runs"
