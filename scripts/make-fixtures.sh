#!/usr/bin/env bash
# Rebuilds the MPEG-4 fixtures in tests/data/ (see tests/data/README.md for
# what each holds). Needs ffmpeg, AtomicParsley and Debian's python3 with
# python3-mutagen. ffmpeg and the crafted files are byte-for-byte
# reproducible; AtomicParsley stamps the current time into mvhd/tkhd.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1
  -metadata creation_time=2020-01-01T00:00:00Z)
tone=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.2)
frames=(-f lavfi -i color=c=red:s=16x16:r=10:d=0.3)
aac=(-c:a aac -b:a 12k -ac 1)
mp4v=(-c:v mpeg4 -q:v 10)

# Untagged bases for the crafted files (ffmpeg writes an empty ilst).
ff "${tone[@]}" "${aac[@]}" "${exact[@]}" -movflags +faststart "$work/audio-first.m4a"
ff "${frames[@]}" "${mp4v[@]}" "${exact[@]}" -brand M4V -movflags +faststart "$work/video-first.m4v"
ff "${tone[@]}" "${frames[@]}" "${aac[@]}" "${mp4v[@]}" "${exact[@]}" -movflags +faststart \
  "$work/av-first.mp4"
ff "${tone[@]}" "${frames[@]}" "${aac[@]}" "${mp4v[@]}" "${exact[@]}" "$work/av-last.mp4"
ff "${tone[@]}" "${frames[@]}" "${aac[@]}" "${mp4v[@]}" "${exact[@]}" \
  -metadata title="QuickTime udta title" "$work/qt.mov"

# Cover images, 8x8.
for ext in png jpg bmp gif; do
  ff -f lavfi -i color=c=blue:s=8x8 -frames:v 1 -fflags +bitexact -flags +bitexact \
    "$work/cover.$ext"
done

# Files ffmpeg writes with tags.
tags=(-metadata title="FFmpeg Title" -metadata artist="FFmpeg Artist"
  -metadata album="FFmpeg Album" -metadata date=2020 -metadata track=1/9
  -metadata genre="FFmpeg Genre" -metadata comment="FFmpeg Comment")
ff "${tone[@]}" "${frames[@]}" "${aac[@]}" "${mp4v[@]}" "${exact[@]}" "${tags[@]}" \
  -movflags +faststart "$out/faststart.mp4"
ff "${tone[@]}" "${frames[@]}" "${aac[@]}" "${mp4v[@]}" "${exact[@]}" "${tags[@]}" \
  "$out/moov-last.mp4"
ff "${tone[@]}" "${aac[@]}" "${exact[@]}" "${tags[@]}" -movflags +faststart "$out/audio.m4a"
ff "${frames[@]}" "${mp4v[@]}" "${exact[@]}" "${tags[@]}" -brand M4V -movflags +faststart \
  "$out/video.m4v"
ff "${tone[@]}" "${frames[@]}" "${aac[@]}" "${mp4v[@]}" "${exact[@]}" "${tags[@]}" -g 1 \
  -movflags frag_keyframe+empty_moov "$out/fragmented.mp4"
ff "${tone[@]}" "${frames[@]}" "${aac[@]}" "${mp4v[@]}" "${exact[@]}" "${tags[@]}" -g 1 \
  -movflags frag_keyframe+empty_moov+default_base_moof "$work/frag-moof.mp4"

# Every tag AtomicParsley can set (it has no option for akID, sfID, atID,
# plID, cmID; a standard genre name becomes gnre).
AtomicParsley "$work/audio-first.m4a" --output "$out/many-tags-ap.m4a" \
  --title "Title ü" --artist "Artist" --albumArtist "Album Artist" --album "Album" \
  --grouping "Grouping" --composer "Composer" --comment "Comment" --genre "Jazz" \
  --year "2021-05-06T07:08:09Z" --tracknum 3/12 --disk 1/2 --bpm 120 --compilation true \
  --TVShowName "TV Show" --TVNetwork "TV Network" --TVEpisode "S01E03" --TVSeasonNum 1 \
  --TVEpisodeNum 3 --description "Description" --longdesc "Long description" \
  --lyrics "Lyrics" --sortOrder name "Sort Name" --sortOrder artist "Sort Artist" \
  --sortOrder albumartist "Sort Album Artist" --sortOrder album "Sort Album" \
  --sortOrder composer "Sort Composer" --sortOrder show "Sort TV Show" \
  --artwork "$work/cover.png" --copyright "Copyright" --encodingTool "Encoding Tool" \
  --encodedBy "Encoded By" --purchaseDate "2020-02-03T04:05:06Z" --podcastFlag true \
  --keyword "Keywords" --category "Category" --hdvideo true --stik "TV Show" \
  --advisory explicit --gapless true --apID "account@example.com" --cnID 123456789 \
  --geID 4401 --xID "vendor:isrc:ABC123" >/dev/null

/usr/bin/python3 scripts/fixtures/craft.py "$work" "$out"
cp "$work"/cover.png "$work"/cover.jpg "$work"/cover.bmp "$work"/cover.gif "$out"/
ls -l "$out"
