#!/usr/bin/env bash
# Usage: bench/playlist/run.sh BUILD_DIR [ENTRIES] [SHOTS_PREFIX]
# Times one change and the autosave on a list of ENTRIES (default 500) in a throw-away
# HOME under Xvfb, and with SHOTS_PREFIX also saves the two screenshots.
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
    xvfb-run -a -s "-screen 0 1600x1300x24" "$build/bench/playlist/bench_playlist" "$@"
  rm -rf "$home"
}
unset QT_QPA_PLATFORM
run change "$entries"
run autosave "$entries"
if [ -n "$shots" ]; then
  run shots "$(realpath -m "$shots")"
fi
