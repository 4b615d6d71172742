#!/usr/bin/env bash
# Runs one test with its own temporary HOME and XDG folders, so no test ever sees the
# user's own ~/.quavera, settings or keyring, nor another test's.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/quavera-test.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.cache" "$home/.config" "$home/.local/share" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
"$@"
