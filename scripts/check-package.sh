#!/usr/bin/env bash
# Usage: scripts/check-package.sh BUILD_DIR
# Checks what a desktop and a package manager see of the player and the online service, from
# a finished build:
# the desktop entry and the AppStream metadata validate, `cpack -G DEB` makes a package
# that holds what it should and depends on what the programs load, the manual page renders,
# and quavera-cli runs from the unpacked package.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?build folder}")
work=$(mktemp -d "${TMPDIR:-/tmp}/quavera-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

desktop-file-validate data/org.quavera.Player.desktop
appstreamcli validate --no-net --explain "$build/data/org.quavera.Player.metainfo.xml" >/dev/null \
  || appstreamcli validate --no-net "$build/data/org.quavera.Player.metainfo.xml"

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/quavera-player_*.deb)
version=$(sed -n 's/^project(QuaveraPlayer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(basename "$deb")" = "quavera-player_${version}_$(dpkg --print-architecture).deb" ] \
  || fail "unexpected package name $(basename "$deb")"

info=$(dpkg-deb --info "$deb")
depends=$(dpkg-deb --field "$deb" Depends)
# Found by dpkg-shlibdeps from the programs themselves, and named because they are loaded.
for need in libqt6widgets6 libvlc5 libsqlite3-0 libtag1v5 libaubio5 \
            libqt6keychain1 vlc-plugin-base qt6-qpa-plugins qt6-translations-l10n \
            gnome-keyring; do
  grep -q "\b$need\b" <<<"$depends" || fail "Depends lacks $need: $depends"
done
grep -q "^ Version: $version$" <<<"$info" || fail "version is not $version"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in ./usr/bin/quavera-player ./usr/bin/quavera-cli \
            ./usr/share/applications/org.quavera.Player.desktop \
            ./usr/share/icons/hicolor/scalable/apps/org.quavera.Player.svg \
            ./usr/share/icons/hicolor/48x48/apps/org.quavera.Player.png \
            ./usr/share/icons/hicolor/256x256/apps/org.quavera.Player.png \
            ./usr/share/metainfo/org.quavera.Player.metainfo.xml \
            ./usr/share/man/man1/quavera-cli.1.gz; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done

dpkg-deb -x "$deb" "$work/root"
warnings=$(MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/quavera-cli.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
MANWIDTH=80 man -l "$work/root/usr/share/man/man1/quavera-cli.1.gz" | grep -q "write-dances" \
  || fail "the manual page does not render its commands"
"$work/root/usr/bin/quavera-cli" --version | grep -qx "quavera-cli $version" \
  || fail "quavera-cli from the package does not run"

# The online service's own package: its program, system service and configuration, and
# none of the player's libraries.
server_deb=$(ls "$work"/out/quavera-server_*.deb)
[ "$(basename "$server_deb")" = "quavera-server_${version}_$(dpkg --print-architecture).deb" ] \
  || fail "unexpected package name $(basename "$server_deb")"
server_depends=$(dpkg-deb --field "$server_deb" Depends)
for need in libmicrohttpd12 libsodium23 libqt6sql6 libqt6sql6-sqlite adduser; do
  grep -q "\b$need\b" <<<"$server_depends" || fail "the server's Depends lacks $need: $server_depends"
done
for never in vlc libvlc libqt6widgets6 libqt6gui6 keychain gnome-keyring kwallet; do
  ! grep -qi "$never" <<<"$server_depends" || fail "the server depends on $never: $server_depends"
done
server_contents=$(dpkg-deb --contents "$server_deb" | awk '{print $6}')
for path in ./usr/bin/quavera-server ./usr/lib/systemd/system/quavera-server.service \
            ./usr/lib/systemd/system/quavera-server-backup.timer \
            ./etc/quavera-server/quavera-server.conf; do
  grep -qx "$path" <<<"$server_contents" || fail "the server package lacks $path"
done
! grep -q quavera-server <<<"$contents" || fail "the player package holds the server's files"
! grep -q quavera-player <<<"$server_contents" || fail "the server package holds the player"
dpkg-deb -x "$server_deb" "$work/server_root"
"$work/server_root/usr/bin/quavera-server" --help | grep -q "create-user NAME" \
  || fail "quavera-server from the package does not run"

# With the archive's package lists at hand, apt must be able to resolve the dependencies.
if [ -n "$(ls /var/lib/apt/lists/*_Packages 2>/dev/null)" ]; then
  apt-get install --simulate --no-install-recommends "$deb" "$server_deb" >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; fail "apt cannot resolve the package's dependencies"; }
fi
echo "check-package: $(basename "$deb") ok ($(du -k "$deb" | cut -f1) KiB)"
echo "check-package: $(basename "$server_deb") ok ($(du -k "$server_deb" | cut -f1) KiB)"
