#!/usr/bin/env bash
# Screenshots of the floor display during a running evening (simulated audio), under Xvfb in a
# throw-away home with its own D-Bus session and an unlocked keyring.
# Usage: scripts/floor-shots.sh OUT_DIR [BUILD_DIR]
set -euo pipefail
out=$(realpath -m "${1:?output folder}")
build=$(realpath "${2:-$(dirname "$0")/../build}")
mkdir -p "$out"
home=$(mktemp -d "${TMPDIR:-/tmp}/quavera-floor.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
unset QT_QPA_PLATFORM
dbus-run-session -- bash -c '
  echo -n "quavera-shot" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  xvfb-run -a -s "-screen 0 1366x768x24" "$1/bench/floor_page/shots_floor" "$2"' \
  bash "$build" "$out"
