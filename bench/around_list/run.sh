#!/usr/bin/env bash
# Usage: bench/around_list/run.sh BUILD_DIR [ENTRIES] [SHOTS_PREFIX]
# Times the availability checks on a list of ENTRIES (default 500, a third of their files
# missing) in a throw-away HOME under Xvfb, and with SHOTS_PREFIX also saves the screenshots.
set -euo pipefail
build=$(realpath "${1:?build folder}")
entries=${2:-500}
shots=${3:-}
run() {
  local home
  home=$(mktemp -d "${TMPDIR:-/tmp}/quavera-bench.XXXXXX")
  mkdir -p "$home/.cache" "$home/.config" "$home/.local/share" "$home/runtime"
  chmod 700 "$home/runtime"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" QUAVERA_VLC_ARGS=--aout=adummy \
    xvfb-run -a -s "-screen 0 1600x1300x24" "$build/bench/around_list/bench_around_list" "$@"
  rm -rf "$home"
}
unset QT_QPA_PLATFORM
run availability "$entries"
if [ -n "$shots" ]; then
  run shots "$(realpath -m "$shots")"
fi
