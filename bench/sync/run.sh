#!/usr/bin/env bash
# Usage: bench/sync/run.sh BUILD_DIR [SONGS] [LISTS]
#        bench/sync/run.sh BUILD_DIR merge ENTRIES [LISTS] [ARTISTS] [without-index]
#        (the merge of a large pull alone; see bench/sync/main.cpp)
# Runs the synchronisation benchmark in a throw-away HOME. The benchmark's own last line is
# the peak memory of the synchronising process; /usr/bin/time -v adds the elapsed time and the
# largest resident size of the process and its children (the stand-in child, which holds
# everything twice, is usually the largest).
set -euo pipefail
build=$(realpath "${1:?build folder}")
shift
home=$(mktemp -d "${TMPDIR:-/tmp}/quavera-bench.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.cache" "$home/.config" "$home/.local/share" "$home/runtime"
chmod 700 "$home/runtime"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
  /usr/bin/time -v "$build/bench/sync/bench_sync" "$@" 2> >(grep -E "Maximum resident|Elapsed" >&2)
