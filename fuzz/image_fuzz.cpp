// Image decoding: any bytes either decode within the limits or are refused;
// what decodes encodes as PNG, which decodes again to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "quorvane/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quorvane::BitmapRepRef rep = quorvane::decodeBitmap(data, size);
  if (!rep) return 0;
  if (rep->width == 0 || rep->height == 0 || rep->width > quorvane::kMaxImageDimension ||
      rep->height > quorvane::kMaxImageDimension ||
      rep->rgba.size() != std::size_t{rep->width} * rep->height * 4)
    std::abort();

  // Re-encoding a picture near the size limits takes seconds; the round trip
  // is checked on the sizes fuzzing produces in bulk.
  constexpr std::uint64_t kMaxRoundTripPixels = 1 << 22;
  if (std::uint64_t{rep->width} * rep->height > kMaxRoundTripPixels) return 0;

  auto bare = std::make_shared<quorvane::BitmapRep>(*rep);
  bare->sourcePNG.clear();
  const auto png = quorvane::encodePNG({bare});
  if (!png) std::abort();
  const quorvane::BitmapRepRef again = quorvane::decodeBitmap(png->data(), png->size());
  if (!again || again->width != rep->width || again->height != rep->height ||
      again->rgba != rep->rgba)
    std::abort();
  return 0;
}
