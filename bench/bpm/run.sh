#!/usr/bin/env bash
# Tempo analysis against aubio and bpm-tools, on generated rhythm tracks of known tempo.
#
#   bench/bpm/run.sh BUILD_DIR [SECONDS] [TEMPOS...]
#
# BUILD_DIR holds quavera-cli (cmake --build BUILD_DIR --target quavera-cli). For each tempo
# (default 80 96 100 120 128 140 150 174 180) it makes a click track (1 kHz blips of 20 ms on
# every beat) and a drum pattern (a falling-pitch kick on the beat, a noise hat on the
# off-beat), SECONDS long (default 70), each encoded as MP3, FLAC and M4A.
# A tempo written A/B@S is a mixed track of exactly 60 s, so that every tool hears the minute we
# analyse: tempo A up to S seconds, then tempo B (restarting its beat at S), or a 440 Hz tone
# (B = tone) or silence (B = silence) to the end. Its true tempo is A, the one that fills most of
# the minute. The defaults add 100/130@40 120/tone@48 120/silence@48 140/96@45 96/174@50.
# It prints one row per file with:
#   ours     quavera-cli bpm FILE  (first 60 s), with its wall time per song including start-up
#   aubio    aubio tempo FILE  (whole file; it prints one tempo, the mean of the tempos of
#            its beat intervals)
#   aubio med 60 / the median interval between the beats that aubio beat FILE prints
#   bpm      ffmpeg -i FILE -f f32le -ac 1 -ar 44100 - | bpm  (bpm-tools, whole file, its
#            default range 84-146 BPM)
#   bpm wide the same with bpm -m 60 -x 200
# Rows where our result is more than 0.5 BPM off the true tempo are marked OFF.
# Installs ffmpeg, aubio-tools and bpm-tools with apt-get when they are missing. The tracks
# go to a folder under /tmp that is removed at the end.
set -euo pipefail

