#include <spng.h>

#include <memory>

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

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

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

}  // namespace

BitmapRepRef decodePNG(ImageBytes file) {
  const Context ctx(spng_ctx_new(0));
  if (!ctx) return nullptr;
  if (spng_set_image_limits(ctx.get(), kMaxImageDimension, kMaxImageDimension) != 0 ||
      spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCacheBytes) != 0 ||
      spng_set_png_buffer(ctx.get(), file.data(), file.size()) != 0)
    return nullptr;

  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return nullptr;
  if (!withinImageLimits(ihdr.width, ihdr.height)) return nullptr;
  if (filteredSize(ihdr) / kMaxDeflateRatio > file.size()) return nullptr;

  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0 ||
      size != std::size_t{ihdr.width} * ihdr.height * 4)
    return nullptr;

  auto rep = std::make_shared<BitmapRep>();
  rep->width = ihdr.width;
  rep->height = ihdr.height;
  rep->rgba.resize(size);
  if (spng_decode_image(ctx.get(), rep->rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
    return nullptr;
  rep->sourceFormat = ImageFormat::PNG;
  // The pixels are complete; the file is kept for re-use only when it is
  // whole up to its end chunk, so a damaged one is never stored again as is.
  if (spng_decode_chunks(ctx.get()) == 0) rep->sourcePNG.assign(file.begin(), file.end());
  return rep;
}

}  // namespace quorvane
