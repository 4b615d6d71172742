#!/usr/bin/env bash
# Two builds of quavera-cli on the same files, their runs interleaved, so that a change of
# the load on a shared machine falls on both alike.
#
#   bench/scan/compare.sh BUILD_A BUILD_B DATA_DIR [RUNS]
#
# DATA_DIR holds the libraries made by run.sh (run.sh BUILD RUNS DATA_DIR once first);
# RUNS (default 5) is the number of timed runs of each step and build. Steps, each timed as
# wall and CPU (user + system) seconds of the whole command, medians printed:
#   first scan of the 5,000 files into a new database, then a rescan of them unchanged;
#   a rescan of the 20,000 files unchanged (each build keeps its own database, scanned once
#   untimed first); a scan of an empty folder (the start-up in every other figure).
set -euo pipefail

a=$(realpath "${1:?first build folder}")/quavera-cli
b=$(realpath "${2:?second build folder}")/quavera-cli
data=$(realpath "${3:?data folder made by run.sh}")
runs=${4:-5}
for cli in "$a" "$b"; do
  [ -x "$cli" ] || { echo "no $cli" >&2; exit 1; }
done
[ -f "$data/lib5k.done" ] && [ -f "$data/lib20k.done" ] || {
  echo "no libraries in $data; run bench/scan/run.sh BUILD 1 $data first" >&2
  exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/quavera-scan-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty"

# Sets WALL and CPU for the command; its output is checked against the expected count.
timed() {
  local expected=$1 TIMEFORMAT='%3R %3U %3S' user sys got
  shift
  sync
  { time "$@" >"$work/out" 2>/dev/null; } 2>"$work/time"
  read -r WALL user sys <"$work/time"
  CPU=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
  got=$(tail -n 1 "$work/out")
  got=${got#files }  # "files N" last since the counts were added; a bare N before
  [ "$got" = "$expected" ] || { echo "expected $expected files, got '$got'" >&2; exit 1; }
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

declare -A results
record() {
  results[$1]="${results[$1]:-} $WALL"
  results[$1-cpu]="${results[$1-cpu]:-} $CPU"
}

for side in a b; do
  cli=${!side}
  rm -f "$work/$side-20k.db"*
  timed 20000 "$cli" scan "$data/lib20k" --db "$work/$side-20k.db" --no-pause
done

for r in $(seq "$runs"); do
  for side in a b; do
    cli=${!side}
    rm -f "$work/$side-5k.db"*
    timed 5000 "$cli" scan "$data/lib5k" --db "$work/$side-5k.db" --no-pause
    record "$side-first"
    timed 5000 "$cli" scan "$data/lib5k" --db "$work/$side-5k.db" --no-pause
    record "$side-rescan5k"
    timed 20000 "$cli" scan "$data/lib20k" --db "$work/$side-20k.db" --no-pause
    record "$side-rescan20k"
    timed 0 "$cli" scan "$work/empty" --db "$work/$side-empty.db" --no-pause
    record "$side-empty"
  done
  echo "run $r done"
done

echo
echo "A: $a"
echo "B: $b"
echo "medians of $runs runs        A wall    A cpu    B wall    B cpu"
for step in first rescan5k rescan20k empty; do
  # shellcheck disable=SC2086
  printf '%-26s %9.3f %8.3f %9.3f %8.3f\n' "$step" \
    "$(median ${results[a-$step]})" "$(median ${results[a-$step-cpu]})" \
    "$(median ${results[b-$step]})" "$(median ${results[b-$step-cpu]})"
done
# One line with the ratios of the watched figures (B is the baseline).
# shellcheck disable=SC2086
awk -v af="$(median ${results[a-first]})" -v bf="$(median ${results[b-first]})" \
    -v ae="$(median ${results[a-empty]})" -v be="$(median ${results[b-empty]})" 'BEGIN {
  printf "scan compare: first scan A/B %.3f (A %.3f s, B %.3f s); empty database A/B %.3f (A %.3f s, B %.3f s)\n",
    af / bf, af, bf, ae / be, ae, be
}'
