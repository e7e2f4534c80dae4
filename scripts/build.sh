#!/usr/bin/env bash
# Configures and builds the client, its tools and its tests.
# BUILD_TYPE (default Debug) and BUILD_DIR (default build) choose the configuration and its folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" "${launcher[@]}" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
