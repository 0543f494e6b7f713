#!/usr/bin/env bash
# Does all set-up (packages, build), then starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build_dir=${ORVANE_BUILD_DIR:-build}
exec "$build_dir/bin/orvane" "$@"
