#!/usr/bin/env bash
# Peak memory (GNU time's maximum resident set) of `chapters --import` of chapter files
# at the 64 MiB limit, in the shapes that cost the parser most: many short lines of
# each format, one title of the whole file, a title of escapes, and more chapters than
# a file holds. Each is refused after its parse or saved; the figure is the run's
# peak, and the ratio is to the file's size. Not a test.
#
#   bash bench/chapter_file_memory.sh [build/tools/quorvane/quorvane]
set -euo pipefail
cd "$(dirname "$0")/.."
quorvane=$(realpath "${1:-build/tools/quorvane/quorvane}")
sample=$(realpath samples/sample.m4v)
work=$(mktemp -d /tmp/quorvane-chapter-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
limit = 64 << 20
def write(name, head, unit, tail=""):
    count = (limit - len(head) - len(tail)) // len(unit)
    with open(name, "w") as f:
        f.write(head + unit * count + tail)
meta = ";FFMETADATA1\n[CHAPTER]\nSTART=0\n"
write("ffmetadata-keys.txt", meta, "a=b\n")
write("ffmetadata-comments.txt", meta, ";\n")
write("ffmetadata-title.txt", meta + "title=", "x")
write("ffmetadata-escapes.txt", meta + "title=", "\\=")
def rising(name, head, unit):
    with open(name, "w") as f:
        f.write(head)
        size, n = len(head), 0
        while True:
            line = unit(n)
            if size + len(line) > limit:
                break
            f.write(line)
            size, n = size + len(line), n + 1
rising("ffmetadata-blocks.txt", ";FFMETADATA1\n", lambda n: "[CHAPTER]\nSTART=%d\n" % n)
def clock(ms):
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
rising("lines-chapters.txt", "", lambda n: clock(n) + "\n")
write("lines-comments.txt", "00:00:00.000 A\n", "#\n")
write("lines-blank.txt", "00:00:00.000 A\n", "\n")
write("ogm-blank.txt", "CHAPTER01=00:00:00.000\n", "\n")
PY

for text in *.txt; do
  cp "$sample" movie.m4v
  /usr/bin/time -f "%M" -o time.txt "$quorvane" chapters --import "$text" movie.m4v \
    >/dev/null 2>err.txt || true
  kb=$(tail -1 time.txt)
  size=$(stat -c %s "$text")
  printf '%-26s %7d KB  %5.1fx  %s\n' "$text" "$kb" "$(echo "$kb * 1024 / $size" | bc -l)" \
    "$(head -c 90 err.txt | tr '\n' ' ')"
done
