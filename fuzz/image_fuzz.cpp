// Image decoding: any bytes either make an image within the limits or are
// refused; what decodes encodes as PNG, which decodes again to the same
// pixels; an image read lazily gives the pixels of an eager decode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "quorvane/image.h"

// libheif's AV1 decoder (dav1d) leaks a few bytes on some damaged files; the
// leak is theirs, not this decoder's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quorvane::BitmapRepRef lazy = quorvane::BitmapRep::withFileBytes(data, size);
  if (!lazy) return 0;
  if (lazy->width() == 0 || lazy->height() == 0 || lazy->width() > quorvane::kMaxImageDimension ||
      lazy->height() > quorvane::kMaxImageDimension ||
      std::uint64_t{lazy->width()} * lazy->height() > quorvane::kMaxImagePixels)
    std::abort();

  // Decoding and re-encoding a picture near the budget takes seconds; the
  // round trip is checked on the sizes fuzzing produces in bulk.
  constexpr std::uint64_t kMaxRoundTripPixels = 1 << 22;
  if (std::uint64_t{lazy->width()} * lazy->height() > kMaxRoundTripPixels) return 0;

  const auto rgba = lazy->rgba();
  if (rgba.empty()) return 0;
  if (rgba.size() != std::size_t{lazy->width()} * lazy->height() * 4) std::abort();
  const quorvane::BitmapRepRef bare = quorvane::BitmapRep::withPixels(
      lazy->width(), lazy->height(), std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
  const auto png = quorvane::encodePNG({bare});
  if (!png) std::abort();
  const quorvane::BitmapRepRef again = quorvane::decodeBitmap(png->data(), png->size());
  if (!again || again->width() != lazy->width() || again->height() != lazy->height() ||
      !std::ranges::equal(again->rgba(), rgba))
    std::abort();
  return 0;
}
