#!/usr/bin/env bash
# The window's stalls and the hall's audio gaps while the library works (see main.cpp).
#
#   bench/gui_stall/run.sh BUILD_DIR [FILES] [BPM_SECONDS] [DATA_DIR]
#
# BUILD_DIR holds bench_gui_stall (cmake --build BUILD_DIR --target bench_gui_stall). FILES
# (default 20000) tagged MP3s of 3-5 s are made once in DATA_DIR (default a new folder under
# /tmp, removed at the end; given again, the files are reused), with a 10-minute song for the
# hall. The player runs in a throw-away home under xvfb-run at 1366 x 768.
# BENCH_STATUS=1 also prints the status bar's texts with their times.
set -euo pipefail
build=$(realpath "${1:?build folder}")
files=${2:-20000}
bpm_seconds=${3:-60}
here=$(dirname "$(realpath "$0")")
bench="$build/bench/gui_stall/bench_gui_stall"
[ -x "$bench" ] || { echo "no $bench; build the bench_gui_stall target first" >&2; exit 1; }
if [ -n "${4:-}" ]; then
  data=$(realpath -m "$4")
  mkdir -p "$data"
else
  data=$(mktemp -d "${TMPDIR:-/tmp}/quavera-stall-bench.XXXXXX")
  trap 'rm -rf "$data"' EXIT
fi
music="$data/music$files"
if [ ! -f "$music.done" ]; then
  echo "making $files tagged MP3s in $music"
  rm -rf "$data/proto" "$music"
  mkdir -p "$data/proto"
  for k in 0 1 2 3 4 5 6 7; do
    ffmpeg -nostdin -y -loglevel error -f lavfi \
      -i "sine=frequency=$((220 + 55 * k)):duration=$((3 + k % 3))" \
      -ac 2 -c:a libmp3lame -b:a 128k -map_metadata -1 "$data/proto/p$k.mp3"
  done
  /usr/bin/python3 "$here/../scan/make_library.py" "$data/proto" "$music" "$files"
  touch "$music.done"
fi
song="$data/hall.mp3"
[ -f "$song" ] || ffmpeg -nostdin -y -loglevel error -f lavfi -i "sine=frequency=330:duration=600" \
  -ac 2 -c:a libmp3lame -b:a 192k "$song"
sync

# KEEP_HOME=1 (with DATA_DIR) keeps the player's home in DATA_DIR, so a second run measures a
# rescan of a library that is already there instead of a first scan.
if [ -n "${KEEP_HOME:-}" ] && [ -n "${4:-}" ]; then
  home="$data/home$files"
  mkdir -p "$home"
else
  home=$(mktemp -d "${TMPDIR:-/tmp}/quavera-stall-home.XXXXXX")
  if [ -n "${4:-}" ]; then trap 'rm -rf "$home"' EXIT; else trap 'rm -rf "$home" "$data"' EXIT; fi
fi
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
unset QT_QPA_PLATFORM
dbus-run-session -- xvfb-run -a -s "-screen 0 1366x768x24" "$bench" "$music" "$song" "$bpm_seconds"
