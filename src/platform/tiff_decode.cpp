// TIFF through libtiff: the first directory, in any photometric
// interpretation libtiff's RGBA interface reads (grey, palette, RGB, CMYK,
// YCbCr, CIE Lab), read from memory.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/bitmap_decoders.h"
#include "platform/decoder_library.h"

namespace quorvane {
namespace {

// libtiff, opened when a cover first needs it; what this file calls of it.
constexpr DecoderLibrary kTiffLibrary{"TIFF", "libtiff.so.6", "libtiff6"};

#define QUORVANE_TIFF_CALLS(CALL)            \
  CALL(TIFFOpenOptionsAlloc)                 \
  CALL(TIFFOpenOptionsFree)                  \
  CALL(TIFFOpenOptionsSetMaxSingleMemAlloc)  \
  CALL(TIFFOpenOptionsSetErrorHandlerExtR)   \
  CALL(TIFFOpenOptionsSetWarningHandlerExtR) \
  CALL(TIFFClientOpenExt)                    \
  CALL(TIFFGetField)                         \
  CALL(TIFFRGBAImageOK)                      \
  CALL(TIFFReadRGBAImageOriented)            \
  CALL(TIFFClose)                            \
  CALL(TIFFIsTiled)                          \
  CALL(TIFFNumberOfStrips)                   \
  CALL(TIFFNumberOfTiles)                    \
  CALL(TIFFGetStrileOffset)                  \
  CALL(TIFFGetStrileByteCount)               \
  CALL(TIFFGetFieldDefaulted)                \
  CALL(TIFFStripSize64)                      \
  CALL(TIFFTileSize64)
QUORVANE_DECODER_CALLS(TiffCalls, QUORVANE_TIFF_CALLS);

// Null when the library is not installed (the reason is logged once).
const TiffCalls* tiff() { return decoderCalls<TiffCalls>(kTiffLibrary); }

// libtiff's largest single buffer (a strip, a tile, a table).
constexpr tmsize_t kMaxDecoderAllocation = 256 * 1024 * 1024;

struct Source {
  ImageBytes file;
  toff_t offset = 0;
};

tmsize_t readSource(thandle_t handle, void* out, tmsize_t wanted) {
  auto* source = static_cast<Source*>(handle);
  if (wanted <= 0 || source->offset >= source->file.size()) return 0;
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(wanted), source->file.size() - source->offset);
  std::memcpy(out, source->file.data() + source->offset, count);
  source->offset += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekSource(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<Source*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = source->offset;
  if (whence == SEEK_END) base = source->file.size();
  if (offset > ~toff_t{0} - base) return static_cast<toff_t>(-1);
  source->offset = base + offset;
  return source->offset;
}

int closeNothing(thandle_t) { return 0; }
toff_t sizeOfSource(thandle_t handle) { return static_cast<Source*>(handle)->file.size(); }

int mapSource(thandle_t handle, void** base, toff_t* size) {
  auto* source = static_cast<Source*>(handle);
  *base = const_cast<std::uint8_t*>(source->file.data());
  *size = source->file.size();
  return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// Errors and warnings are not printed; the result says what happened.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TIFFClose_ {
  void operator()(TIFF* tif) const { tiff()->TIFFClose(tif); }
};
using TIFFFile = std::unique_ptr<TIFF, TIFFClose_>;

TIFFFile openTIFF(Source& source) {
  if (tiff() == nullptr) return nullptr;
  const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(
      tiff()->TIFFOpenOptionsAlloc(), tiff()->TIFFOpenOptionsFree);
  if (!options) return nullptr;
  tiff()->TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxDecoderAllocation);
  tiff()->TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
  tiff()->TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
  return TIFFFile(tiff()->TIFFClientOpenExt("cover", "rm", &source, readSource, writeNothing,
                                            seekSource, closeNothing, sizeOfSource, mapSource,
                                            unmapNothing, options.get()));
}

bool sizeOf(TIFF* tif, std::uint32_t& width, std::uint32_t& height) {
  return tiff()->TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
         tiff()->TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1;
}

// Whether every strip (or tile) of the first directory lies within the file: a file
// cut short has its last ones past the end or missing.
bool stripsWithinFile(TIFF* tif, std::size_t fileSize) {
  const std::uint32_t count =
      tiff()->TIFFIsTiled(tif) ? tiff()->TIFFNumberOfTiles(tif) : tiff()->TIFFNumberOfStrips(tif);
  if (count == 0) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t offset = tiff()->TIFFGetStrileOffset(tif, i);
    const std::uint64_t bytes = tiff()->TIFFGetStrileByteCount(tif, i);
    if (offset == 0 || bytes == 0 || offset > fileSize || bytes > fileSize - offset) return false;
  }
  return true;
}

// libtiff's RGBA reader decodes a strip (or tile) at a time into a buffer of its own,
// one for each plane of a file that stores its samples in planes.
std::uint64_t stripBufferBytes(TIFF* tif) {
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  tiff()->TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  const std::uint64_t strip =
      tiff()->TIFFIsTiled(tif) ? tiff()->TIFFTileSize64(tif) : tiff()->TIFFStripSize64(tif);
  return planar == PLANARCONFIG_SEPARATE ? 4 * strip : strip;
}

// libtiff gives colours multiplied by their alpha; bitmaps hold them straight.
void unpremultiply(std::uint8_t* pixel, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, pixel += 4) {
    const unsigned alpha = pixel[3];
    if (alpha == 255 || alpha == 0) continue;
    for (int c = 0; c < 3; ++c)
      pixel[c] = static_cast<std::uint8_t>(std::min(255u, (pixel[c] * 255u + alpha / 2) / alpha));
  }
}

}  // namespace

std::optional<ImageHeader> readTIFFHeader(ImageBytes file) {
  Source source{file};
  const TIFFFile tif = openTIFF(source);
  if (!tif) return std::nullopt;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  char message[1024];
  if (!sizeOf(tif.get(), width, height) || !withinImageLimits(width, height) ||
      tiff()->TIFFRGBAImageOK(tif.get(), message) != 1 || !stripsWithinFile(tif.get(), file.size()))
    return std::nullopt;
  return ImageHeader{ImageFormat::TIFF, width, height, stripBufferBytes(tif.get())};
}

bool decodeTIFF(ImageBytes file, const ImageHeader& header, std::uint8_t* out) {
  Source source{file};
  const TIFFFile tif = openTIFF(source);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!tif || !sizeOf(tif.get(), width, height) || width != header.width || height != header.height)
    return false;
  // Each pixel is one 32-bit word, red in its low byte: RGBA bytes on a
  // little-endian machine. The buffer comes from operator new, so it is
  // aligned for words. Stopping at the first damaged strip keeps the buffer
  // from holding what libtiff did not write.
  auto* raster = reinterpret_cast<std::uint32_t*>(out);
  if (tiff()->TIFFReadRGBAImageOriented(tif.get(), width, height, raster, ORIENTATION_TOPLEFT, 1) !=
      1)
    return false;
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
      raster[i] = __builtin_bswap32(raster[i]);
  }
  unpremultiply(out, std::size_t{width} * height);
  return true;
}

}  // namespace quorvane
