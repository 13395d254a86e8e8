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

// Whether the bytes start with the JP2 signature box: a JPEG 2000 file of boxes, not a
// bare codestream.
bool startsWithJP2Box(std::span<const std::uint8_t> bytes);
// Whether they start as a JPEG 2000 codestream does: SOC, then SIZ.
bool startsWithJPEG2000Codestream(std::span<const std::uint8_t> bytes);

// The name of a signature's format, as the library shows it to users ("JPEG 2000"); for
// the ISOBMFF family the name of the family, HEIF, whose AV1 brand is kAVIFName. Null
// for None. The engine's cover formats and the platform's image formats are named here.
constexpr const char* imageSignatureName(ImageSignature signature) {
  switch (signature) {
    case ImageSignature::None:
      return nullptr;
    case ImageSignature::PNG:
      return "PNG";
    case ImageSignature::JPEG:
      return "JPEG";
    case ImageSignature::GIF:
      return "GIF";
    case ImageSignature::BMP:
      return "BMP";
    case ImageSignature::TIFF:
      return "TIFF";
    case ImageSignature::WebP:
      return "WebP";
    case ImageSignature::ISOBMFF:
      return "HEIF";
    case ImageSignature::JPEG2000:
      return "JPEG 2000";
  }
  return nullptr;
}

inline constexpr const char* kAVIFName = "AVIF";

}  // namespace quorvane::formats

#endif  // QUORVANE_FORMATS_IMAGE_SIGNATURE_H
