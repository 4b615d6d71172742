#!/usr/bin/env bash
# The figures that a change of the scanner, the tag reader or the library list must not make
# worse, measured once each and printed one line per figure, for the log:
#
#   bench/guard.sh BUILD_DIR
#
# Not a test: nothing fails on a figure, only when a benchmark cannot run. Compare a change's
# figures with the line of the build before it (bench/scan/compare.sh for two builds side by
# side).
set -euo pipefail
build=$(realpath "${1:?build folder}")
here=$(dirname "$(realpath "$0")")
log=$(mktemp "${TMPDIR:-/tmp}/quavera-guard.XXXXXX")
trap 'rm -f "$log"' EXIT
"$here/scan/run.sh" "$build" 1 >"$log" 2>&1 || { cat "$log"; exit 1; }
grep '^scan guard:' "$log"
QT_QPA_PLATFORM=offscreen "$build/bench/library_search/bench_library_search" >"$log" 2>&1 ||
  { cat "$log"; exit 1; }
grep '^search guard:' "$log"
