#!/usr/bin/env bash
# Does all set-up (packages, build, test media), then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build_dir=${ORVANE_BUILD_DIR:-build}
bash scripts/make-testmedia.sh "$build_dir"
cd "$build_dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900
