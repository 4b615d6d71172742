#!/usr/bin/env bash
# Usage: bench/startup/run.sh BUILD_DIR [SONGS] [RUNS]
# Builds a throw-away HOME with a database of SONGS songs (default 20000), then starts the
# benchmark RUNS times (default 5) under Xvfb, inside its own D-Bus session with an
# unlocked keyring (the start-up reads the credential store).
set -euo pipefail
build=$(realpath "${1:?build folder}")
songs=${2:-20000}
runs=${3:-5}
home=$(mktemp -d "${TMPDIR:-/tmp}/quavera-bench.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.cache" "$home/.config" "$home/.local/share" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
unset QT_QPA_PLATFORM
"$build/bench/startup/bench_startup" prepare "$songs"
exec dbus-run-session -- bash -c '
  echo -n "quavera-bench-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  for i in $(seq "$2"); do
    echo "--- run $i"
    xvfb-run -a -s "-screen 0 1600x900x24" "$1/bench/startup/bench_startup" run
  done' bash "$build" "$runs"
