#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "formats/byte_order.h"
#include "platform/bitmap_decoders.h"

namespace quorvane {
namespace {

// Ancillary chunks (text, ICC profiles) are kept small; pixels are bounded by
// the image limits instead.
constexpr std::size_t kMaxChunkBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxChunkCacheBytes = 32 * 1024 * 1024;

// DEFLATE expands at most 1032 to 1, so the filtered image data cannot exceed
// this multiple of the file; a header claiming more is lying.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

constexpr std::size_t kSignatureSize = 8;

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

Context openPNG(ImageBytes file) {
  Context ctx(spng_ctx_new(0));
  if (!ctx) return nullptr;
  if (spng_set_image_limits(ctx.get(), kMaxImageDimension, kMaxImageDimension) != 0 ||
      spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCacheBytes) != 0 ||
      spng_set_png_buffer(ctx.get(), file.data(), file.size()) != 0)
    return nullptr;
  return ctx;
}

// Bytes of filtered image data an image of this header needs, interlacing
// aside (which only adds a little per pass).
std::uint64_t filteredSize(const spng_ihdr& ihdr) {
  const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};
  const std::uint64_t bitsPerPixel =
      std::uint64_t{ihdr.bit_depth} *
      (ihdr.color_type < std::size(channels) ? channels[ihdr.color_type] : 4);
  const std::uint64_t rowBytes = (std::uint64_t{ihdr.width} * bitsPerPixel + 7) / 8;
  return std::uint64_t{ihdr.height} * (rowBytes + 1);
}

// How a walk of the chunks after the signature ended: at the end chunk, at the end of the
// file just after a whole chunk, or at a chunk cut short (or, when checked, one whose
// checksum fails); and whether image data came before.
enum class WalkEnd { EndChunk, FileEnd, Broken };

struct ChunkWalk {
  WalkEnd end = WalkEnd::Broken;
  bool sawData = false;
};

ChunkWalk walkChunks(ImageBytes file, bool checkCrc) {
  ChunkWalk walk;
  if (file.size() < kSignatureSize) return walk;
  std::size_t at = kSignatureSize;
  while (file.size() - at >= 12) {
    const std::uint32_t length = formats::be32(file, at);
    if (length > file.size() - at - 12) return walk;
    const std::uint8_t* type = &file[at + 4];
    if (checkCrc && crc32(0, type, static_cast<uInt>(length + 4)) !=
                        formats::be32(file, at + 8 + std::size_t{length})) {
      return walk;
    }
    if (std::equal(type, type + 4, "IDAT")) walk.sawData = true;
    if (std::equal(type, type + 4, "IEND")) {
      walk.end = WalkEnd::EndChunk;
      return walk;
    }
    at += 12 + std::size_t{length};
  }
  if (at == file.size()) walk.end = WalkEnd::FileEnd;
  return walk;
}

// Whether every chunk up to the end chunk lies within the file and image data is among
// them: what decoding needs, checked without reading the data. A file that ends just
// after a whole chunk, its end chunk missing, has its pixels all the same.
bool chunksReachTheData(ImageBytes file) {
  const ChunkWalk walk = walkChunks(file, false);
  return walk.sawData && walk.end != WalkEnd::Broken;
}

}  // namespace

// True when every chunk's checksum holds, image data is present and the end
// chunk closes the file: such a file is a faithful PNG of its pixels, so it
// may be stored again as it is, without decoding it.
bool isWholePNG(ImageBytes file) {
  const ChunkWalk walk = walkChunks(file, true);
  return walk.sawData && walk.end == WalkEnd::EndChunk;
}

std::optional<ImageHeader> readPNGHeader(ImageBytes file) {
  const Context ctx = openPNG(file);
  if (!ctx) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  if (!withinImageLimits(ihdr.width, ihdr.height)) return std::nullopt;
  if (filteredSize(ihdr) / kMaxDeflateRatio > file.size()) return std::nullopt;
  if (!chunksReachTheData(file)) return std::nullopt;
  // spng decodes a row at a time, keeping the previous one to unfilter it.
  return ImageHeader{ImageFormat::PNG, ihdr.width, ihdr.height,
                     2 * filteredSize(ihdr) / ihdr.height};
}

bool decodePNG(ImageBytes file, const ImageHeader& header, std::uint8_t* out) {
  const Context ctx = openPNG(file);
  if (!ctx) return false;
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0 ||
      size != std::size_t{header.width} * header.height * 4)
    return false;
  return spng_decode_image(ctx.get(), out, size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
}

}  // namespace quorvane
