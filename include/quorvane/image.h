// Images: a shared, mutable image made of bitmap representations, decoding of
// image-file bytes and encoding as PNG.
#ifndef QUORVANE_IMAGE_H
#define QUORVANE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/export.h"

namespace quorvane {

// Largest bitmap a decoder accepts; checked before any pixel memory is taken.
inline constexpr std::uint32_t kMaxImageDimension = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 256ull * 1024 * 1024;

enum class ImageFormat { PNG, JPEG, GIF, BMP };

// One decoded bitmap: 8-bit RGBA, rows top to bottom, no padding. Immutable
// once made; an image changes by gaining or losing representations.
struct BitmapRep {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  ImageFormat sourceFormat = ImageFormat::PNG;
  // The PNG file this bitmap was decoded from, when it came from one. It is a
  // valid PNG encoding of this bitmap, so encoding may reuse it.
  std::vector<std::uint8_t> sourcePNG;
};

using BitmapRepRef = std::shared_ptr<const BitmapRep>;

struct ImageSize {
  double width = 0;
  double height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The record's image kind. Shared and mutable: every holder sees a
// representation added to it. Equality is identity.
class QUORVANE_API Image {
 public:
  explicit Image(ImageSize size) : size_(size) {}

  ImageSize size() const;
  void setSize(ImageSize size);
  void addRepresentation(BitmapRepRef rep);
  void removeRepresentation(const BitmapRepRef& rep);
  std::vector<BitmapRepRef> representations() const;
  // "<Image 1500x1500, 1 representation>"
  std::string description() const;

 private:
  mutable std::mutex mutex_;
  ImageSize size_;
  std::vector<BitmapRepRef> reps_;
};

using ImageRef = std::shared_ptr<Image>;

// Decodes image-file bytes, recognising PNG, JPEG, GIF (first frame) and BMP by
// their content. Absent when the bytes cannot be decoded or exceed the limits.
QUORVANE_API BitmapRepRef decodeBitmap(const void* bytes, std::size_t length);

// Encodes representations as the bytes of one PNG file (the first
// representation is the one stored). Absent when there is nothing to encode.
QUORVANE_API std::optional<std::vector<std::uint8_t>> encodePNG(
    const std::vector<BitmapRepRef>& reps);

}  // namespace quorvane

#endif  // QUORVANE_IMAGE_H
