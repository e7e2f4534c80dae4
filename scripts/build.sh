#!/usr/bin/env bash
# Configures and builds the given targets, or everything (the client, its tools and its tests).
#   scripts/build.sh [TARGET...]
# BUILD_TYPE (default Debug) and BUILD_DIR (default build) choose the configuration and its
# folder; BUILD_JOBS (default: the number of cores) caps the parallel compiler jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
options=()
if command -v ccache >/dev/null 2>&1; then
  options=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# clang (see CMakeLists.txt); a folder configured with GCC before is configured afresh.
compiler="${CXX:-$(command -v clang++-16 || command -v clang++ || true)}"
if [ -n "$compiler" ]; then
  options+=(-DCMAKE_CXX_COMPILER="$compiler")
  # CMake cannot switch the compiler of a configured folder in place: start its cache afresh.
  cache="$build_dir/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$(readlink -f "$compiler")\|CMAKE_CXX_COMPILER:[A-Z]*=$compiler" "$cache"; then
    rm -f "$cache"
  fi
fi
targets=()
if [ $# -gt 0 ]; then
  targets=(--target "$@")
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" "${options[@]}" >/dev/null
cmake --build "$build_dir" --parallel "${BUILD_JOBS:-$(nproc)}" "${targets[@]}"
