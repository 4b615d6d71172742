#!/usr/bin/env bash
# Usage: bench/entry_choices/run.sh BUILD_DIR SHOTS_PREFIX [LANGUAGE: da or en]
# Saves SHOTS_PREFIX-{menu,dance-picker,alt-picker,manual-match}-{dark,light}.png, made in a
# throw-away HOME under Xvfb.
set -euo pipefail
build=$(realpath "${1:?build folder}")
shots=$(realpath -m "${2:?shots prefix}")
home=$(mktemp -d "${TMPDIR:-/tmp}/quavera-shots.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.cache" "$home/.config" "$home/.local/share" "$home/runtime"
chmod 700 "$home/runtime"
unset QT_QPA_PLATFORM
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
  xvfb-run -a -s "-screen 0 1600x1300x24" "$build/bench/entry_choices/bench_entry_choices" "$shots" "${3:-da}"
