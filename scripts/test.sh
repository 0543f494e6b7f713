#!/usr/bin/env bash
# Does all set-up (packages, build, test media), then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build_dir=${ORVANE_BUILD_DIR:-build}
bash scripts/make-testmedia.sh "$build_dir"
cd "$build_dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900
# The self-test battery against the real engine, started in the folder that holds testmedia/ so that every
# group runs; its report stays in this log, and any failed check (exit status 1) or a hang fails the run.
echo "orvane --selftest:"
timeout --kill-after=10 600 ./bin/orvane --selftest
