#!/usr/bin/env bash
# Start-up benchmark: the client against a bare Qt Quick window of the same size
# (tools/bare_window), on the Release build in build-release, offscreen, with the simulated tunnel
# and against the backend stand-in. Each round runs, in a rotating order and each on a fresh
# profile in which the privacy consent is already stored: the bare window to its first frame, the
# client to its first frame (the start page) and the client to its home page. Prints every run,
# the medians of the time from process start, the CPU time and the peak memory, and the ratios
# of the client to the bare window at the first frame. It prints figures and judges none.
#   scripts/bench_startup.sh [runs]   (default 9; BENCH_TIMEOUT: seconds per run, default 60;
#                                      BENCH_JOBS: parallel build jobs, default all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [runs]" >&2
  exit 2
fi
export BUILD_DIR=build-release
source scripts/standin_env.sh

work=$(mktemp -d)
trap 'stop_standin; rm -rf "$work"' EXIT
build_release "$work/build.log" "${BENCH_JOBS:-$(nproc)}" velmorix bare_window backend_standin profile_seed
start_standin "$work"
python3 scripts/bench_startup.py --build-dir "$BUILD_DIR" --standin-url "$STANDIN_URL" \
  --runs "$runs" --timeout "${BENCH_TIMEOUT:-60}"
