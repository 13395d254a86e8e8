#!/usr/bin/env bash
# set --from-json with many new QuickTime keys (3,000 and 12,000 in one object) on the
# ffmpeg fixture, then show --json and a one-key set on hostile files whose keys box names
# 25,000 or 100,000 keys and no item holds one of them: prints wall time and peak memory
# (GNU time) of each, and the ratio of the larger to the smaller. Not a test.
# The tool reads the file's keys once for all the changes, gathers them with one lookup
# each, and the edit API finds a key and its items through an index of the meta; 4x the
# keys took 16x the time when each change looked through every change, key and item
# before it (12,000 keys: 0.33 to 1.07 s, now 0.06 to 0.10 s, most of it start-up).
#
#   bash bench/quicktime-keys.sh [build/tools/quorvane/quorvane]
set -euo pipefail
cd "$(dirname "$0")/.."
quorvane=$(realpath "${1:-build/tools/quorvane/quorvane}")
fixture=$(realpath tests/data/quicktime-keys.mov)
work=$(mktemp -d -t quorvane-quicktime-keys.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

declare -A secs
# Prints the label, then runs the tool with the other arguments: sets `ms` and prints
# its wall time, peak memory and exit status.
measure() {
  local label=$1 start end kb code
  shift
  start=$(date +%s%N)
  /usr/bin/time -f "%M %x" -o time.txt "$quorvane" "$@" >/dev/null || true
  end=$(date +%s%N)
  read -r kb code <time.txt
  ms=$(( (end - start) / 1000000 ))
  echo "${label}  ${ms} ms  ${kb} KB  exit ${code}"
}
for count in 3000 12000; do
  python3 -c "import json, sys; n = int(sys.argv[1]); print(json.dumps(
      {'quickTime': {'com.example.key%d' % i: 'value %d' % i for i in range(n)}}))" \
    "$count" >"keys-$count.json"
  cp "$fixture" "movie-$count.mov"
  measure "$(printf '%6d keys' "$count")" set -q --from-json "keys-$count.json" "movie-$count.mov"
  secs[$count]=$ms
done
ratio=$(python3 -c "print(round(${secs[12000]} / max(${secs[3000]}, 1), 1))")
echo "12,000 against 3,000: ${ratio}x"

# A movie whose only metadata is a keys box of `count` keys and an ilst whose items
# name key ids no key has.
hostile() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
def box(kind, payload): return struct.pack(">I", 8 + len(payload)) + kind + payload
count, out = int(sys.argv[1]), sys.argv[2]
keys = b"".join(box(b"mdta", b"k%d" % i) for i in range(count))
hdlr = box(b"hdlr", bytes(8) + b"mdta" + bytes(13))
items = b"".join(box(struct.pack(">I", count + 1 + i), box(b"data", struct.pack(">II", 1, 0) + b"x"))
                 for i in range(100))
meta = box(b"meta", hdlr + box(b"keys", struct.pack(">II", 0, count) + keys) + box(b"ilst", items))
ftyp = box(b"ftyp", b"qt  " + bytes(4) + b"qt  ")
with open(out, "wb") as f:
    f.write(ftyp + box(b"moov", box(b"mvhd", bytes(100)) + meta) + box(b"mdat", bytes(16)))
PY
}
echo '{"quickTime": {"k5": "five"}}' >one-key.json
for step in "show --json" "set -q --from-json one-key.json"; do
  for count in 25000 100000; do
    hostile "$count" "hostile-$count.mov"
    # shellcheck disable=SC2086
    measure "$(printf '%-32s %6d keys' "$step" "$count")" $step "hostile-$count.mov"
    secs[$count]=$ms
  done
  ratio=$(python3 -c "print(round(${secs[100000]} / max(${secs[25000]}, 1), 1))")
  echo "$step, 100,000 against 25,000: ${ratio}x"
done
