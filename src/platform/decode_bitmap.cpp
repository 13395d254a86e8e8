#include <algorithm>
#include <array>
#include <cstring>

#include "platform/bitmap_decoders.h"

namespace quorvane {
namespace {

template <std::size_t N>
bool startsWith(ImageBytes file, const std::array<std::uint8_t, N>& magic, std::size_t at = 0) {
  return file.size() >= at + N && std::equal(magic.begin(), magic.end(), file.begin() + at);
}

constexpr std::array<std::uint8_t, 8> kPNGMagic = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJPEGMagic = {0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 6> kGIF87Magic = {'G', 'I', 'F', '8', '7', 'a'};
constexpr std::array<std::uint8_t, 6> kGIF89Magic = {'G', 'I', 'F', '8', '9', 'a'};
constexpr std::array<std::uint8_t, 2> kBMPMagic = {'B', 'M'};
constexpr std::array<std::uint8_t, 4> kTIFFLittleMagic = {'I', 'I', 42, 0};
constexpr std::array<std::uint8_t, 4> kTIFFBigMagic = {'M', 'M', 0, 42};
constexpr std::array<std::uint8_t, 4> kBigTIFFLittleMagic = {'I', 'I', 43, 0};
constexpr std::array<std::uint8_t, 4> kBigTIFFBigMagic = {'M', 'M', 0, 43};
constexpr std::array<std::uint8_t, 4> kRIFFMagic = {'R', 'I', 'F', 'F'};
constexpr std::array<std::uint8_t, 4> kWebPMagic = {'W', 'E', 'B', 'P'};
constexpr std::array<std::uint8_t, 4> kFtypMagic = {'f', 't', 'y', 'p'};
constexpr std::array<std::uint8_t, 12> kJP2Magic = {0,   0,   0,    12,   'j',  'P',
                                                    ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::array<std::uint8_t, 4> kJ2KMagic = {0xFF, 0x4F, 0xFF, 0x51};

}  // namespace

std::optional<ImageHeader> readImageHeader(ImageBytes file) {
  std::optional<ImageHeader> header = readFormatHeader(file);
  if (header && decodeBytes(*header) > kMaxDecodeBytes) return std::nullopt;
  return header;
}

std::optional<ImageHeader> readFormatHeader(ImageBytes file) {
  if (file.empty()) return std::nullopt;
  if (startsWith(file, kPNGMagic)) return readPNGHeader(file);
  if (startsWith(file, kJPEGMagic)) return readJPEGHeader(file);
  if (startsWith(file, kGIF87Magic) || startsWith(file, kGIF89Magic)) return readGIFHeader(file);
  if (startsWith(file, kBMPMagic)) return readBMPHeader(file);
  if (startsWith(file, kTIFFLittleMagic) || startsWith(file, kTIFFBigMagic) ||
      startsWith(file, kBigTIFFLittleMagic) || startsWith(file, kBigTIFFBigMagic))
    return readTIFFHeader(file);
  if (startsWith(file, kRIFFMagic) && startsWith(file, kWebPMagic, 8)) return readWebPHeader(file);
  if (startsWith(file, kFtypMagic, 4)) return readHEIFHeader(file);
  if (startsWith(file, kJP2Magic) || startsWith(file, kJ2KMagic)) return readJPEG2000Header(file);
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
