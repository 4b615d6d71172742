#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the player needs.
# Idempotent: when everything is present it only checks and exits in a few seconds.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format
  # Caches compiled objects between builds and between the two build folders; a fast linker.
  ccache lld
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-httpserver-dev qt6-websockets-dev
  qt6-l10n-tools qt6-qpa-plugins libgl-dev
  qtkeychain-qt6-dev gnome-keyring dbus dbus-x11 libsecret-tools
  libvlc-dev vlc-plugin-base libvlc-bin
  libsqlite3-dev sqlite3
  libtag1-dev
  libaubio-dev aubio-tools
  libchromaprint-tools
  ffmpeg python3-mutagen
  qt6-translations-l10n
  # Printing the evening (the headers come with qt6-base-dev).
  libqt6printsupport6
  # Loudness: the EBU R128 measurement on audio decoded by FFmpeg's own libraries.
  libebur128-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  # The floor page's QR code; PDF text and page images for the print checks; a headless
  # browser for the floor page's check.
  libqrencode-dev poppler-utils chromium
  # The online service: its HTTP engine, password hashing and Qt Sql's SQLite driver.
  libmicrohttpd-dev libsodium-dev libqt6sql6-sqlite
  # The scan benchmark's yardstick, which CI runs once.
  beets
  xvfb xauth imagemagick fonts-dejavu-core fonts-noto-color-emoji
  # The test scripts' own tools: a D-Bus session (dbus-run-session, dbus-daemon) for the
  # keyring, and qmake6 for the layer check's header list.
  dbus-daemon qmake6
  # The package check: the icons, the desktop entry, the metadata, the manual page, and
  # cpack's DEB generator, which needs `file` and dpkg-shlibdeps (dpkg-dev) to find the
  # libraries the programs load, and binutils' strip and objdump.
  librsvg2-bin desktop-file-utils appstream man-db groff-base file dpkg-dev binutils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
