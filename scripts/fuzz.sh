#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers) into
# build-fuzz/ and runs each one over its kept corpus plus the given number of generated inputs.
#   scripts/fuzz.sh [runs]    runs defaults to 2000
# BUILD_JOBS sets the build's parallel jobs (default: every core).
# Installs clang and its libFuzzer runtime when missing (as root; otherwise skips with a message).
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-2000}"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
if [ "$(id -u)" = 0 ] && ! { installed clang && installed libclang-rt-dev; }; then
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clang libclang-rt-dev
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, fuzz targets skipped"
  exit 0
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, long) { return 0; }' \
    | clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - >/dev/null 2>&1; then
  echo "fuzz: clang's libFuzzer runtime not found, fuzz targets skipped"
  exit 0
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -G Ninja -DVX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  "${launcher[@]}" >/dev/null
cmake --build build-fuzz --target vxfuzz --parallel "${BUILD_JOBS:-$(nproc)}"

# New inputs go to a scratch folder: the kept corpus only changes by hand.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1

failed=()
for source in tests/fuzz/fuzz_*.cpp; do
  name="$(basename "$source" .cpp)"
  name="${name#fuzz_}"
  target="build-fuzz/tests/fuzz/fuzz_$name"
  corpus="tests/fuzz/corpus/$name"
  mkdir -p "$scratch/$name"
  echo "fuzz: $name ($runs inputs)"
  if ! "$target" -runs="$runs" -seed=1 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$scratch/" "$scratch/$name" "$corpus" >"$scratch/$name.log" 2>&1; then
    cat "$scratch/$name.log"
    mkdir -p build-fuzz/crashes
    cp "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-* build-fuzz/crashes/ 2>/dev/null || true
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]} (inputs kept in build-fuzz/crashes/)"
  exit 1
fi
echo "fuzz: every target passed"
