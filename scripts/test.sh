#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs all tests; then
# builds what must stand without Qt Widgets (the libraries below the widgets and the command
# line) in a configuration that has none, and checks the desktop files and the Debian package
# made from the build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The two build folders share cached objects (paths are taken relative to the checkout),
  # and precompiled headers may be cached.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
cmake -S . -B build -G Ninja -DQUAVERA_WERROR=ON -DQUAVERA_BUILD_UI=ON "${launcher[@]}" >/dev/null
cmake --build build -j2
./scripts/run-tests.sh build "$@"
# The layers below the widgets link no Qt Widgets and their tests ran above without it; here
# they, and the command line, are built where Qt Widgets is not even looked for.
cmake -S . -B build-core -G Ninja -DQUAVERA_WERROR=ON -DQUAVERA_BUILD_UI=OFF \
      -DQUAVERA_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build build-core -j2 --target quavera-cli quavera_event quavera_playback
# What the desktop and the package manager see: entry, metadata, manual page, .deb.
./scripts/check-package.sh build