build=$(realpath "${1:?build folder}")
seconds=${2:-70}
shift $(( $# >= 2 ? 2 : 1 ))
tempos=("$@")
[ ${#tempos[@]} -gt 0 ] ||
  tempos=(80 96 100 120 128 140 150 174 180 100/130@40 120/tone@48 120/silence@48 140/96@45 96/174@50)
cli="$build/quavera-cli"
[ -x "$cli" ] || { echo "no $cli; build the quavera-cli target first" >&2; exit 1; }
data=$(mktemp -d "${TMPDIR:-/tmp}/quavera-bpm-bench.XXXXXX")
trap 'rm -rf "$data"' EXIT

missing=()
command -v ffmpeg >/dev/null || missing+=(ffmpeg)
command -v aubio >/dev/null || missing+=(aubio-tools)
command -v bpm >/dev/null || missing+=(bpm-tools)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

# pulse BPM click|drums TIME: the ffmpeg expression of one beat pattern, its beat at TIME = 0.
pulse() {
  local period half t=$3
  period=$(awk -v b="$1" 'BEGIN { printf "%.10g", 60 / b }')
  half=$(awk -v b="$1" 'BEGIN { printf "%.10g", 30 / b }')
  if [ "$2" = drums ]; then
    printf '%s' "0.9*sin(2*PI*(60+80*exp(-mod($t,$period)*30))*mod($t,$period))*exp(-mod($t,$period)*12)"
    printf '%s' "+0.25*(random(0)*2-1)*exp(-mod($t+$half,$period)*60)"
  else
    printf '%s' "if(lt(mod($t,$period),0.02),sin(2*PI*1000*$t)*exp(-mod($t,$period)*200),0)"
  fi
}

# make_rhythm OUT.wav TEMPO click|drums, TEMPO as described at the top.
make_rhythm() {
  local expr length=$seconds
  if [[ $2 =~ ^([0-9.]+)/([a-z0-9.]+)@([0-9.]+)$ ]]; then
    local first=${BASH_REMATCH[1]} second=${BASH_REMATCH[2]} at=${BASH_REMATCH[3]} tail
    case $second in
      tone) tail="0.5*sin(2*PI*440*t)" ;;
      silence) tail=0 ;;
      *) tail=$(pulse "$second" "$3" "(t-$at)") ;;
    esac
    expr="if(lt(t,$at),$(pulse "$first" "$3" t),$tail)"
    length=60
  else
    expr=$(pulse "$2" "$3" t)
  fi
  ffmpeg -nostdin -y -loglevel error -f lavfi \
    -i "aevalsrc='${expr//,/\\,}':s=44100:d=$length" "$1"
}

# Sets WALL to the wall seconds of the command and OUT to its standard output.
timed() {
  local TIMEFORMAT='%3R'
  { time "$@" >"$data/out" 2>/dev/null; } 2>"$data/time" || true
  WALL=$(cat "$data/time")
  OUT=$(cat "$data/out")
}

# aubio tempo prints "N bpm": the mean of the tempos of its successive beat intervals.
aubio_tempo() {
  aubio tempo "$1" 2>/dev/null | awk '/bpm/ { printf "%.2f", $1; exit }' || true
}

# 60 / the median interval between the beat times that aubio beat prints.
aubio_median() {
  aubio beat "$1" 2>/dev/null | awk '$1 + 0 == $1 { t[n++] = $1 }
    END {
      if (n < 3) { printf "-"; exit }
      m = n - 1
      for (i = 1; i < n; i++) d[i] = t[i] - t[i - 1]
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (d[j] < d[i]) { x = d[i]; d[i] = d[j]; d[j] = x }
      med = m % 2 ? d[(m + 1) / 2] : (d[m / 2] + d[m / 2 + 1]) / 2
      printf "%.2f", 60 / med
    }' || true
}

bpm_tools() {
  local file=$1
  shift
  ffmpeg -nostdin -loglevel error -i "$file" -f f32le -ac 1 -ar 44100 - | bpm "$@" 2>/dev/null || true
}

printf '%-16s %-6s %-5s %8s %8s %8s %9s %8s %8s  %s\n' \
  true kind fmt ours "ours s" aubio "aubio med" bpm "bpm wide" ""
off=0 rows=0 total_time=0
for tempo in "${tempos[@]}"; do
  for kind in click drums; do
    make_rhythm "$data/src.wav" "$tempo" "$kind"
    for fmt in mp3 flac m4a; do
      file="$data/$kind-${tempo//\//-}.$fmt"
      ffmpeg -nostdin -y -loglevel error -i "$data/src.wav" "$file"
      timed "$cli" bpm "$file"
      ours=${OUT:--}
      ours_time=$WALL
      aubio_result=$(aubio_tempo "$file")
      aubio_med=$(aubio_median "$file")
      bpm_result=$(bpm_tools "$file")
      wide_result=$(bpm_tools "$file" -m 60 -x 200)
      mark=""
      if [ "$ours" = - ] || awk -v a="$ours" -v t="${tempo%%/*}" 'BEGIN { d = a - t; exit !(d > 0.5 || d < -0.5) }'; then
        mark=OFF
        off=$((off + 1))
      fi
      rows=$((rows + 1))
      total_time=$(awk -v a="$total_time" -v b="$ours_time" 'BEGIN { print a + b }')
      printf '%-16s %-6s %-5s %8s %8s %8s %9s %8s %8s  %s\n' "$tempo" "$kind" "$fmt" "$ours" \
        "$ours_time" "${aubio_result:--}" "${aubio_med:--}" "${bpm_result:--}" \
        "${wide_result:--}" "$mark"
      rm -f "$file"
    done
  done
done
echo
awk -v n="$rows" -v off="$off" -v total="$total_time" -v s="$seconds" 'BEGIN {
  printf "%d tracks (%d s, mixed ones 60 s); ours more than 0.5 BPM off on %d; our mean time per song %.3f s\n", n, s, off, total / n
}'
