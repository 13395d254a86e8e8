/*
 * Turns image files or ready-made RGBA pixels into shared, read-only bitmaps, and groups those
 * into images with a size of their own. Creating a bitmap from a file reads only its header; the
 * pixels are decoded once, when first asked for, and kept with the bitmap. Files either are copied
 * or stay in memory that a shared owner holds. Bitmaps synchronise their lazy work with
 * once-flags, while an image guards its size and list with a mutex. A separate check decodes a
 * whole file without keeping anything, and refusals get a readable reason.
 */
#include "quorvane/image.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

#include "platform/bitmap_decoders.h"
#include "platform/shared_image.h"

namespace quorvane {
namespace {

// Counts attempts, not successes: it goes up before the pixel buffer is even allocated. Decodes by
// imageDecodesWhole are left out.
std::atomic<std::uint64_t> decodeCount{0};

// Whole numbers print without a fraction ("1500"), others in shortest form.
std::string formatDimension(double value) {
  char buffer[32];
  // The 1e15 bound keeps the cast within long long and the text within the buffer. Other values
  // get six significant digits from %g, so 1234.567 prints as "1234.57".
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(buffer, sizeof buffer, "%g", value);
  }
  return buffer;
}

}  // namespace

// ---- bitmap -------------------------------------------------------------------

struct BitmapRep::State {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageFormat format = ImageFormat::PNG;
  // The image file, in memory `fileOwner` keeps; empty for a bitmap made from pixels.
  std::shared_ptr<const void> fileOwner;
  // Being empty is also what tells rgba() to return `givenPixels` instead of decoding.
  ImageBytes file;
  std::vector<std::uint8_t> givenPixels;

  // Decoded on first use. The buffer is not cleared first: the decoder writes
  // every byte of it, and clearing a large cover costs a fifth of its decode.
  std::once_flag decodeOnce;
  // Stays null when decoding failed, and rgba() then returns an empty span.
  std::unique_ptr<std::uint8_t[]> decoded;
  // Checked on first use too: it reads the whole file.
  std::once_flag wholeOnce;
  bool wholePNG = false;

  // Runs under `decodeOnce`. The buffer moves into `decoded` only after the decoder reports
  // success, so half-written pixels are never seen. Running out of memory ends in a normal return,
  // which sets the flag: that failure is final for this bitmap and isn't tried again.
  void decode() {
    decodeCount.fetch_add(1, std::memory_order_relaxed);
    // Widening the width first makes the whole product size_t: 40000x30000 needs 4,800,000,000
    // bytes, more than 32 bits hold.
    const std::size_t bytes = std::size_t{width} * height * 4;
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[bytes]);
    if (!pixels) return;
    try {
      if (decodeImage(file, ImageHeader{format, width, height}, pixels.get()))
        decoded = std::move(pixels);
    } catch (const std::bad_alloc&) {  // a decoder's own buffers: the pixels stay absent
    }
  }
};

BitmapRep::BitmapRep(std::unique_ptr<State> state) : state_(std::move(state)) {}
BitmapRep::~BitmapRep() = default;

BitmapRepRef BitmapRep::withPixels(std::uint32_t width, std::uint32_t height,
                                   std::vector<std::uint8_t> rgba, ImageFormat sourceFormat) {
  auto state = std::make_unique<State>();
  state->width = width;
  state->height = height;
  state->format = sourceFormat;
  // Kept as given; rgba() returns this vector whole, whatever its length.
  state->givenPixels = std::move(rgba);
  return std::make_shared<const BitmapRep>(std::move(state));
}

