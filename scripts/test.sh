#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs all tests:
# once with the widgets, and once more for the core and players alone, without Qt Widgets;
# then checks the desktop files and the Debian package made from the build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DQUAVERA_WERROR=ON -DQUAVERA_BUILD_UI=ON "${launcher[@]}" >/dev/null
cmake --build build -j2
# The core library must stand on its own, without Qt Widgets, with its own tests.
cmake -S . -B build-core -G Ninja -DQUAVERA_WERROR=ON -DQUAVERA_BUILD_UI=OFF "${launcher[@]}" >/dev/null
cmake --build build-core -j2
./scripts/run-tests.sh build "$@"
./scripts/run-tests.sh build-core "$@"
# What the desktop and the package manager see: entry, metadata, manual page, .deb.
./scripts/check-package.sh build
