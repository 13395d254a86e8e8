/*
 * Sends an image file to the reader and decoder of its format. readFormatHeader chooses by the
 * file's signature, and readImageHeader puts the memory limit on top of it. decodeImage goes by
 * the format in the header and does not look at the signature again, so the header must come from
 * the same file.
 */
#include "formats/image_signature.h"
#include "platform/bitmap_decoders.h"

namespace quorvane {

std::optional<ImageHeader> readImageHeader(ImageBytes file) {
  std::optional<ImageHeader> header = readFormatHeader(file);
  // The sum covers the decoder's own buffers and the RGBA output: a 4000 by 3000 image takes
  // 48,000,000 bytes for pixels, which leaves 488,870,912 of the 512 MiB for the decoder.
  if (header && decodeBytes(*header) > kMaxDecodeBytes) return std::nullopt;
  return header;
}

std::optional<ImageHeader> readFormatHeader(ImageBytes file) {
  switch (formats::imageSignature(file)) {
    case formats::ImageSignature::None:
      return std::nullopt;
    case formats::ImageSignature::PNG:
      return readPNGHeader(file);
    case formats::ImageSignature::JPEG:
      return readJPEGHeader(file);
    case formats::ImageSignature::GIF:
      return readGIFHeader(file);
    case formats::ImageSignature::BMP:
      return readBMPHeader(file);
    case formats::ImageSignature::TIFF:
      return readTIFFHeader(file);
    case formats::ImageSignature::WebP:
      return readWebPHeader(file);
    // HEIF and AVIF share this container signature, and decodeImage likewise hands both formats to
    // decodeHEIF.
    case formats::ImageSignature::ISOBMFF:
      return readHEIFHeader(file);
    case formats::ImageSignature::JPEG2000:
      return readJPEG2000Header(file);
  }
  return std::nullopt;
}

bool decodeImage(ImageBytes file, const ImageHeader& header, std::uint8_t* out, Decoding decoding) {
  switch (header.format) {
    case ImageFormat::PNG:
      return decodePNG(file, header, out);
    case ImageFormat::JPEG:
      return decodeJPEG(file, header, out, decoding);
    case ImageFormat::GIF:
      return decodeGIF(file, header, out);
    case ImageFormat::BMP:
      return decodeBMP(file, header, out);
    case ImageFormat::TIFF:
      return decodeTIFF(file, header, out);
    case ImageFormat::WebP:
      return decodeWebP(file, header, out);
    case ImageFormat::HEIF:
    case ImageFormat::AVIF:
      return decodeHEIF(file, header, out);
    case ImageFormat::JPEG2000:
      return decodeJPEG2000(file, header, out, decoding);
  }
  // Reached only when the format matches none of the cases; nothing has been written to the output
  // then.
  return false;
}

namespace {

// The signature the files of each format start with; AVIF shares HEIF's.
constexpr formats::ImageSignature signatureOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::PNG:
      return formats::ImageSignature::PNG;
    case ImageFormat::JPEG:
      return formats::ImageSignature::JPEG;
    case ImageFormat::GIF:
      return formats::ImageSignature::GIF;
    case ImageFormat::BMP:
      return formats::ImageSignature::BMP;
    case ImageFormat::TIFF:
      return formats::ImageSignature::TIFF;
    case ImageFormat::WebP:
      return formats::ImageSignature::WebP;
    case ImageFormat::HEIF:
    case ImageFormat::AVIF:
      return formats::ImageSignature::ISOBMFF;
    case ImageFormat::JPEG2000:
      return formats::ImageSignature::JPEG2000;
  }
  return formats::ImageSignature::None;
}

}  // namespace

const char* imageFormatName(ImageFormat format) {
  // AVIF has to be caught before the lookup, because signatureOf maps it to the same signature as
  // HEIF and the two could not be told apart afterwards.
  if (format == ImageFormat::AVIF) return formats::kAVIFName;
  const char* name = formats::imageSignatureName(signatureOf(format));
  // A signature without a name gives "unknown" instead of passing the null on.
  return name != nullptr ? name : "unknown";
}

}  // namespace quorvane
