#!/usr/bin/env bash
# Installs what is missing, then configures and builds into ${ORVANE_BUILD_DIR:-build}.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${ORVANE_BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
# Qt code generation can miss classes added to a library after its first build; make it look again.
rm -f "$build_dir"/*_autogen/timestamp
cmake --build "$build_dir" --parallel "$(nproc)"
