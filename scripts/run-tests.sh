#!/usr/bin/env bash
# Runs the CTest suite of a build folder inside its own D-Bus session with an unlocked,
# throw-away gnome-keyring, headless. Extra arguments go to ctest.
set -euo pipefail
build=${1:-build}
shift || true
root=$(mktemp -d "${TMPDIR:-/tmp}/quavera-run.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/.cache" "$root/.local/share" "$root/.config" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root" XDG_DATA_HOME="$root/.local/share" XDG_CONFIG_HOME="$root/.config" \
       XDG_CACHE_HOME="$root/.cache" XDG_RUNTIME_DIR="$root/runtime" QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
exec dbus-run-session -- bash -c '
  echo -n "quavera-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  ctest --test-dir "$0" --output-on-failure -j2 "$@"' "$build" "$@"