namespace {

// The header of `file` when it is an image within the decode budget.
std::optional<ImageHeader> headerWithinLimits(ImageBytes file) {
  if (file.empty()) return std::nullopt;
  std::optional<ImageHeader> header = readImageHeader(file);
  if (!header || !withinImageLimits(header->width, header->height)) return std::nullopt;
  return header;
}

// The header must have passed headerWithinLimits, since the decode buffer is later sized from it.
// `file` must point into memory that `owner` keeps alive.
BitmapRepRef bitmapOfFile(const ImageHeader& header, std::shared_ptr<const void> owner,
                          ImageBytes file) {
  auto state = std::make_unique<BitmapRep::State>();
  state->width = header.width;
  state->height = header.height;
  state->format = header.format;
  state->fileOwner = std::move(owner);
  state->file = file;
  return std::make_shared<const BitmapRep>(std::move(state));
}

}  // namespace

BitmapRepRef BitmapRep::withFileBytes(const void* bytes, std::size_t length) {
  if (bytes == nullptr) return nullptr;
  const ImageBytes file(static_cast<const std::uint8_t*>(bytes), length);
  // Checked on the caller's bytes, so a refused file is never copied.
  const std::optional<ImageHeader> header = headerWithinLimits(file);
  if (!header) return nullptr;
  auto copy = std::make_shared<const std::vector<std::uint8_t>>(file.begin(), file.end());
  // Taken before `copy` is moved from; the move passes on ownership only, so the view stays valid.
  const ImageBytes copied(copy->data(), copy->size());
  return bitmapOfFile(*header, std::move(copy), copied);
}

// Nothing is copied: the bytes must stay unchanged for as long as the bitmap holds `owner`,
// because decoding reads them later.
BitmapRepRef bitmapOfSharedFile(std::shared_ptr<const void> owner, ImageBytes file) {
  const std::optional<ImageHeader> header = headerWithinLimits(file);
  if (!header) return nullptr;
  return bitmapOfFile(*header, std::move(owner), file);
}

std::uint32_t BitmapRep::width() const { return state_->width; }
std::uint32_t BitmapRep::height() const { return state_->height; }
ImageFormat BitmapRep::sourceFormat() const { return state_->format; }

// Concurrent first callers wait for a single decode. The span points into the bitmap and must not
// outlive it.
std::span<const std::uint8_t> BitmapRep::rgba() const {
  if (state_->file.empty()) return state_->givenPixels;
  std::call_once(state_->decodeOnce, [this] { state_->decode(); });
  if (!state_->decoded) return {};
  return {state_->decoded.get(), std::size_t{state_->width} * state_->height * 4};
}

std::span<const std::uint8_t> BitmapRep::sourcePNG() const {
  // A bitmap made from pixels may name PNG as its source format yet has no file to return.
  if (state_->format != ImageFormat::PNG || state_->file.empty()) return {};
  std::call_once(state_->wholeOnce, [this] { state_->wholePNG = isWholePNG(state_->file); });
  if (!state_->wholePNG) return {};
  return state_->file;
}

std::span<const std::uint8_t> BitmapRep::fileBytes() const { return state_->file; }

// Forces the decode now; the pixels stay in the bitmap, so later rgba() calls reuse them.
BitmapRepRef decodeBitmap(const void* bytes, std::size_t length) {
  BitmapRepRef rep = BitmapRep::withFileBytes(bytes, length);
  if (!rep || rep->rgba().empty()) return nullptr;
  return rep;
}

