/*
 * Compares a file's leading bytes with fixed magic strings, in order, and returns the first format
 * that matches; the two JPEG 2000 tests can also be called alone.
 */
#include "formats/image_signature.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quorvane::formats {
namespace {

using namespace std::string_view_literals;

// Input that ends before the magic does gives false, so empty bytes match nothing. The magic's
// length comes from its view, which lets the `sv` literals hold NULs.
bool has(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin() + at,
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

}  // namespace

ImageSignature imageSignature(std::span<const std::uint8_t> b) {
  if (has(b, 0, "\x89PNG\r\n\x1a\n"sv)) return ImageSignature::PNG;
  // SOI and the first byte of the next marker: a file that is SOI alone is no JPEG.
  if (has(b, 0, "\xff\xd8\xff"sv)) return ImageSignature::JPEG;
  if (has(b, 0, "GIF87a"sv) || has(b, 0, "GIF89a"sv)) return ImageSignature::GIF;
  if (has(b, 0, "BM"sv)) return ImageSignature::BMP;
  if (has(b, 0, "II*\0"sv) || has(b, 0, "MM\0*"sv) || has(b, 0, "II+\0"sv) || has(b, 0, "MM\0+"sv))
    return ImageSignature::TIFF;
  // Bytes 4 to 7 are the RIFF size, which varies by file, so they are not compared.
  if (has(b, 0, "RIFF"sv) && has(b, 8, "WEBP"sv)) return ImageSignature::WebP;
  if (has(b, 4, "ftyp"sv)) return ImageSignature::ISOBMFF;
  if (startsWithJP2Box(b) || startsWithJPEG2000Codestream(b)) return ImageSignature::JPEG2000;
  return ImageSignature::None;
}

bool startsWithJP2Box(std::span<const std::uint8_t> b) {
  // Compares the whole 12-byte box: length, type and content.
  return has(b, 0, "\0\0\0\x0cjP  \r\n\x87\n"sv);
}

bool startsWithJPEG2000Codestream(std::span<const std::uint8_t> b) {
  return has(b, 0, "\xff\x4f\xff\x51"sv);
}

}  // namespace quorvane::formats
