#!/usr/bin/env bash
# Setting 100 chapters on a 1 GB movie: `quorvane chapters --import` (in place, the
# media never moves) side by side with ffmpeg's remux into a new file (what ffmpeg
# users do). Prints wall time and bytes written (the sum of write/pwrite results under
# strace, in a second run). Makes the movie in a scratch folder and removes it. Targets:
# ours writes under 64 KiB (the cost follows the chapters, not the movie) and is faster
# than the remux; both read back with 100 chapters. Not a test.
# Usage: bench/chapters_remux.sh [path to quorvane]
set -euo pipefail
shopt -s inherit_errexit  # a failed run inside $(...) stops the script
cd "$(dirname "$0")/.."
tool=${1:-build/tools/quorvane/quorvane}
work=$(mktemp -d -t quorvane-chapters-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# 550 raw 1280x720 frames (4:2:2, 2vuy): about 1 GB of media.
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=s=1280x720:r=25:d=22 \
  -c:v rawvideo -pix_fmt uyvy422 "$work/movie.mov"
{
  echo ";FFMETADATA1"
  for i in $(seq 0 99); do
    printf '[CHAPTER]\nTIMEBASE=1/1000\nSTART=%d\nEND=%d\ntitle=Chapter %d\n' \
      $((i * 200)) $((i * 200 + 200)) $((i + 1))
  done
} >"$work/chapters.txt"
size=$(stat -c %s "$work/movie.mov")
echo "movie: $size bytes"

written() {  # bytes the command writes to files, by strace
  strace -f -qq -e trace=write,pwrite64 -o "$work/trace" "$@" >/dev/null
  awk -F'= ' '/^[0-9 ]*(write|pwrite64)\(/ && $NF ~ /^[0-9]+$/ { n += $NF } END { print n + 0 }' \
    "$work/trace"
}
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

cp "$work/movie.mov" "$work/ours.mov"
sync
t_ours=$(seconds "$tool" chapters "$work/ours.mov" --import "$work/chapters.txt")
cp "$work/movie.mov" "$work/ours2.mov"
b_ours=$(written "$tool" chapters "$work/ours2.mov" --import "$work/chapters.txt")
rm -f "$work/ours2.mov"
remux=(ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/movie.mov" -i "$work/chapters.txt"
  -map 0 -map_metadata 1 -map_chapters 1 -c copy)
sync
t_ff=$(seconds "${remux[@]}" "$work/remux.mov")
rm -f "$work/remux.mov"
b_ff=$(written "${remux[@]}" "$work/remux.mov")
read_ours=$(ffprobe -v error -show_chapters -of csv "$work/ours.mov" | wc -l)
read_ff=$(ffprobe -v error -show_chapters -of csv "$work/remux.mov" | wc -l)
echo "chapters read back: ours $read_ours, ffmpeg $read_ff"
echo "file grew: ours $(($(stat -c %s "$work/ours.mov") - size)) bytes"
printf '%-28s %10s %16s\n' "" "seconds" "bytes written"
printf '%-28s %10.3f %16d\n' "quorvane chapters --import" "$t_ours" "$b_ours"
printf '%-28s %10.3f %16d\n' "ffmpeg remux (-c copy)" "$t_ff" "$b_ff"
verdict() { if eval "$1"; then echo met; else echo "NOT met"; fi; }
echo "target: ours writes under 64 KiB: $(verdict '[ "$b_ours" -lt 65536 ]')"
echo "target: ours faster than the remux: $(verdict '[ "$(echo "$t_ours < $t_ff" | bc)" = 1 ]')"
echo "target: 100 chapters read back from both: $(verdict '[ "$read_ours" = 100 ] && [ "$read_ff" = 100 ]')"