// Decodes into a scratch buffer that is dropped on return. The PNG check comes first, so a PNG
// failing it costs no pixel buffer.
bool imageDecodesWhole(const void* bytes, std::size_t length) {
  const ImageBytes file(static_cast<const std::uint8_t*>(bytes), length);
  const auto header = headerWithinLimits(file);
  if (!header) return false;
  if (header->format == ImageFormat::PNG && !isWholePNG(file)) return false;
  std::unique_ptr<std::uint8_t[]> pixels(
      new (std::nothrow) std::uint8_t[std::size_t{header->width} * header->height * 4]);
  if (!pixels) return false;
  try {
    return decodeImage(file, *header, pixels.get(), Decoding::Whole);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

// "PNG, JPEG, ... or JPEG 2000": every format the decoders read, in the enum's order.
std::string formatList() {
  // Relies on the enum running from 0 without gaps and ending with JPEG2000; a format added after
  // it would be missing from the list.
  constexpr int kLast = static_cast<int>(ImageFormat::JPEG2000);
  std::string out;
  for (int format = 0; format <= kLast; ++format) {
    if (format > 0) out += format == kLast ? " or " : ", ";
    out += imageFormatName(static_cast<ImageFormat>(format));
  }
  return out;
}

}  // namespace

// An empty result means only that the header was accepted; the decode itself may still fail.
std::string imageRefusal(const void* bytes, std::size_t length) {
  const ImageBytes file(static_cast<const std::uint8_t*>(bytes), bytes == nullptr ? 0 : length);
  if (headerWithinLimits(file)) return {};
  const std::optional<ImageHeader> header = file.empty() ? std::nullopt : readFormatHeader(file);
  if (header && decodeBytes(*header) > kMaxDecodeBytes) {
    constexpr std::uint64_t kMiB = 1 << 20;
    // The need is rounded up, so 1 MiB and one byte reads as 2 MiB.
    return std::string(imageFormatName(header->format)) + " image of " +
           std::to_string(header->width) + "x" + std::to_string(header->height) +
           " pixels: decoding it needs about " +
           std::to_string((decodeBytes(*header) + kMiB - 1) / kMiB) + " MiB, more than the " +
           std::to_string(kMaxDecodeBytes / kMiB) + " MiB a cover may take";
  }
  return "not a " + formatList() + " image (or one too large, cut short or damaged)";
}

std::uint64_t imageDecodeCount() { return decodeCount.load(std::memory_order_relaxed); }

// ---- image --------------------------------------------------------------------

struct Image::State {
  // Guards both `size` and `reps`.
  mutable std::mutex mutex;
  ImageSize size;
  std::vector<BitmapRepRef> reps;
};

Image::Image(ImageSize size) : state_(std::make_unique<State>()) { state_->size = size; }
Image::~Image() = default;

ImageSize Image::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->size;
}

void Image::setSize(ImageSize size) {
  std::lock_guard lock(state_->mutex);
  state_->size = size;
}

void Image::addRepresentation(BitmapRepRef rep) {
  if (!rep) return;
  std::lock_guard lock(state_->mutex);
  state_->reps.push_back(std::move(rep));
}

void Image::removeRepresentation(const BitmapRepRef& rep) {
  std::lock_guard lock(state_->mutex);
  // Compares pointers, not pixels: every entry for this same bitmap goes, while an equal-looking
  // other one stays.
  std::erase(state_->reps, rep);
}

std::vector<BitmapRepRef> Image::representations() const {
  std::lock_guard lock(state_->mutex);
  // A copy, so callers can iterate without the lock; its references keep bitmaps alive even if
  // they are removed meanwhile.
  return state_->reps;
}

std::string Image::description() const {
  ImageSize size;
  std::size_t count = 0;
  {
    // Both values come from one locked moment; the text is built after unlocking.
    std::lock_guard lock(state_->mutex);
    size = state_->size;
    count = state_->reps.size();
  }
  return "<Image " + formatDimension(size.width) + "x" + formatDimension(size.height) + ", " +
         std::to_string(count) + (count == 1 ? " representation>" : " representations>");
}

namespace {

// Passes null through, so a refused file gives a null image. The size starts as the bitmap's pixel
// dimensions.
ImageRef imageOf(BitmapRepRef rep) {
  if (!rep) return nullptr;
  auto image = std::make_shared<Image>(
      ImageSize{static_cast<double>(rep->width()), static_cast<double>(rep->height())});
  image->addRepresentation(std::move(rep));
  return image;
}

}  // namespace

ImageRef makeImage(const void* bytes, std::size_t length) {
  return imageOf(BitmapRep::withFileBytes(bytes, length));
}

ImageRef makeImageOfSharedFile(std::shared_ptr<const void> owner, ImageBytes file) {
  return imageOf(bitmapOfSharedFile(std::move(owner), file));
}

}  // namespace quorvane
