// Which image format bytes are, by their first bytes (never by what a name or a type
// code claims). The engine tags covers with it; the platform layer picks a decoder.
#ifndef QUORVANE_FORMATS_IMAGE_SIGNATURE_H
#define QUORVANE_FORMATS_IMAGE_SIGNATURE_H

#include <cstdint>
#include <span>

namespace quorvane::formats {

enum class ImageSignature {
  None,
  PNG,
  JPEG,
  GIF,       // GIF87a and GIF89a
  BMP,       // "BM"
  TIFF,      // TIFF and BigTIFF, either byte order
  WebP,      // a RIFF file of form WEBP
  ISOBMFF,   // an ftyp box first: HEIF, AVIF (its brands tell which)
  JPEG2000,  // the JP2 signature box, or a bare codestream
};

ImageSignature imageSignature(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::formats

#endif  // QUORVANE_FORMATS_IMAGE_SIGNATURE_H
