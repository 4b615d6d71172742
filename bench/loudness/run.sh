#!/usr/bin/env bash
# Loudness measuring against ffmpeg's ebur128 filter, and the background run in the window.
#
#   bench/loudness/run.sh BUILD_DIR [MUSIC_FOLDER] [SECONDS]
#
# BUILD_DIR holds quavera-cli and bench/loudness/bench_loudness_window (build the targets
# quavera-cli and bench_loudness_window). It prints:
#  1. speed: the CPU time (user + system) of one `quavera-cli loudness` call over every file
#     against ffmpeg -af ebur128 run once per file, per song, on 3-minute songs (pink noise
#     with a beat and a melody) as MP3 and FLAC, and the time of one 3-minute MP3 and FLAC;
#  2. accuracy: ours against ffmpeg's integrated loudness (three decimals, from its frame
#     metadata; mono as dual mono, as the player counts it) on tones, pink noise and a click track from -30 to -6 LUFS, and on real
#     recordings from Debian packages (fetched with apt-get download, unpacked under /tmp);
#  3. with MUSIC_FOLDER: the window while the library's loudness is measured (a search
#     keystroke and the window thread's lateness, SECONDS of typing, default 30), then a
#     `quavera-cli loudness --scan` killed with -9 mid-run: the database must pass SQLite's
#     integrity check, hold no row without a loudness unless it is marked undecodable, and a
#     second run finishes the rest.
# Everything is made in a folder under /tmp that is removed at the end; the music folder is
# only read.
set -euo pipefail
build=$(realpath "${1:?build folder}")
music=${2:-}
seconds=${3:-30}
cli="$build/quavera-cli"
[ -x "$cli" ] || { echo "no $cli; build the quavera-cli target first" >&2; exit 1; }
data=$(mktemp -d "${TMPDIR:-/tmp}/quavera-loudness-bench.XXXXXX")
trap 'rm -rf "$data"' EXIT
export HOME="$data/home" XDG_CONFIG_HOME="$data/home/.config" XDG_DATA_HOME="$data/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

cpu() { # cpu COMMAND...: user+system seconds of the command and its children
  /usr/bin/time -f '%U %S' -o "$data/time" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.3f", $1 + $2 }' "$data/time"
}
ffmpeg_i() { # the integrated loudness of ffmpeg's ebur128 filter, three decimals
  ffmpeg -nostdin -nostats -v error -i "$1" \
    -af "ebur128=metadata=1:framelog=verbose:dualmono=true,ametadata=mode=print:key=lavfi.r128.I:file=-" \
    -f null - 2>/dev/null | sed -n 's/^lavfi.r128.I=//p' | tail -1
}
ours_i() { "$cli" loudness "$@" 2>/dev/null | sed -n 's/.*"lufs": \(-\?[0-9.]*\).*/\1/p'; }

echo "== speed: 3-minute songs"
mkdir -p "$data/songs"
for i in 1 2 3 4 5 6; do
  src="anoisesrc=color=pink:d=180:seed=$i:a=0.3,volume='0.6+0.4*sin(2*PI*2*t)':eval=frame"
  ffmpeg -nostdin -v error -f lavfi -i "$src" -f lavfi -i "sine=f=$((200 + 40 * i)):d=180" \
    -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
    -ar 44100 "$data/songs/song$i.wav"
  ffmpeg -nostdin -v error -i "$data/songs/song$i.wav" -b:a 192k "$data/songs/song$i.mp3"
  ffmpeg -nostdin -v error -i "$data/songs/song$i.wav" "$data/songs/song$i.flac"
  rm "$data/songs/song$i.wav"
