#!/usr/bin/env bash
# Rebuilds the stream-property fixtures in tests/data/properties/: one tiny file per
# codec or layout (a fraction of a second, 16x16 or 64x48 frames). Needs ffmpeg with
# libx264, libx265, libaom, libvpx, libmp3lame and libopus. Reproducible byte for byte
# with the same ffmpeg build.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data/properties
mkdir -p "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1
  -metadata creation_time=2020-01-01T00:00:00Z)
tone() { echo -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=0.25"; }
stereo=(-f lavfi -i "aevalsrc=sin(440*2*PI*t)|sin(660*2*PI*t):s=48000:d=0.25")
six=(-f lavfi -i "aevalsrc=sin(440*2*PI*t)|sin(550*2*PI*t)|sin(660*2*PI*t)|0|sin(770*2*PI*t)|sin(880*2*PI*t):s=48000:d=0.25:c=5.1")
frames() { echo -f lavfi -i "testsrc=s=$1:r=$2:d=0.4,format=yuv420p"; }

# Audio.
ff $(tone 44100) -c:a aac -b:a 32k "${exact[@]}" -metadata:s:a language=eng "$out/aac-lc.m4a"
ff "${six[@]}" -c:a aac -b:a 96k "${exact[@]}" "$out/aac-51.m4a"
ff $(tone 44100) -c:a alac -sample_fmt s16p "${exact[@]}" "$out/alac.m4a"
ff "${stereo[@]}" -c:a flac -sample_fmt s16 -strict -2 "${exact[@]}" "$out/flac.mp4"
ff "${stereo[@]}" -c:a libopus -b:a 32k "${exact[@]}" "$out/opus.mp4"
ff "${six[@]}" -c:a ac3 -b:a 192k "${exact[@]}" "$out/ac3.mp4"
ff "${stereo[@]}" -c:a eac3 -b:a 96k "${exact[@]}" "$out/eac3.mp4"
# MP3 has no decoder configuration: its channels are the sample entry's, so stereo.
ff "${stereo[@]}" -c:a libmp3lame -b:a 64k "${exact[@]}" "$out/mp3.mp4"

# Video.
ff $(frames 64x48 24000/1001) -c:v libx264 -profile:v high -vf setsar=4/3 "${exact[@]}" \
  "$out/h264-rotated.mp4"
# This ffmpeg writes no rotation: the tkhd matrix is set to a quarter turn clockwise.
python3 - "$out/h264-rotated.mp4" <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = data.index(b"tkhd") - 4
version = data[at + 8]
matrix = at + 8 + (52 if version == 1 else 40)
struct.pack_into(">9i", data, matrix, 0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000)
open(path, "wb").write(data)
PY
ff $(frames 64x48 25) -c:v libx265 -pix_fmt yuv420p10le -tag:v hvc1 \
  -x265-params log-level=none:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:master-display="G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)":max-cll=1000,400 \
  -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc "${exact[@]}" "$out/hevc-hdr.mp4"
ff $(frames 64x48 30) -c:v libaom-av1 -cpu-used 8 -crf 50 "${exact[@]}" "$out/av1.mp4"
ff $(frames 64x48 30) -c:v libvpx-vp9 -deadline realtime -b:v 50k "${exact[@]}" "$out/vp9.mp4"
ff $(frames 32x24 10) -c:v mjpeg -q:v 20 "${exact[@]}" "$out/mjpeg.mov"
ff $(frames 32x24 10) -c:v prores_ks -profile:v 3 "${exact[@]}" "$out/prores.mov"

# A movie with a chapter track (ffmpeg 5.1 names no chapter track when the movie
# also has a subtitle track, so the subtitle is a file of its own, nor when the
# metadata is dropped); a fragmented one.
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=200\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=200\nEND=400\ntitle=Two\n' >"$out/.chapters.txt"
ff $(frames 32x24 10) $(tone 48000) -i "$out/.chapters.txt" -map 0:v -map 1:a -map_chapters 2 \
  -map_metadata 2 -c:v libx264 -c:a aac -b:a 24k -metadata:s:a language=deu \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -metadata creation_time=2020-01-01T00:00:00Z \
  "$out/chapters.mp4"
printf '1\n00:00:00,000 --> 00:00:00,300\nHello\n' >"$out/.sub.srt"
ff $(frames 32x24 10) -i "$out/.sub.srt" -c:v libx264 -c:s mov_text -metadata:s:s language=fra \
  "${exact[@]}" "$out/subtitle.mp4"
rm -f "$out/.sub.srt" "$out/.chapters.txt"
ff $(frames 32x24 10) $(tone 48000) -c:v libx264 -x264-params keyint=2 -c:a aac -b:a 24k \
  -movflags frag_keyframe+empty_moov+default_base_moof "${exact[@]}" "$out/fragmented.mp4"
