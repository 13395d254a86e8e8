// Images: a shared, mutable image made of bitmap representations, images made
// from image-file bytes (decoded on first use) and encoding as PNG.
#ifndef QUORVANE_IMAGE_H
#define QUORVANE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane/export.h"

namespace quorvane {

// The decode budget: largest bitmap a decoder accepts, checked against the
// file's header before any pixel memory is taken. Well above a 5000x5000 cover.
inline constexpr std::uint32_t kMaxImageDimension = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 50'000'000;  // width * height

// The image file formats the decoders read.
enum class ImageFormat { PNG, JPEG, GIF, BMP, TIFF, WebP, HEIF, AVIF, JPEG2000 };

// "PNG", "JPEG", "GIF", "BMP", "TIFF", "WebP", "HEIF", "AVIF", "JPEG 2000".
QUORVANE_API const char* imageFormatName(ImageFormat format);

class BitmapRep;
// Bitmaps are shared immutably.
using BitmapRepRef = std::shared_ptr<const BitmapRep>;

// One bitmap: 8-bit RGBA, rows top to bottom, no padding. Immutable once
// made; an image changes by gaining or losing representations. A bitmap read
// from an image file knows its format and size from the file's header and
// decodes its pixels the first time they are asked for, once, whichever
// thread asks.
class QUORVANE_API BitmapRep {
 public:
  // A bitmap of the given pixels (width * height * 4 bytes).
  static BitmapRepRef withPixels(std::uint32_t width, std::uint32_t height,
                                 std::vector<std::uint8_t> rgba,
                                 ImageFormat sourceFormat = ImageFormat::PNG);
  // A bitmap of an image file, recognised by its content (PNG, JPEG, GIF,
  // BMP, TIFF, WebP, HEIF, AVIF, JPEG 2000). The bytes are copied. Absent when
  // they are not an image this library decodes or exceed the decode budget.
  static BitmapRepRef withFileBytes(const void* bytes, std::size_t length);

  ~BitmapRep();
  BitmapRep(const BitmapRep&) = delete;
  BitmapRep& operator=(const BitmapRep&) = delete;

  // Its size in pixels.
  std::uint32_t width() const;
  std::uint32_t height() const;
  // The format of the file it was read from (PNG for one made from pixels).
  ImageFormat sourceFormat() const;
  // The pixels, width * height * 4 bytes; empty when the file's data cannot
  // be decoded after all.
  std::span<const std::uint8_t> rgba() const;
  // The PNG file this bitmap was read from, when that file is whole (every
  // chunk up to its end chunk intact), so that it may be stored as is; empty
  // otherwise.
  std::span<const std::uint8_t> sourcePNG() const;
  // The image file the bitmap was read from; empty for one made from pixels.
  std::span<const std::uint8_t> fileBytes() const;

  // The library's own state of a bitmap (withPixels and withFileBytes make one).
  struct State;
  explicit BitmapRep(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// An image's size in points.
struct ImageSize {
  double width = 0;   // points
  double height = 0;  // points
  // Equal when both sides are.
  bool operator==(const ImageSize&) const = default;
};

// The record's image kind. Shared and mutable: every holder sees a
// representation added to it. Equality is identity.
class QUORVANE_API Image {
 public:
  // An image of this size without representations.
  explicit Image(ImageSize size);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Its size in points.
  ImageSize size() const;
  void setSize(ImageSize size);
  // Adds a bitmap after the others; removes one (compared by identity).
  void addRepresentation(BitmapRepRef rep);
  void removeRepresentation(const BitmapRepRef& rep);
  // Its bitmaps in the order added.
  std::vector<BitmapRepRef> representations() const;
  // "<Image 1500x1500, 1 representation>"
  std::string description() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Images are shared; absent is an empty pointer.
using ImageRef = std::shared_ptr<Image>;

// An image of image-file bytes: one representation read from them, and that
// representation's size. Pixels are decoded on first use. Absent when the
// bytes are not an image (see BitmapRep::withFileBytes).
QUORVANE_API ImageRef makeImage(const void* bytes, std::size_t length);

// Decodes image-file bytes at once. Absent when they cannot be decoded or
// exceed the decode budget.
QUORVANE_API BitmapRepRef decodeBitmap(const void* bytes, std::size_t length);

// Why image-file bytes make no image (see makeImage), for a message: not an image
// this library reads, or one too large, cut short or damaged, or one whose decoding
// would need more memory than a cover may take (its format, size and the memory
// named). Empty when they make one.
QUORVANE_API std::string imageRefusal(const void* bytes, std::size_t length);

// Whether image-file bytes decode whole: every pixel from the file's own data, none
// of it missing or corrupt (where decodeBitmap gives what a viewer shows, the rest
// grey), and for PNG every chunk intact. For a file about to be stored as a cover.
QUORVANE_API bool imageDecodesWhole(const void* bytes, std::size_t length);

// Encodes representations as the bytes of one PNG file (the first
// representation is the one stored). Absent when there is nothing to encode.
QUORVANE_API std::optional<std::vector<std::uint8_t>> encodePNG(
    const std::vector<BitmapRepRef>& reps);

// Encodes a representation as the bytes of a baseline JPEG file of this quality
// (1 to 100), its alpha laid over white. Absent when it has no pixels.
QUORVANE_API std::optional<std::vector<std::uint8_t>> encodeJPEG(const BitmapRepRef& rep,
                                                                 int quality = 90);

// How many times pixels have been decoded from an image file, and how many
// PNG files encoded from pixels, in this process. For benchmarks and tests.
QUORVANE_API std::uint64_t imageDecodeCount();
QUORVANE_API std::uint64_t imageEncodeCount();

}  // namespace quorvane

#endif  // QUORVANE_IMAGE_H
