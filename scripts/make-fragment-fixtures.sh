#!/usr/bin/env bash
# Rebuilds the fragmented fixtures in tests/data/ (see tests/data/README.md):
# ffmpeg's fragmented layouts, and one with a segment index in front of the moov
# (crafted from one of them: no tool writes it). Needs ffmpeg and Debian's
# python3. Byte-for-byte reproducible.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1
  -metadata creation_time=2020-01-01T00:00:00Z)
tone=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3)
frames=(-f lavfi -i color=c=red:s=16x16:r=10:d=0.3)
codecs=(-c:a aac -b:a 12k -ac 1 -c:v mpeg4 -q:v 10 -g 1)
tags=(-metadata title="Fragmented Title" -metadata artist="Fragmented Artist")
all=("${tone[@]}" "${frames[@]}" "${codecs[@]}" "${exact[@]}" "${tags[@]}")

# Fragments addressed relative to their moof: nothing in them moves with the moof.
ff "${all[@]}" -movflags frag_keyframe+empty_moov+default_base_moof "$out/frag-moof.mp4"
# The first fragment's samples in the moov's own sample tables and mdat.
ff "${all[@]}" -movflags frag_keyframe "$out/frag-first.mp4"
# QuickTime: absolute base-data-offsets, mfra.
ff "${all[@]}" -movflags frag_keyframe+empty_moov -f mov "$out/frag.mov"
# A sidx in front of the moov, indexing the fragments behind it (no mfra).
ff "${all[@]}" -movflags frag_keyframe+empty_moov+default_base_moof+skip_trailer \
  "$out/frag-sidx-before.mp4"
/usr/bin/python3 - "$out/frag-sidx-before.mp4" <<'PY'
import struct, sys
path = sys.argv[1]
data = open(path, "rb").read()
boxes, pos = [], 0
while pos < len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    boxes.append((kind, data[pos:pos + size]))
    pos += size
ftyp, moov = boxes[0][1], boxes[1][1]
fragments = boxes[2:]
refs = b""
for i in range(0, len(fragments), 2):
    size = len(fragments[i][1]) + len(fragments[i + 1][1])
    refs += struct.pack(">III", size, 1000, 0x90000000)
count = len(fragments) // 2
# v0: reference_ID 1, timescale 10000, earliest time 0, first_offset past the moov.
body = struct.pack(">IIIII", 0, 1, 10000, 0, len(moov)) + struct.pack(">HH", 0, count) + refs
sidx = struct.pack(">I4s", 8 + len(body), b"sidx") + body
with open(path, "wb") as f:
    f.write(ftyp + sidx + moov + b"".join(b for _, b in fragments))
PY
ls -l "$out"/frag-*.mp4 "$out"/frag.mov
