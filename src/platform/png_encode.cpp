#include <spng.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "platform/bitmap_decoders.h"
#include "quorvane/image.h"

namespace quorvane {
namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

constexpr int kCompressionLevel = 4;

std::atomic<std::uint64_t> encodeCount{0};

bool isOpaque(std::span<const std::uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 0xFF) return false;
  return true;
}

std::optional<std::vector<std::uint8_t>> encodeRGBA(const BitmapRep& rep) {
  if (!withinImageLimits(rep.width(), rep.height())) return std::nullopt;
  const std::span<const std::uint8_t> rgba = rep.rgba();
  if (rgba.size() != std::size_t{rep.width()} * rep.height() * 4) return std::nullopt;
  encodeCount.fetch_add(1, std::memory_order_relaxed);

  const Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx || spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0) return std::nullopt;
  // Covers are large photos: trying every filter on every row and zlib's
  // default effort cost seconds for a few percent of size.
  if (spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_PAETH) != 0 ||
      spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kCompressionLevel) != 0)
    return std::nullopt;

  // An opaque bitmap is stored without its alpha channel.
  const bool opaque = isOpaque(rgba);
  std::vector<std::uint8_t> rgb;
  if (opaque) {
    rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  }
  const std::span<const std::uint8_t> pixels = opaque ? std::span<const std::uint8_t>(rgb) : rgba;

  spng_ihdr ihdr{};
  ihdr.width = rep.width();
  ihdr.height = rep.height();
  ihdr.bit_depth = 8;
  ihdr.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0)
    return std::nullopt;

  std::size_t length = 0;
  int error = 0;
  const std::unique_ptr<void, decltype(&std::free)> png(
      spng_get_png_buffer(ctx.get(), &length, &error), &std::free);
  if (!png || error != 0) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(png.get());
  return std::vector<std::uint8_t>(bytes, bytes + length);
}

}  // namespace

// A bitmap read from a whole PNG file is stored as that file, without
// decoding it: the bytes are already a PNG of the same pixels, and saving them
// again keeps them exact.
std::optional<std::vector<std::uint8_t>> encodePNG(const std::vector<BitmapRepRef>& reps) {
  if (reps.empty() || !reps.front()) return std::nullopt;
  const BitmapRep& rep = *reps.front();
  if (reps.size() == 1 && !rep.sourcePNG().empty())
    return std::vector<std::uint8_t>(rep.sourcePNG().begin(), rep.sourcePNG().end());
  return encodeRGBA(rep);
}

std::uint64_t imageEncodeCount() { return encodeCount.load(std::memory_order_relaxed); }

}  // namespace quorvane
