#!/usr/bin/env bash
# Makes samples/sample.m4v, the small tagged file the run script shows, and
# samples/cover.jpg, the cover the tour adds to it: one
# second of a 160x90 test picture and a tone, tagged by AtomicParsley (an
# independent tagger) as a TV episode with a 64x64 cover, a content-rating
# label and cast credits. Needs ffmpeg and AtomicParsley.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p samples

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc=size=160x90:rate=10:duration=1 \
  -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 \
  -c:v mpeg4 -q:v 12 -c:a aac -b:a 24k -ac 1 \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1 \
  -metadata creation_time=2024-01-01T00:00:00Z -brand M4V -movflags +faststart \
  "$work/plain.m4v"
ff -f lavfi -i testsrc=size=64x64 -frames:v 1 -fflags +bitexact -flags +bitexact \
  "$work/cover.png"
ff -f lavfi -i testsrc=size=64x64 -frames:v 1 -fflags +bitexact -flags +bitexact -q:v 4 \
  samples/cover.jpg

movi='<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>cast</key>
	<array>
		<dict><key>name</key><string>Ann Example</string></dict>
		<dict><key>name</key><string>Bo Sample</string></dict>
	</array>
	<key>directors</key>
	<array>
		<dict><key>name</key><string>Cy Director</string></dict>
	</array>
	<key>studio</key>
	<string>Sample Studio</string>
</dict>
</plist>'

AtomicParsley "$work/plain.m4v" --output samples/sample.m4v \
  --title "The Pilot" --artist "Sample Band" --TVShowName "Sample Show" \
  --TVSeasonNum 1 --TVEpisodeNum 1 --TVEpisode "S01E01" --stik "TV Show" \
  --description "Where it all begins." --genre "Drama" --year "2024-01-01" \
  --artwork "$work/cover.png" \
  --rDNSatom "us-tv|TV-PG|400|" name=iTunEXTC domain=com.apple.iTunes \
  --rDNSatom "$movi" name=iTunMOVI domain=com.apple.iTunes >/dev/null
ls -l samples/sample.m4v samples/cover.jpg
