#!/usr/bin/env bash
# Start-up benchmark: the client against two windows of the same size (tools/bare_window): a plain
# Qt Quick view and a Controls window. On the Release build in build-release, offscreen, with the
# simulated tunnel and against backend stand-ins. Each round runs, in a rotating order and each on
# a fresh profile in which the privacy consent is already stored: both windows to their first
# frames, the client to its first frame (the start page) and to its home page; against a stand-in
# serving 2,000 nodes, the client to home and to its nodes page; against a stand-in 100 ms of
# round trip away, over HTTP and over HTTPS, the client to home. Prints every run, the medians of
# the time from process start, the CPU time, the peak, resident and private memory, the first
# frame, and then each figure a target speaks of beside that target, with its ratio or its round
# trips (the first frame and memory against the plain window, the round trips home takes).
#   scripts/bench_startup.sh [runs]   (default 9; BENCH_TIMEOUT: seconds per run, default 60;
#                                      BUILD_JOBS: parallel build jobs, default all cores)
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
standins=()
stop_standins() {
  local pid
  for pid in "${standins[@]}"; do
    STANDIN_PID=$pid
    stop_standin
  done
}
trap 'stop_standins; rm -rf "$work"' EXIT
build_release "$work/build.log" velmorix bare_window backend_standin profile_seed
mkdir -p "$work/small" "$work/many" "$work/far"
start_standin "$work/small"
standins+=("$STANDIN_PID")
small_url=$STANDIN_URL
start_standin "$work/many" --nodes 2000
standins+=("$STANDIN_PID")
many_url=$STANDIN_URL
far_ms=100
start_standin "$work/far" --round-trip-ms "$far_ms"
standins+=("$STANDIN_PID")
far_url=$STANDIN_URL
# The same distance over HTTPS, as the real backend is, with a certificate authority made now
# that only these runs' API client trusts.
mkdir -p "$work/far-tls"
make_api_tls "$work/far-tls/tls"
start_standin "$work/far-tls" --round-trip-ms "$far_ms" --tls-cert "$work/far-tls/tls/api.crt" \
  --tls-key "$work/far-tls/tls/api.key"
standins+=("$STANDIN_PID")
far_tls_url=$STANDIN_URL
python3 scripts/bench_startup.py --build-dir "$BUILD_DIR" --standin-url "$small_url" \
  --many-nodes-url "$many_url" --far-url "$far_url" --far-round-trip-ms "$far_ms" \
  --far-tls-url "$far_tls_url" --far-tls-ca "$work/far-tls/tls/ca.crt" --runs "$runs" \
  --timeout "${BENCH_TIMEOUT:-60}"
