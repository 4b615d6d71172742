#!/usr/bin/env bash
# Starts the built player under Xvfb in a throw-away home (its own D-Bus session with an
# unlocked keyring, since start-up reads the credential store), waits, and saves a
# screenshot of the screen. Usage: scripts/screenshot.sh OUT.png [SECONDS] [BUILD_DIR]
set -euo pipefail
out=$(realpath -m "${1:?output png}")
secs=${2:-4}
build=$(realpath "${3:-$(dirname "$0")/../build}")
home=$(mktemp -d "${TMPDIR:-/tmp}/quavera-shot.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
unset QT_QPA_PLATFORM
dbus-run-session -- bash -c '
  echo -n "quavera-shot" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  xvfb-run -a -s "-screen 0 1600x900x24" bash -c "
    \"$1/quavera-player\" & pid=\$!
    sleep $2
    import -window root \"$3\"
    kill \$pid; wait \$pid 2>/dev/null || true"
  echo "--- app.log"; cat "$HOME/.quavera/app.log" 2>/dev/null || true' bash "$build" "$secs" "$out"
