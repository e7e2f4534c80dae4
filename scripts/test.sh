#!/usr/bin/env bash
# Installs what is needed, checks the layering, builds the Debug and the Release configuration
# and runs every test (CTest) in both; the fuzz targets run over their kept inputs among them.
# Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 scripts/check_layers.py
for config in Debug Release; do
  dir=build
  [ "$config" = Release ] && dir=build-release
  echo "== $config build =="
  BUILD_TYPE=$config BUILD_DIR=$dir bash scripts/build.sh
  (cd "$dir" && ctest --output-on-failure --parallel "$(nproc)" "$@")
done
