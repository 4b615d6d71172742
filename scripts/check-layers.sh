#!/usr/bin/env bash
# Fails when a file of the layers below the widgets includes a Qt Widgets or Qt GUI header.
# The core (settings, database, tags, models, controllers) and the players must build and
# run without a window, so they may use QtCore and QtNetwork only.
#
#   scripts/check-layers.sh [QT_INCLUDE_ROOT]
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)}
[ -d "$root/QtWidgets" ] || { echo "no Qt headers under $root" >&2; exit 2; }

# Every header name of the two modules, as <QWidget> and <QtWidgets/...> spell them.
names=$(ls "$root/QtWidgets" "$root/QtGui" | grep -E '^Q[A-Za-z0-9]+$' | sort -u | paste -sd'|')
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]((QtWidgets|QtGui)/[^>\"]*|($names))[>\"]"

core_dirs=(src/core src/local src/online src/event src/translations src/player src/cli)
core_files=(src/app/app_logger.h src/app/app_logger.cpp)
found=$(grep -rnE "$pattern" "${core_dirs[@]}" "${core_files[@]}" 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "These files below the widgets include a Qt Widgets or Qt GUI header:" >&2
  echo "$found" >&2
  exit 1
fi
