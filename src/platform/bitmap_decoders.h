// The per-format decoders behind decodeBitmap. Each takes the whole file and
// gives an RGBA bitmap, or nothing; none allocates pixels before checking the
// declared size against the limits.
#ifndef QUORVANE_PLATFORM_BITMAP_DECODERS_H
#define QUORVANE_PLATFORM_BITMAP_DECODERS_H

#include <cstdint>
#include <span>

#include "quorvane/image.h"

namespace quorvane {

using ImageBytes = std::span<const std::uint8_t>;

// True when a bitmap of this size may be allocated.
inline bool withinImageLimits(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageDimension && height <= kMaxImageDimension &&
         width * height <= kMaxImagePixels;
}

BitmapRepRef decodePNG(ImageBytes file);
BitmapRepRef decodeJPEG(ImageBytes file);
BitmapRepRef decodeGIF(ImageBytes file);
BitmapRepRef decodeBMP(ImageBytes file);

}  // namespace quorvane

#endif  // QUORVANE_PLATFORM_BITMAP_DECODERS_H
