#!/usr/bin/env bash
# The tool over many small files beside AtomicParsley and exiftool: show, and set
# of one field, over N copies of a small tagged song (default 1,000), with -j 1
# and with the default thread count. Prints wall time and peak memory of each job
# (GNU time). Not a test.
#
#   bash bench/tool-batch.sh [build/tools/quorvane/quorvane] [N]
set -euo pipefail
cd "$(dirname "$0")/.."
quorvane=$(realpath "${1:-build/tools/quorvane/quorvane}")
count=${2:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for i in $(seq -w 1 "$count"); do cp tests/data/edit-mutagen.m4a "$work/song$i.m4a"; done
cd "$work"

measure() {
  local label=$1
  shift
  /usr/bin/time -f "%e s  %M KB" -o time.txt "$@" >/dev/null 2>&1
  printf '%-40s %s\n' "$label" "$(cat time.txt)"
}

echo "$count files of $(stat -c %s song*1.m4a | head -1) bytes; $(nproc) cores"
measure "quorvane show -j 1" "$quorvane" show -q -j 1 song*.m4a
measure "quorvane show" "$quorvane" show -q song*.m4a
measure "quorvane show --json -j 1" "$quorvane" show -q --json -j 1 song*.m4a
measure "quorvane show --json" "$quorvane" show -q --json song*.m4a
measure "exiftool (one process)" exiftool -q song*.m4a
measure "AtomicParsley -t (a process per file)" bash -c 'for f in song*.m4a; do AtomicParsley "$f" -t; done'
measure "quorvane set --album -j 1" "$quorvane" set -q -j 1 song*.m4a --album "Album One"
measure "quorvane set --album" "$quorvane" set -q song*.m4a --album "Album Two"
measure "exiftool -Album= (one process)" exiftool -q -overwrite_original -Album="Album Three" song*.m4a
measure "AtomicParsley --album (a process per file)" \
  bash -c 'for f in song*.m4a; do AtomicParsley "$f" --album "Album Four" --overWrite; done'
"$quorvane" show song0001.m4a | grep album
