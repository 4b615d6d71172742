#!/usr/bin/env bash
# Library scan against beets, on generated MP3s.
#
#   bench/scan/run.sh BUILD_DIR [RUNS] [DATA_DIR]
#
# BUILD_DIR holds quavera-cli (cmake --build BUILD_DIR --target quavera-cli). RUNS (default 3)
# is the number of timed runs of each step; the figures are their medians. DATA_DIR (default a
# new folder under /tmp, removed at the end) keeps the generated files; given again, the files
# already there are reused.
#
# Steps, each timed as wall and CPU (user + system) seconds of the whole command:
#   1. 5,000 MP3s of 3-5 s (8 prototypes made once with ffmpeg, copied and tagged with
#      title/artist/album/track, a third with one or two TXXX dance frames) in
#      Artist/Album folders;
#   2. quavera-cli scan of them into a new database (pauses off), then a rescan of the same
#      unchanged files into that database;
#   3. beets importing the same files as they are (-A: no autotagging, -C: no copying,
#      -W: no tag writing, -q: no questions) into a new library with no plugins; its
#      MusicBrainz host points at a closed local port, so it cannot reach the network;
#   4. 20,000 files (four hard-linked copies of the 5,000 in nested folders): one first scan,
#      then the timed rescans of the unchanged files;
#   5. a scan of an empty folder: the start-up that every figure above includes.
# Installs beets, ffmpeg and python3-mutagen with apt-get when they are missing. The files are
# read from the page cache in every run (they were just written), for us and for beets alike;
# the databases are on the file system of DATA_DIR.
set -euo pipefail

build=$(realpath "${1:?build folder}")
runs=${2:-3}
here=$(dirname "$(realpath "$0")")
cli="$build/quavera-cli"
[ -x "$cli" ] || { echo "no $cli; build the quavera-cli target first" >&2; exit 1; }
if [ -n "${3:-}" ]; then
  data=$(realpath -m "$3")
  mkdir -p "$data"
else
  data=$(mktemp -d "${TMPDIR:-/tmp}/quavera-scan-bench.XXXXXX")
  trap 'rm -rf "$data"' EXIT
fi

install_missing() {
  local missing=()
  command -v beet >/dev/null || missing+=(beets)
  command -v ffmpeg >/dev/null || missing+=(ffmpeg)
  /usr/bin/python3 -c 'import mutagen' 2>/dev/null || missing+=(python3-mutagen)
  if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  fi
}

