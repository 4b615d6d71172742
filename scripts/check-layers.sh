#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it, or a file of the layers below the
# widgets includes a Qt Widgets or Qt GUI header.
#
# The layers, each its own library linking only those below: core (with translations) <-
# local <- online <- event <- ui; player stands beside local, on core; the command line sits
# on online, the players and print (the evening's sheet, on local); app/ (the program's main)
# may use everything. The core, local, online, event and the players must build and run
# without a window, so they use QtCore, QtNetwork and QtDBus only; print and the command line
# may paint with Qt Gui but use no widget. The online service (server/) is a program of its
# own: it may use core at most, and no other folder includes it.
#
#   scripts/check-layers.sh [QT_INCLUDE_ROOT]
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)}
[ -d "$root/QtWidgets" ] || { echo "no Qt headers under $root" >&2; exit 2; }

# Every header name of the two modules, as <QWidget> and <QtWidgets/...> spell them.
names=$(ls "$root/QtWidgets" "$root/QtGui" | grep -E '^Q[A-Za-z0-9]+$' | sort -u | paste -sd'|')
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]((QtWidgets|QtGui)/[^>\"]*|($names))[>\"]"

status=0
core_dirs=(src/core src/local src/online src/event src/translations src/player src/server)
found=$(grep -rnE "$pattern" "${core_dirs[@]}" 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "These files below the widgets include a Qt Widgets or Qt GUI header:" >&2
  echo "$found" >&2
  status=1
fi
# The evening's sheet and the command line paint with Qt Gui, but never use a widget.
widget_names=$(ls "$root/QtWidgets" "$root/QtPrintSupport" 2>/dev/null | grep -E '^Q[A-Za-z0-9]+$' | sort -u | paste -sd'|')
widget_pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]((QtWidgets|QtPrintSupport)/[^>\"]*|($widget_names))[>\"]"
found=$(grep -rnE "$widget_pattern" src/print src/cli 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "These files of src/print or src/cli include a Qt Widgets header:" >&2
  echo "$found" >&2
  status=1
fi

# The folders a folder's files may include from ("app" is the generated version header).
declare -A allowed=(
  [core]="core translations"
  [translations]="translations core"
  [local]="core translations local"
  [player]="core translations player"
  [online]="core translations local online"
  [event]="core translations local online event"
  [print]="core translations local print"
  [cli]="core translations local online player print cli app"
  [ui]="core translations local online event player print ui app"
  [server]="core server"
)
for folder in "${!allowed[@]}"; do
  [ -d "src/$folder" ] || continue
  wrong=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "src/$folder" |
          awk -v allowed=" ${allowed[$folder]} " '{
            match($0, /include[[:space:]]*"[a-z_]+\//)
            target = substr($0, RSTART, RLENGTH); sub(/^include[[:space:]]*"/, "", target)
            sub(/\/$/, "", target)
            if (index(allowed, " " target " ") == 0) print
          }' || true)
  if [ -n "$wrong" ]; then
    echo "These files of src/$folder include from a layer above theirs (allowed: ${allowed[$folder]}):" >&2
    echo "$wrong" >&2
    status=1
  fi
done
# Nothing else reaches into the service.
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"server/' src --include='*.cpp' --include='*.h' |
        grep -v '^src/server/' || true)
if [ -n "$found" ]; then
  echo "These files outside src/server include the online service's headers:" >&2
  echo "$found" >&2
  status=1
fi
exit $status
