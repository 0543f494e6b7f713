#!/usr/bin/env bash
# Does all set-up (packages, build), then starts the application. Builds only what the application
# needs (the program, the engine with its launchers, the manual); the test command builds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh orvane-application
build_dir=${ORVANE_BUILD_DIR:-build}
exec "$build_dir/bin/orvane" "$@"