# Runs the command with standard output to $data/out and standard error discarded; sets
# WALL and CPU (user + system) in seconds. Dirty pages are flushed first: a database commit
# waits for the file system's journal, and so for whatever was written before it (right after
# the files were made, that inflated our first scan from 3 s to over 20 s).
timed() {
  local TIMEFORMAT='%3R %3U %3S' user sys
  sync
  { time "$@" >"$data/out" 2>/dev/null; } 2>"$data/time"
  read -r WALL user sys <"$data/time"
  CPU=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

expect_count() {
  local got
  got=$(tail -n 1 "$data/out")
  got=${got#files }  # "files N" last since the counts were added; a bare N before
  [ "$got" = "$1" ] || { echo "expected $1 files, the scan reported '$got'" >&2; exit 1; }
}

install_missing

lib5k="$data/lib5k"
lib20k="$data/lib20k"
if [ ! -f "$data/lib5k.done" ]; then
  echo "making 5,000 tagged MP3s in $lib5k"
  rm -rf "$data/proto" "$lib5k"
  mkdir -p "$data/proto"
  for k in 0 1 2 3 4 5 6 7; do
    ffmpeg -nostdin -y -loglevel error -f lavfi \
      -i "sine=frequency=$((220 + 55 * k)):duration=$((3 + k % 3))" \
      -ac 2 -c:a libmp3lame -b:a 128k -map_metadata -1 "$data/proto/p$k.mp3"
  done
  /usr/bin/python3 "$here/make_library.py" "$data/proto" "$lib5k" 5000
  touch "$data/lib5k.done"
fi
if [ ! -f "$data/lib20k.done" ]; then
  echo "linking 20,000 files in $lib20k"
  rm -rf "$lib20k"
  mkdir -p "$lib20k"
  for k in 1 2 3 4; do cp -al "$lib5k" "$lib20k/shelf$k"; done
  touch "$data/lib20k.done"
fi
echo "5,000 files: $(du -sh "$lib5k" | cut -f1); median of $runs runs each"
echo

db="$data/scan.db"
echo "our first scan:  $cli scan $lib5k --db $db --no-pause"
echo "our rescan:      the same command again"
first=() first_cpu=() again=() again_cpu=()
for r in $(seq "$runs"); do
  rm -f "$db" "$db-wal" "$db-shm"
  timed "$cli" scan "$lib5k" --db "$db" --no-pause
  expect_count 5000
  first+=("$WALL") first_cpu+=("$CPU")
  timed "$cli" scan "$lib5k" --db "$db" --no-pause
  expect_count 5000
  again+=("$WALL") again_cpu+=("$CPU")
  echo "  run $r: first ${first[-1]} s (cpu ${first_cpu[-1]}), rescan ${again[-1]} s (cpu ${again_cpu[-1]})"
done
/usr/bin/python3 - "$db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
count = lambda table: db.execute(f"SELECT count(*) FROM {table}").fetchone()[0]
print(f"  database: {count('songs')} songs, {count('files')} files, {count('dances')} dances, "
      f"{count('song_dances')} song-dance links")
PY

beetsdir="$data/beets"
echo
echo "beets import:    BEETSDIR=$beetsdir beet import -A -C -W -q $lib5k"
beets=() beets_cpu=()
for r in $(seq "$runs"); do
  rm -rf "$beetsdir"
  mkdir -p "$beetsdir/music"
  cat >"$beetsdir/config.yaml" <<YAML
directory: $beetsdir/music
library: $beetsdir/library.db
plugins: []
musicbrainz:
  host: 127.0.0.1:9
import:
  log: $beetsdir/import.log
YAML
  timed env BEETSDIR="$beetsdir" beet import -A -C -W -q "$lib5k"
  beets+=("$WALL") beets_cpu+=("$CPU")
  items=$(BEETSDIR="$beetsdir" beet ls | wc -l)
  echo "  run $r: $WALL s (cpu $CPU), $items items in the library"
  [ "$items" = 5000 ] || { echo "beets imported $items items, not 5000" >&2; exit 1; }
done

db20k="$data/scan20k.db"
echo
echo "20,000 files:    $cli scan $lib20k --db $db20k --no-pause (once, then timed rescans)"
rm -f "$db20k" "$db20k-wal" "$db20k-shm"
timed "$cli" scan "$lib20k" --db "$db20k" --no-pause
expect_count 20000
echo "  first scan: $WALL s (cpu $CPU)"
big=() big_cpu=()
for r in $(seq "$runs"); do
  timed "$cli" scan "$lib20k" --db "$db20k" --no-pause
  expect_count 20000
  big+=("$WALL") big_cpu+=("$CPU")
  echo "  run $r: rescan $WALL s (cpu $CPU)"
done

# The program's own start-up (loading its libraries, opening the database) is part of every
# figure above; a scan of an empty folder shows how much.
empty="$data/empty"
mkdir -p "$empty"
echo
echo "start-up:        $cli scan $empty --db $data/empty.db --no-pause (an empty folder)"
boot=() boot_cpu=()
for r in $(seq "$runs"); do
  timed "$cli" scan "$empty" --db "$data/empty.db" --no-pause
  expect_count 0
  boot+=("$WALL") boot_cpu+=("$CPU")
done

m_first=$(median "${first[@]}")
m_beets=$(median "${beets[@]}")
m_big=$(median "${big[@]}")
m_boot=$(median "${boot[@]}")
echo
echo "medians of $runs runs             wall s    cpu s"
printf '%-32s %8.3f %8.3f\n' "5,000 files, our first scan" "$m_first" "$(median "${first_cpu[@]}")"
printf '%-32s %8.3f %8.3f\n' "5,000 files, our rescan" "$(median "${again[@]}")" "$(median "${again_cpu[@]}")"
printf '%-32s %8.3f %8.3f\n' "5,000 files, beets import" "$m_beets" "$(median "${beets_cpu[@]}")"
printf '%-32s %8.3f %8.3f\n' "20,000 files, our rescan" "$m_big" "$(median "${big_cpu[@]}")"
printf '%-32s %8.3f %8.3f\n' "empty folder (start-up)" "$m_boot" "$(median "${boot_cpu[@]}")"
# One line with every figure that is watched, for a log to be read or searched.
awk -v ours="$m_first" -v beets="$m_beets" -v big="$m_big" -v boot="$m_boot" 'BEGIN {
  ratio = ours / beets
  printf "scan guard: first scan / beets import %.3f (goal at most 0.05: %s); first scan %.3f s, beets %.3f s; 20,000-file rescan %.3f s (goal under 0.2 s: %s); new empty database %.3f s (goal at most 0.03 s: %s)\n",
    ratio, ratio <= 0.05 ? "met" : "MISSED", ours, beets, big, big < 0.2 ? "met" : "MISSED",
    boot, boot <= 0.03 ? "met" : "MISSED"
}'
