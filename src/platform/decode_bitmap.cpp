#include "formats/image_signature.h"
#include "platform/bitmap_decoders.h"

namespace quorvane {

std::optional<ImageHeader> readImageHeader(ImageBytes file) {
  std::optional<ImageHeader> header = readFormatHeader(file);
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
  return false;
}

const char* imageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::PNG:
      return "PNG";
    case ImageFormat::JPEG:
      return "JPEG";
    case ImageFormat::GIF:
      return "GIF";
    case ImageFormat::BMP:
      return "BMP";
    case ImageFormat::TIFF:
      return "TIFF";
    case ImageFormat::WebP:
      return "WebP";
    case ImageFormat::HEIF:
      return "HEIF";
    case ImageFormat::AVIF:
      return "AVIF";
    case ImageFormat::JPEG2000:
      return "JPEG 2000";
  }
  return "unknown";
}

}  // namespace quorvane
