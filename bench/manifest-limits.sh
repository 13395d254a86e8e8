#!/usr/bin/env bash
# The tool on manifests and batches that once took the machine down: prints wall
# time and peak memory (GNU time) of each job. Not a test.
#   - 200 objects naming one 24 MB image (each image file read once, pending
#     saves flushed past 256 MiB of covers)
#   - planning 8,000 and 100,000 objects (files of no MPEG-4: each then fails on
#     its own, so the time is the plan's and the failed opens')
#   - 300 files saved under `ulimit -n 64`
# Targets: the 200 objects within 512 MiB (covers are flushed past 256 MiB), every
# job exit 0 but the plans' (every object there fails); planning linear (100,000
# objects within 15x the time of 8,000: the opens that fail included); no save under
# `ulimit -n 64` failing.
#
#   bash bench/manifest-limits.sh [build/tools/quorvane/quorvane]
set -euo pipefail
cd "$(dirname "$0")/.."
quorvane=$(realpath "${1:-build/tools/quorvane/quorvane}")
sample=$(realpath samples/sample.m4v)
work=$(mktemp -d -t quorvane-manifest-limits.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

measure() {  # KEY LABEL COMMAND...: seconds, KB and exit kept under KEY
  local key=$1 label=$2
  shift 2
  /usr/bin/time -f "%e s  %M KB  exit %x" -o time.txt "$@" >out.txt 2>err.txt || true
  read -r "secs_$key" _ "kb_$key" _ _ "exit_$key" < <(tail -1 time.txt)
  printf '%-44s %s  %s\n' "$label" "$(tail -1 time.txt)" "$(tail -1 err.txt)"
}
verdict() { if eval "$1"; then echo met; else echo "NOT met"; fi; }

python3 - <<'PY'
import json, os, struct, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
side = 2900
rows = b"".join(b"\0" + os.urandom(side * 3) for _ in range(side))
with open("big.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))
with open("images.json", "w") as f:
    for i in range(200):
        f.write(json.dumps({"file": "m%03d.m4v" % i, "artwork": "big.png"}) + "\n")
for count in (8000, 100000):
    os.makedirs("plan%d" % count)
    with open("plan%d.json" % count, "w") as f:
        for i in range(count):
            name = "plan%d/f%06d.m4v" % (count, i)
            open(name, "w").close()
            f.write(json.dumps({"file": name, "name": "x"}) + "\n")
PY
for i in $(seq -f %03g 0 199); do cp "$sample" "m$i.m4v"; done
echo "image: $(stat -c %s big.png) bytes"
measure image "200 objects naming one image" "$quorvane" set -q -j 1 --from-json images.json
measure plan8k "plan of 8,000 objects" "$quorvane" set -q --from-json plan8000.json
measure plan100k "plan of 100,000 objects" timeout 300 "$quorvane" set -q --from-json plan100000.json

mkdir many && for i in $(seq -f %03g 1 300); do cp "$sample" "many/f$i.m4v"; done
/usr/bin/time -f "%e s  %M KB  exit %x" -o time.txt \
  bash -c "ulimit -n 64 && exec '$quorvane' set many/*.m4v --name x" >out.txt 2>err.txt || true
printf '%-44s %s  %s  (%s say "%s")\n' "300 files under ulimit -n 64" "$(tail -1 time.txt)" \
  "$(tail -1 err.txt)" "$(grep -c 'open files\|I/O error' err.txt || true)" \
  "$(grep -o 'too many open files\|an I/O error' err.txt | sort | uniq -c | tr '\n' ' ')"
ulimit_exit=$(tail -1 time.txt | awk '{ print $NF }')
failed=$(grep -c 'open files\|I/O error' err.txt || true)
echo
echo "target: 200 objects within 512 MiB, exit 0:" \
  "$(verdict '[ "$kb_image" -le 524288 ] && [ "$exit_image" = 0 ]')"
echo "target: planning linear, 100,000 objects within 15x the time of 8,000:" \
  "$(verdict 'python3 -c "import sys; sys.exit(not $secs_plan100k <= 15 * max($secs_plan8k, 0.05))"')"
echo "target: 300 files under ulimit -n 64, none failing, exit 0:" \
  "$(verdict '[ "$failed" = 0 ] && [ "$ulimit_exit" = 0 ]')"
