// The per-format decoders behind BitmapRep. Each reads a file's header (its
// size, and the structural checks that tell an image from garbage or from a file
// cut short before what decoding needs: chunks, markers, blocks, strips or the
// container's sizes, checked without decoding), then
// decodes into pixel memory that the caller has taken within the decode
// budget: width * height * 4 bytes of RGBA, not cleared beforehand, every
// byte of which the decoder writes when it succeeds.
#ifndef QUORVANE_PLATFORM_BITMAP_DECODERS_H
#define QUORVANE_PLATFORM_BITMAP_DECODERS_H

#include <cstdint>
#include <optional>
#include <span>

#include "quorvane/image.h"

namespace quorvane {

using ImageBytes = std::span<const std::uint8_t>;

// True when a bitmap of this size is within the decode budget.
inline bool withinImageLimits(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageDimension && height <= kMaxImageDimension &&
         width * height <= kMaxImagePixels;
}

// The memory one cover's decoding may take: the decoder's own buffers and the
// RGBA pixels together. A decoder's buffers can be several times the pixels
// (openjpeg keeps 32 bits per sample of every component), so the pixel budget
// alone does not bound them.
inline constexpr std::uint64_t kMaxDecodeBytes = std::uint64_t{512} << 20;

struct ImageHeader {
  ImageFormat format = ImageFormat::PNG;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // What the decoder takes beside the RGBA pixels for this file, estimated from
  // its header.
  std::uint64_t decoderBytes = 0;
};

// What decoding the file takes in all.
inline std::uint64_t decodeBytes(const ImageHeader& header) {
  return header.decoderBytes + std::uint64_t{header.width} * header.height * 4;
}

// How a decoder takes a file whose data runs short or is corrupt in places: as
// viewers show it (what is missing grey), or refused (Whole), for a file about to be
// stored as a cover.
enum class Decoding { AsViewersShow, Whole };

// Format by the file's first bytes, never by what it claims to be; then that
// format's header. Absent for anything else, for sizes over the budget and for
// files whose decoding would take more than kMaxDecodeBytes.
std::optional<ImageHeader> readImageHeader(ImageBytes file);
// The same, the memory budget aside.
std::optional<ImageHeader> readFormatHeader(ImageBytes file);
// Decodes into `out` (header.width * header.height * 4 bytes). The formats whose
// libraries fill in missing data (JPEG, JPEG 2000) take `decoding`; the others
// refuse such a file always.
bool decodeImage(ImageBytes file, const ImageHeader& header, std::uint8_t* out,
                 Decoding decoding = Decoding::AsViewersShow);

std::optional<ImageHeader> readPNGHeader(ImageBytes file);
// Every chunk of the PNG file is intact up to its end chunk (every checksum is
// read, so it is asked only when a file may be stored as it is).
bool isWholePNG(ImageBytes file);
bool decodePNG(ImageBytes file, const ImageHeader& header, std::uint8_t* out);
std::optional<ImageHeader> readJPEGHeader(ImageBytes file);
bool decodeJPEG(ImageBytes file, const ImageHeader& header, std::uint8_t* out,
                Decoding decoding = Decoding::AsViewersShow);
std::optional<ImageHeader> readGIFHeader(ImageBytes file);
bool decodeGIF(ImageBytes file, const ImageHeader& header, std::uint8_t* out);
std::optional<ImageHeader> readBMPHeader(ImageBytes file);
bool decodeBMP(ImageBytes file, const ImageHeader& header, std::uint8_t* out);
std::optional<ImageHeader> readTIFFHeader(ImageBytes file);
bool decodeTIFF(ImageBytes file, const ImageHeader& header, std::uint8_t* out);
std::optional<ImageHeader> readWebPHeader(ImageBytes file);
bool decodeWebP(ImageBytes file, const ImageHeader& header, std::uint8_t* out);
std::optional<ImageHeader> readHEIFHeader(ImageBytes file);
bool decodeHEIF(ImageBytes file, const ImageHeader& header, std::uint8_t* out);
std::optional<ImageHeader> readJPEG2000Header(ImageBytes file);
bool decodeJPEG2000(ImageBytes file, const ImageHeader& header, std::uint8_t* out,
                    Decoding decoding = Decoding::AsViewersShow);

}  // namespace quorvane

#endif  // QUORVANE_PLATFORM_BITMAP_DECODERS_H
