#!/usr/bin/env bash
# Usage: bench/server_load/run.sh [BUILD_DIR] [PLAYERS] [SONGS] [STEADY_SECONDS] [VIEWERS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
shift || true
cmake --build "$build" --target bench_server_load quavera-server >/dev/null
exec "$build/bench/server_load/bench_server_load" "$@"
