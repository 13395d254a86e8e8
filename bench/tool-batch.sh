#!/usr/bin/env bash
# The tool over many small files beside AtomicParsley and exiftool: show, and set
# of one field, over N copies of a small tagged song (default 1,000), with -j 1
# and with the default thread count. Prints wall time and peak memory of each job
# (GNU time). Targets: the default -j no slower than -j 1 (within 10%, the noise of a
# run), and every job of ours faster than exiftool's and AtomicParsley's. Not a test.
#
#   bash bench/tool-batch.sh [build/tools/quorvane/quorvane] [N]
set -euo pipefail
cd "$(dirname "$0")/.."
quorvane=$(realpath "${1:-build/tools/quorvane/quorvane}")
count=${2:-1000}
work=$(mktemp -d -t quorvane-tool-batch.XXXXXX)
trap 'rm -rf "$work"' EXIT

for i in $(seq -w 1 "$count"); do cp tests/data/edit-mutagen.m4a "$work/song$i.m4a"; done
cd "$work"

declare -A took
measure() {  # KEY LABEL COMMAND...
  local key=$1 label=$2
  shift 2
  /usr/bin/time -f "%e s  %M KB" -o time.txt "$@" >/dev/null 2>&1
  took[$key]=$(cut -d' ' -f1 time.txt)
  printf '%-44s %s\n' "$label" "$(cat time.txt)"
}
check() {  # LABEL A B LIMIT: met when A <= LIMIT x B
  printf '%-60s %s\n' "$1" "$(python3 -c "print('met' if $2 <= $4 * max($3, 0.01) else 'NOT met')")"
}

echo "$count files of $(stat -c %s song*1.m4a | head -1) bytes; $(nproc) cores"
measure show1 "quorvane show -j 1" "$quorvane" show -q -j 1 song*.m4a
measure show "quorvane show" "$quorvane" show -q song*.m4a
measure json1 "quorvane show --json -j 1" "$quorvane" show -q --json -j 1 song*.m4a
measure json "quorvane show --json" "$quorvane" show -q --json song*.m4a
measure exiftool "exiftool (one process)" exiftool -q song*.m4a
measure ap "AtomicParsley -t (a process per file)" bash -c 'for f in song*.m4a; do AtomicParsley "$f" -t; done'
measure set1 "quorvane set --album -j 1" "$quorvane" set -q -j 1 song*.m4a --album "Album One"
measure set "quorvane set --album" "$quorvane" set -q song*.m4a --album "Album Two"
measure exifset "exiftool -Album= (one process)" exiftool -q -overwrite_original -Album="Album Three" song*.m4a
measure apset "AtomicParsley --album (a process per file)" \
  bash -c 'for f in song*.m4a; do AtomicParsley "$f" --album "Album Four" --overWrite; done'
"$quorvane" show song0001.m4a | grep album
echo
check "target: show, the default -j no slower than -j 1" "${took[show]}" "${took[show1]}" 1.1
check "target: show --json, the default -j no slower than -j 1" "${took[json]}" "${took[json1]}" 1.1
check "target: set, the default -j no slower than -j 1" "${took[set]}" "${took[set1]}" 1.1
slowest_show=$(printf '%s\n' "${took[show1]}" "${took[json1]}" | sort -g | tail -1)
check "target: show -j 1 faster than exiftool and AtomicParsley" "$slowest_show" \
  "$(printf '%s\n' "${took[exiftool]}" "${took[ap]}" | sort -g | head -1)" 1
check "target: set -j 1 faster than exiftool and AtomicParsley" "${took[set1]}" \
  "$(printf '%s\n' "${took[exifset]}" "${took[apset]}" | sort -g | head -1)" 1
