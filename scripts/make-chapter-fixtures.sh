#!/usr/bin/env bash
# Rebuilds the chapter fixtures in tests/data/ (see tests/data/README.md):
# files ffmpeg writes with chapters (a chapter track and a chpl), and a
# chpl-only file made from one of them with scripts/fixtures/boxes.py (no tool
# writes chpl alone). Needs ffmpeg and Debian's python3. Byte-for-byte
# reproducible.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact
  -metadata creation_time=2020-01-01T00:00:00Z)
tone=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=3)
frames=(-f lavfi -i color=c=red:s=16x16:r=10:d=3)

cat >"$work/chapters.txt" <<'META'
;FFMETADATA1
title=Chapter Book
[CHAPTER]
TIMEBASE=1/1000
START=0
END=1250
title=Opening
[CHAPTER]
TIMEBASE=1/1000
START=1250
END=2000
title=Zwischenspiel ü
[CHAPTER]
TIMEBASE=1/1000
START=2000
END=3000
title=終わり
META

ff "${tone[@]}" -c:a aac -b:a 12k -ac 1 "${exact[@]}" -map_metadata -1 "$work/tone.m4a"
ff "${tone[@]}" "${frames[@]}" -c:a aac -b:a 12k -ac 1 -c:v mpeg4 -q:v 10 "${exact[@]}" \
  -map_metadata -1 "$work/movie.mp4"
ff -i "$work/tone.m4a" -i "$work/chapters.txt" -map 0 -map_metadata 1 -map_chapters 1 -c copy \
  "${exact[@]}" -f ipod "$out/chapters-ffmpeg.m4b"
ff -i "$work/movie.mp4" -i "$work/chapters.txt" -map 0 -map_metadata 1 -map_chapters 1 -c copy \
  "${exact[@]}" -movflags +faststart "$out/chapters-ffmpeg.mp4"

# Long enough for thousands of chapters, small: 20 s of silence and 16x16 frames at 1 fps.
quiet=(-f lavfi -t 20 -i anullsrc=sample_rate=8000:channel_layout=mono)
still=(-f lavfi -i color=c=blue:s=16x16:r=1:d=20)
ff "${quiet[@]}" "${still[@]}" -c:a aac -b:a 12k -c:v mpeg4 -q:v 10 "${exact[@]}" \
  -map_metadata -1 -movflags +faststart "$out/long-faststart.mp4"
ff "${quiet[@]}" -c:a aac -b:a 12k "${exact[@]}" -map_metadata -1 "$out/long-moov-last.m4a"

/usr/bin/python3 - "$out/chapters-ffmpeg.m4b" "$out/chapters-nero.m4a" <<'PY'
import os, sys
sys.path.insert(0, os.path.join("scripts", "fixtures"))
from boxes import moov_of, read, write

boxes = read(sys.argv[1])
moov = moov_of(boxes)
def handler(trak):
    mdia = trak.find(b"mdia")
    hdlr = mdia.find(b"hdlr") if mdia else None
    return hdlr.payload[8:12] if hdlr else b""
moov.children = [c for c in moov.children if not (c.type == b"trak" and handler(c) == b"text")]
for trak in moov.children:
    if trak.type == b"trak":
        trak.children = [c for c in trak.children if c.type != b"tref"]
write(sys.argv[2], boxes)
PY
ls -l "$out"/chapters-* "$out"/long-*