done
for ext in mp3 flac; do
  files=("$data"/songs/*.$ext)
  n=${#files[@]}
  ours=$(cpu "$cli" loudness "${files[@]}")
  theirs=$(cpu sh -c 'for f; do ffmpeg -nostdin -nostats -i "$f" -af ebur128=framelog=verbose -f null - ; done' sh "${files[@]}")
  one=$(cpu "$cli" loudness "${files[0]}")
  awk -v e=$ext -v n=$n -v o="$ours" -v t="$theirs" -v one="$one" 'BEGIN {
    printf "%-5s %d songs: ours %.3f s CPU per song, ffmpeg ebur128 %.3f s per song (ours/ffmpeg %.2f); one song in its own call %.3f s\n",
      e, n, o / n, t / n, o / t, one }'
done

echo "== accuracy: generated material (ours - ffmpeg, LU)"
mkdir -p "$data/gen"
printf '%-28s %9s %9s %7s\n' file ours ffmpeg diff
worst=0
check() { # check FILE
  local o f
  o=$(ours_i "$1"); f=$(ffmpeg_i "$1")
  printf '%-28s %9s %9s %7s\n' "$(basename "$1")" "$o" "$f" "$(awk -v o="$o" -v f="$f" 'BEGIN { printf "%+.3f", o - f }')"
  worst=$(awk -v o="$o" -v f="$f" -v w="$worst" 'BEGIN { d = o - f; if (d < 0) d = -d; print (d > w ? d : w) }')
}
for level in -30 -24 -18 -12 -6; do
  for kind in tone pink clicks; do
    case $kind in
      tone) src="sine=f=997:d=20:sample_rate=48000" ;;
      pink) src="anoisesrc=color=pink:d=20:seed=3" ;;
      clicks) src="aevalsrc=if(lt(mod(t\\,0.5)\\,0.02)\\,sin(2*PI*1000*t)\\,0):s=44100:d=20" ;;
    esac
    raw="$data/gen/raw.wav"
    ffmpeg -nostdin -y -v error -f lavfi -i "$src" -ac 2 "$raw"
    # Brought to the level by ffmpeg's own measure, so the files span -30..-6 LUFS.
    now=$(ffmpeg_i "$raw")
    gain=$(awk -v l="$level" -v n="$now" 'BEGIN { printf "%.3f", l - n }')
    for ext in mp3 flac; do
      out="$data/gen/$kind$level.$ext"
      ffmpeg -nostdin -y -v error -i "$raw" -af "volume=${gain}dB" "$out"
      check "$out"
    done
  done
done
echo "worst difference: $worst LU"

echo "== accuracy: real recordings from Debian packages"
mkdir -p "$data/deb" && (cd "$data/deb" && apt-get download -qq chromium-bsu-data sound-theme-freedesktop >/dev/null 2>&1 &&
  for d in *.deb; do dpkg-deb -x "$d" x; done) || echo "(the packages could not be fetched)"
worst=0
while IFS= read -r f; do check "$f"; done < <(find "$data/deb/x" -type f \( -name '*.wav' -o -name '*.oga' -o -name '*.ogg' \) -size +40k 2>/dev/null | sort)
echo "worst difference: $worst LU"

[ -n "$music" ] || exit 0
music=$(realpath "$music")
echo "== the window during the background run over $music"
bench="$build/bench/loudness/bench_loudness_window"
if [ -x "$bench" ]; then
  (cd "$data" && QT_QPA_PLATFORM=offscreen "$bench" "$music" "$seconds")
else
  echo "no $bench; build the bench_loudness_window target"
fi

echo "== kill -9 during quavera-cli loudness --scan"
db="$data/kill.db"
"$cli" scan "$music" --db "$db" --no-pause >/dev/null 2>&1
"$cli" loudness --scan --db "$db" --no-pause >/dev/null 2>&1 &
pid=$!
sleep 4
kill -9 $pid
wait $pid 2>/dev/null || true
echo "rows after the kill: $(sqlite3 "$db" 'SELECT COUNT(*) FROM song_loudness')"
echo "integrity: $(sqlite3 "$db" 'PRAGMA integrity_check')"
echo "rows without loudness and not marked: $(sqlite3 "$db" 'SELECT COUNT(*) FROM song_loudness WHERE lufs IS NULL AND undecodable = 0')"
"$cli" loudness --scan --db "$db" --no-pause 2>/dev/null
echo "songs with a present file: $(sqlite3 "$db" 'SELECT COUNT(DISTINCT song_id) FROM files WHERE file_missing = 0'), rows: $(sqlite3 "$db" 'SELECT COUNT(*) FROM song_loudness')"
