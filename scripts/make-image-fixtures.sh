#!/usr/bin/env bash
# Makes the image fixtures of tests/data/images with ImageMagick (Debian's
# imagemagick package). The files are committed; run this only to remake them.
#
# Every fixture shows the same 6x3 picture of 18 distinct colours (below), so
# the tests can check each pixel. Eighteen colours is more than 16, which makes
# ImageMagick write the palette bitmap with 8 bits per pixel.
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/tests/data/images"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

cat >"$work/pixels.ppm" <<'PPM'
P3
6 3
255
255 0 0    0 255 0    0 0 255     255 255 255  0 0 0       128 128 128
255 255 0  0 255 255  255 0 255   128 64 32    32 128 64    64 32 128
200 100 0  0 200 100  100 0 200   250 200 150  150 250 200  10 20 30
PPM

# The same picture with alpha: the top-left pixel half transparent, the
# bottom-right one fully transparent.
{
  printf 'P7\nWIDTH 6\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
  tail -n 3 "$work/pixels.ppm" | tr -s ' \n' '\n\n' | grep -v '^$' | awk '
    { c[n++] = $1 }
    END {
      for (p = 0; p < n / 3; p++) {
        a = 255; if (p == 0) a = 128; if (p == n / 3 - 1) a = 0
        printf "%c%c%c%c", c[3*p], c[3*p+1], c[3*p+2], a
      }
    }'
} >"$work/alpha.pam"

# A grey second frame, so the GIF is an animation whose first frame differs.
convert -size 6x3 xc:'rgb(90,90,90)' "$work/grey.ppm"

convert "$work/pixels.ppm" -strip PNG24:"$out/rgb.png"
convert "$work/alpha.pam" -strip PNG32:"$out/rgba.png"
# JPEG: each pixel scaled to an 8x8 block, no chroma subsampling, so that each
# block's colour survives the lossy coding closely.
convert "$work/pixels.ppm" -scale 800% -strip -sampling-factor 1x1 -quality 95 "$out/blocks.jpg"
convert -delay 10 "$work/pixels.ppm" "$work/grey.ppm" -strip "$out/two-frames.gif"
convert "$work/alpha.pam" -strip "$out/transparent.gif"
# Interlaced, each row three times over (6x9), so that all four passes hold rows.
convert "$work/pixels.ppm" -scale 100%x300% -strip -interlace GIF "$out/interlaced.gif"
convert "$work/pixels.ppm" -type TrueColor BMP3:"$out/rgb24.bmp"
convert "$work/alpha.pam" BMP:"$out/rgba32.bmp"   # 32-bit, bit fields with an alpha mask
convert "$work/pixels.ppm" -type Palette -compress None BMP3:"$out/palette8.bmp"

# The formats read through further libraries. Lossless where the format
# allows it, so the tests can check each pixel; the lossy ones as 8x8 blocks.
convert "$work/pixels.ppm" -scale 800% "$work/blocks.ppm"
# CMYK as print artwork comes: Adobe's inverted inks.
convert "$work/blocks.ppm" -strip -colorspace CMYK -sampling-factor 1x1 -quality 95 "$out/cmyk.jpg"
convert "$work/blocks.ppm" -strip -colorspace Gray -quality 95 "$out/grey.jpg"
convert "$work/blocks.ppm" -strip -interlace JPEG -quality 95 "$out/progressive.jpg"
convert "$work/pixels.ppm" -strip -compress LZW "$out/rgb.tif"
convert "$work/alpha.pam" -strip -compress Zip "$out/rgba.tif"
convert "$work/pixels.ppm" -strip -define webp:lossless=true "$out/lossless.webp"
convert "$work/alpha.pam" -strip -define webp:lossless=true "$out/rgba.webp"
convert "$work/blocks.ppm" -strip -quality 95 "$out/lossy.webp"
convert "$work/blocks.ppm" -strip -quality 95 "$out/blocks.heic"
convert "$work/blocks.ppm" -strip -quality 95 "$out/blocks.avif"
convert "$work/pixels.ppm" -strip -quality 0 "$out/rgb.jp2"
convert "$work/pixels.ppm" -strip -quality 0 J2K:"$out/rgb.j2k"
