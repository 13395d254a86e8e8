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
