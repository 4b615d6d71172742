#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DQUAVERA_WERROR=ON -DQUAVERA_BUILD_UI=ON >/dev/null
cmake --build build -j2
# The core library must stand on its own, without Qt Widgets.
cmake -S . -B build-core -G Ninja -DQUAVERA_WERROR=ON -DQUAVERA_BUILD_UI=OFF -DQUAVERA_BUILD_TESTS=OFF >/dev/null
cmake --build build-core -j2 --target quavera_core quavera-cli
./scripts/run-tests.sh build "$@"
