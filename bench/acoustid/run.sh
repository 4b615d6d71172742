#!/usr/bin/env bash
# fpcalc time per song, as the identification run spends it, for 3-minute MP3 and FLAC files.
#
#   bench/acoustid/run.sh [SONGS] [SECONDS]
#
# Makes SONGS (default 10) distinct tracks of SECONDS (default 180) with ffmpeg (a chord of
# sines with a little noise, one root note per track), encodes each as MP3 (libmp3lame
# 192 kb/s) and FLAC, and runs `fpcalc -json` on every file as the run does (one process per
# song, its error lines discarded). Prints per format the wall time per song (mean, fastest,
# slowest) and the mean CPU time (user + system; less sensitive to a busy machine), and checks
# that every answer holds a fingerprint and the right duration, whatever fpcalc's exit status
# (it exits 3 on complete files). The look-up pace is the service's limit
# (one request every 5 s), not measured here. Installs ffmpeg and libchromaprint-tools with
# apt-get when missing; the tracks go to a folder under /tmp that is removed at the end.
set -euo pipefail

songs=${1:-10}
seconds=${2:-180}
missing=()
command -v ffmpeg >/dev/null || missing+=(ffmpeg)
command -v fpcalc >/dev/null || missing+=(libchromaprint-tools)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
data=$(mktemp -d "${TMPDIR:-/tmp}/quavera-acoustid-bench.XXXXXX")
trap 'rm -rf "$data"' EXIT

for i in $(seq 1 "$songs"); do
  root=$((180 + i * 17))
  ffmpeg -nostdin -y -loglevel error -f lavfi \
    -i "aevalsrc='0.3*sin(2*PI*$root*t)+0.2*sin(2*PI*$root*1.26*t)+0.2*sin(2*PI*$root*1.5*t)*lt(mod(t\,2)\,1)+0.05*(random(0)*2-1)':s=44100:c=stereo:d=$seconds" \
    "$data/src.wav"
  ffmpeg -nostdin -y -loglevel error -i "$data/src.wav" -b:a 192k "$data/song$i.mp3"
  ffmpeg -nostdin -y -loglevel error -i "$data/src.wav" "$data/song$i.flac"
done
rm -f "$data/src.wav"

printf '%-5s %6s %10s %10s %10s %10s %s\n' fmt songs "mean s" "min s" "max s" "cpu s" answers
for fmt in mp3 flac; do
  times=()
  good=0
  for i in $(seq 1 "$songs"); do
    out=$(/usr/bin/time -f '%e %U %S' -o "$data/time" fpcalc -json "$data/song$i.$fmt" \
      2>/dev/null || true)
    times+=("$(cat "$data/time")")
    if printf '%s' "$out" | /usr/bin/python3 -c '
import json, sys
answer = json.load(sys.stdin)
sys.exit(0 if answer.get("fingerprint") and int(answer.get("duration", 0)) == int(sys.argv[1]) else 1)
' "$seconds"; then
      good=$((good + 1))
    fi
  done
  printf '%s\n' "${times[@]}" | awk -v fmt="$fmt" -v n="$songs" -v good="$good" '
    { t = $1 + 0; sum += t; cpu += $2 + $3; if (NR == 1 || t < min) min = t; if (t > max) max = t }
    END {
      printf "%-5s %6d %10.3f %10.3f %10.3f %10.3f %d/%d\n", fmt, n, sum / n, min, max, cpu / n, good, n
    }'
done
