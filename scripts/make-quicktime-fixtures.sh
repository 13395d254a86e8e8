#!/usr/bin/env bash
# Rebuilds the QuickTime metadata fixtures in tests/data/ (see tests/data/README.md):
# ffmpeg's mdta keys (-movflags use_metadata_tags), as a phone's .mov and as an .mp4.
# Needs ffmpeg. Byte-for-byte reproducible.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
tone=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3)
frames=(-f lavfi -i color=c=red:s=16x16:r=10:d=0.3)
codecs=(-c:a aac -b:a 12k -ac 1 -c:v mpeg4 -q:v 10 -g 1)
keys=(-movflags use_metadata_tags
  -metadata com.apple.quicktime.make=Apple
  -metadata "com.apple.quicktime.model=iPhone 15 Pro"
  -metadata com.apple.quicktime.software=17.1
  -metadata com.apple.quicktime.creationdate=2023-10-01T12:34:56+0200
  -metadata "com.apple.quicktime.location.ISO6709=+48.8584+002.2945+035.000/"
  -metadata "com.apple.quicktime.title=Eiffel Tower"
  -metadata "com.apple.quicktime.artist=Keys Artist"
  -metadata "com.apple.quicktime.description=Taken from the Champ de Mars"
  -metadata "com.apple.quicktime.keywords=tower,paris")

# A phone's movie: the keys in moov/udta/meta, where ffmpeg writes them.
ff "${tone[@]}" "${frames[@]}" "${codecs[@]}" "${exact[@]}" "${keys[@]}" -f mov \
  "$out/quicktime-keys.mov"
# The same keys in an .mp4, and a key of a plain name ("title").
ff "${tone[@]}" -c:a aac -b:a 12k -ac 1 "${exact[@]}" "${keys[@]}" \
  -metadata "title=Item List Title" "$out/quicktime-keys.mp4"

# What no tool writes: a key of every value type (UTF-16 text, integers of each width,
# both floats, JPEG and PNG, a key of two values, stored data) in a plain moov/meta, a
# track's own keys in a FullBox trak/meta, and an XMP packet in moov/udta.
/usr/bin/python3 - "$out" <<'PY'
import struct, sys
sys.path.insert(0, "scripts/fixtures")
from boxes import Box, data_atom, leaf, moov_of, read, write

out = sys.argv[1]

def image(name):
    with open("%s/%s" % (out, name), "rb") as f:
        return f.read()

def mdta_meta(entries, plain):
    keys = b"".join(struct.pack(">I", 8 + len(k)) + b"mdta" + k.encode() for k, _ in entries)
    items = [Box(struct.pack(">I", i + 1), children=list(datas))
             for i, (_, datas) in enumerate(entries)]
    hdlr = leaf(b"hdlr", b"\0" * 8 + b"mdta" + b"\0" * 13)
    return Box(b"meta", prefix=b"" if plain else b"\0\0\0\0", children=[
        hdlr, leaf(b"keys", struct.pack(">II", 0, len(entries)) + keys),
        Box(b"ilst", children=items)])

def integer(type_code, value, width):
    return data_atom(type_code, value.to_bytes(width, "big", signed=value < 0))

movie = [
    ("com.apple.quicktime.make", [data_atom(1, b"Apple")]),
    ("com.apple.quicktime.model", [data_atom(2, "iPhone \u00f6\u2603".encode("utf-16-be"))]),
    ("com.apple.quicktime.location.ISO6709", [data_atom(1, b"+48.8584+002.2945+035.000/")]),
    ("com.apple.quicktime.creationdate", [data_atom(1, b"2023-10-01T12:34:56+0200")]),
    ("com.apple.quicktime.title", [data_atom(1, b"Tower"),
                                   data_atom(1, b"Turm", locale=0x00550409)]),
    ("com.example.signed8", [integer(21, -5, 1)]),
    ("com.example.signed16", [integer(66, -300, 2)]),
    ("com.example.signed32", [integer(67, -70000, 4)]),
    ("com.example.signed64", [integer(74, -5000000000, 8)]),
    ("com.example.unsigned8", [integer(75, 200, 1)]),
    ("com.example.unsigned16", [integer(22, 60000, 2)]),
    ("com.example.unsigned64", [integer(78, 2**63 + 5, 8)]),
    ("com.example.float32", [data_atom(23, struct.pack(">f", 1.5))]),
    ("com.example.float64", [data_atom(24, struct.pack(">d", 0.1))]),
    ("com.example.nan", [data_atom(23, struct.pack(">I", 0x7fc00000))]),
    ("com.apple.quicktime.artwork", [data_atom(13, image("cover.jpg"))]),
    ("com.example.png", [data_atom(14, image("cover.png"))]),
    ("com.example.stored", [data_atom(0, b"\x01\x02\x03")]),
    ("com.example.latin1", [data_atom(1, b"caf\xe9")]),
]
track = [("com.example.track.label", [data_atom(1, b"Sound Track")]),
         ("com.example.track.rank", [integer(22, 7, 1)])]
packet = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>'
          b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
          b'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '
          b'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title><rdf:Alt><rdf:li '
          b'xml:lang="x-default">XMP Title</rdf:li></rdf:Alt></dc:title></rdf:Description>'
          b'</rdf:RDF></x:xmpmeta><?xpacket end="w"?>')

boxes = read("%s/quicktime-keys.mov" % out)
moov = moov_of(boxes)
moov.children = [c for c in moov.children if c.type != b"udta"]
moov.children.append(mdta_meta(movie, plain=True))
moov.children.append(Box(b"udta", children=[leaf(b"XMP_", packet)]))
sound = [c for c in moov.children if c.type == b"trak"][1]
sound.children.append(mdta_meta(track, plain=False))
write("%s/quicktime-types.mov" % out, boxes)
PY
