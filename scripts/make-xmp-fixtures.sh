#!/usr/bin/env bash
# Rebuilds the XMP fixtures in tests/data/xmp/ (see tests/data/README.md): files whose
# XMP packet is a top-level uuid box, as Adobe's tools write it in .mp4, with no packet
# in the moov. Needs ffmpeg and Debian's python3. Byte-for-byte reproducible with the
# same ffmpeg build.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data/xmp
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact=(-fflags +bitexact -flags:a +bitexact -map_metadata -1
  -metadata creation_time=2020-01-01T00:00:00Z)
tone=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.2 -c:a aac -b:a 12k -ac 1)

ff "${tone[@]}" "${exact[@]}" -metadata title="Item Title" "$tmp/plain.mp4"
ff "${tone[@]}" "${exact[@]}" -metadata title="Item Title" -movflags +faststart "$tmp/faststart.mp4"

/usr/bin/python3 - "$tmp" "$out" <<'PY'
import sys
sys.path.insert(0, "scripts/fixtures")
from boxes import leaf, read, write

tmp, out = sys.argv[1], sys.argv[2]
XMP_UUID = bytes.fromhex("be7acfcb97a942e89c71999491e3afac")
packet = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
          '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
          ' <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
          '  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">\n'
          '   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Old XMP Title</rdf:li></rdf:Alt></dc:title>\n'
          '  </rdf:Description>\n'
          ' </rdf:RDF>\n'
          '</x:xmpmeta>\n'
          '<?xpacket end="w"?>').encode("utf-8")
uuid = leaf(b"uuid", XMP_UUID + packet)

# The packet right after the ftyp, the moov last (ffmpeg's default layout).
boxes = read(f"{tmp}/plain.mp4")
boxes.insert(1, uuid)
write(f"{out}/top-level-front.mp4", boxes)
# The moov first, the packet after the media at the end of the file.
boxes = read(f"{tmp}/faststart.mp4")
boxes.append(uuid)
write(f"{out}/top-level-end.mp4", boxes)
PY
