#!/usr/bin/env bash
# Makes the fixtures of the edit API's reader tests: tests/data/edit-mutagen.m4a,
# edit-atomicparsley.m4a and edit-exiftool.m4a, each written by that tool from
# tests/data/audio.m4a (see tests/data/README.md for what each holds). Needs
# AtomicParsley, exiftool and Debian's python3 with python3-mutagen. The files are
# committed; run this only to remake them. AtomicParsley and exiftool stamp no
# time into these files' tags, but AtomicParsley rewrites mvhd/tkhd times.
set -euo pipefail
cd "$(dirname "$0")/.."
data=tests/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- mutagen: several values, the movement tags, an 8-byte cnID, covers, freeform
cp "$data/audio.m4a" "$data/edit-mutagen.m4a"
/usr/bin/python3 - "$data" <<'PY'
import os, sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm, AtomDataType
data = sys.argv[1]
def image(name):
    with open(os.path.join(data, name), "rb") as f:
        return f.read()
f = MP4(os.path.join(data, "edit-mutagen.m4a"))
if f.tags is None:
    f.add_tags()
t = f.tags
t.clear()
t["\xa9nam"] = ["Mutagen Title"]
t["\xa9ART"] = ["Artist One", "Artist Two"]
t["\xa9gen"] = ["Rock", "Pop"]
t["\xa9wrk"] = ["The Work"]
t["\xa9mvn"] = ["The Movement"]
t["\xa9mvi"] = [2]
t["\xa9mvc"] = [4]
t["shwm"] = [1]
t["tmpo"] = [128]
t["trkn"] = [(3, 12)]
t["disk"] = [(1, 2)]
t["cpil"] = True
t["pgap"] = False
t["cnID"] = [6769556940]
t["sfID"] = [143441]
t["soar"] = ["Sort Artist"]
t["purl"] = ["http://example.com/feed"]
t["egid"] = ["guid-1234"]
t["covr"] = [MP4Cover(image("cover.jpg"), MP4Cover.FORMAT_JPEG),
             MP4Cover(image("cover.png"), MP4Cover.FORMAT_PNG)]
t["----:com.apple.iTunes:MusicBrainz Track Id"] = [MP4FreeForm(b"0a1b2c3d-track")]
t["----:com.apple.iTunes:replaygain_track_gain"] = [MP4FreeForm(b"-6.50 dB")]
t["----:com.apple.iTunes:MOOD"] = [MP4FreeForm(b"calm"), MP4FreeForm(b"warm")]
t["----:org.example:BINARY"] = [MP4FreeForm(b"\x00\x01\x02", AtomDataType.IMPLICIT)]
f.save(padding=lambda info: 0)
PY

# ---- AtomicParsley: gnre from a standard genre name, type-0 purl/egid, two covers
AtomicParsley "$data/audio.m4a" --output "$work/ap.m4a" \
  --title "AP Title" --artist "AP Artist" --genre "Jazz" --tracknum 3/12 --disk 1/2 \
  --bpm 128 --compilation true --gapless true --podcastURL "http://example.com/feed" \
  --podcastGUID "guid-1234" --artwork "$data/cover.jpg" --artwork "$data/cover.png" \
  --sortOrder artist "Sort Artist" --cnID 123456789 \
  --rDNSatom "calm" name=MOOD domain=org.example >/dev/null
cp "$work/ap.m4a" "$data/edit-atomicparsley.m4a"

# ---- exiftool: the movement tags, a narrator (an item the catalogue has no row for)
cp "$data/audio.m4a" "$work/ex.m4a"
exiftool -q -overwrite_original -n \
  -ItemList:Title="Exif Title" -ItemList:Artist="Exif Artist" -ItemList:Work="The Work" \
  -ItemList:MovementName="The Movement" -ItemList:MovementNumber=2 \
  -ItemList:MovementCount=4 -ItemList:ShowMovement=1 -ItemList:BeatsPerMinute=128 \
  -ItemList:TrackNumber="3 12" -ItemList:DiskNumber="1 2" -ItemList:Compilation=1 \
  -ItemList:Genre="Exif Genre" -ItemList:PodcastURL="http://example.com/feed" \
  -ItemList:Narrator="The Narrator" "-ItemList:CoverArt<=$data/cover.jpg" "$work/ex.m4a"
cp "$work/ex.m4a" "$data/edit-exiftool.m4a"
ls -l "$data"/edit-*.m4a
