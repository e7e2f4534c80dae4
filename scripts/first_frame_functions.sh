#!/usr/bin/env bash
# Remakes cmake/first_frame_functions.txt from a run of the Release client up to its first frame
# (under callgrind, offscreen, against the backend stand-in), then relinks the client with it.
# Worth running after changes to what the start-up runs; a stale list only costs start-up memory.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=build-release
source scripts/standin_env.sh

work=$(mktemp -d)
trap 'stop_standin; rm -rf "$work"' EXIT
build_release "$work/build.log" velmorix backend_standin profile_seed
start_standin "$work"
python3 scripts/first_frame_functions.py --build-dir "$BUILD_DIR" --standin-url "$STANDIN_URL"
cmake --build "$BUILD_DIR" --parallel "${BUILD_JOBS:-$(nproc)}" --target velmorix >/dev/null
