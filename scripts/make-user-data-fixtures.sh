#!/usr/bin/env bash
# Rebuilds the user-data fixtures in tests/data/user-data/ (see tests/data/README.md):
# ffmpeg's QuickTime text boxes (mov muxer) and 3GPP asset boxes (3gp muxer), and
# files crafted from them for what no tool writes. Needs ffmpeg and Debian's python3.
# Byte-for-byte reproducible with the same ffmpeg build.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data/user-data
mkdir -p "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact=(-fflags +bitexact -flags:a +bitexact -map_metadata -1
  -metadata creation_time=2020-01-01T00:00:00Z)
tone=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.2 -c:a aac -b:a 12k -ac 1)

# QuickTime text boxes: ffmpeg writes each as one UTF-8 string under "und".
ff "${tone[@]}" "${exact[@]}" -metadata title="Movie Title" -metadata artist="Movie Artist" \
  -metadata album="Movie Album" -metadata comment=$'Caf\xc3\xa9 comment' -metadata date=2021 \
  -metadata genre=Rock -metadata copyright="(c) Movie" -metadata make=Canon \
  -metadata model="EOS R5" -metadata location="+48.8577+002.2950/" -metadata keywords="one,two" \
  -f mov "$out/classic.mov"
# 3GPP assets: titl, perf, auth, gnre, dscp (from the comment), albm with its track,
# cprt, yrrc.
ff "${tone[@]}" "${exact[@]}" -metadata title="Asset Title" -metadata artist="Asset Performer" \
  -metadata author="Asset Author" -metadata album="Asset Album" -metadata track=3 \
  -metadata date=2021 -metadata genre=Pop -metadata copyright="(c) Asset" \
  -metadata comment="Asset Description" -f 3gp "$out/assets.3gp"

/usr/bin/python3 - "$out" <<'PY'
import os, struct, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "scripts", "fixtures"))
sys.path.insert(0, "scripts/fixtures")
from boxes import Box, leaf, read, set_item_list, text_item, write

out = sys.argv[1]

def lang(code):
    return (((ord(code[0]) - 0x60) << 10) | ((ord(code[1]) - 0x60) << 5) | (ord(code[2]) - 0x60))

def qt_text(code, *strings):
    body = b"".join(struct.pack(">HH", len(t), l) + t for t, l in strings)
    return leaf(code, body)

def asset(code, body):
    return leaf(code, b"\0\0\0\0" + body)

def fixed(v):
    return struct.pack(">i", round(v * 65536))

def trak_udta(boxes, *children):
    moov = next(b for b in boxes if b.type == b"moov")
    trak = moov.find(b"trak")
    trak.children.append(Box(b"udta", children=list(children)))

# Three families in one movie: the item list, text boxes and assets, all naming the
# title; the track names itself in its own udta.
boxes = read(os.path.join(out, "classic.mov"))
udta = next(b for b in boxes if b.type == b"moov").find(b"udta")
udta.children.append(asset(b"titl", struct.pack(">H", lang("eng")) + b"Asset Title\0"))
set_item_list(boxes, [text_item(b"\xa9nam", "Item Title"), text_item(b"\xa9ART", "Item Artist")])
trak_udta(boxes, qt_text(b"\xa9nam", (b"Sound", lang("eng"))))
write(os.path.join(out, "families.mov"), boxes)

# What no tool writes: a Macintosh-coded string in Mac OS Roman, a box of two
# languages, an item-list style text box, a box of a maker's own; assets in UTF-16,
# a second language, keywords, a place, a rating, a classification, an album without
# a track number; the udta ends with a zero terminator.
boxes = read(os.path.join(out, "assets.3gp"))
moov = next(b for b in boxes if b.type == b"moov")
udta = moov.find(b"udta")
udta.children += [
    qt_text(b"\xa9nam", (b"Caf\x8e", 0)),
    qt_text(b"\xa9cmt", (b"English", lang("eng")), (b"Fran\xc3\xa7ais", lang("fra"))),
    Box(b"\xa9too", children=[leaf(b"data", b"\0\0\0\1\0\0\0\0Tool")]),
    leaf(b"XYZW", b"\1\2\3\4"),
    asset(b"titl", struct.pack(">H", lang("fra")) + "Titre é".encode("utf-16-be").join([b"\xfe\xff", b"\0\0"])),
    asset(b"kywd", struct.pack(">HB", lang("eng"), 2) + b"\4one\0" + b"\4two\0"),
    asset(b"loci", struct.pack(">H", lang("eng")) + b"Paris\0" + b"\0" + fixed(2.295) +
          fixed(48.8577) + fixed(35) + b"earth\0" + b"Tower\0"),
    asset(b"rtng", b"BBFC" + b"PG  " + struct.pack(">H", lang("eng")) + b"Parental guidance\0"),
    asset(b"clsf", b"ABCD" + struct.pack(">HH", 7, lang("eng")) + b"Class seven\0"),
]
udta.trailer = b"\0\0\0\0"
for c in udta.children:
    if c.type == b"albm":
        c.payload = c.payload[:-1]  # no track number
trak_udta(boxes, asset(b"titl", struct.pack(">H", lang("eng")) + b"Track Title\0"))
write(os.path.join(out, "crafted.3gp"), boxes)
PY
