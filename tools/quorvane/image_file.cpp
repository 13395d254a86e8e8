#include "image_file.h"

#include "file_bytes.h"

namespace quorvane::tool {

// Larger than any cover a tag can hold (a covr entry is at most 4 GiB, but
// real ones are a few megabytes); keeps a wrong argument from filling memory.
constexpr std::size_t kMaxImageFileBytes = 256u * 1024 * 1024;

ImageRef readImageFile(const std::string& path, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!readFileBytes(path, kMaxImageFileBytes, bytes, error)) return nullptr;
  BitmapRepRef rep = decodeBitmap(bytes.data(), bytes.size());
  if (!rep) {
    error = "not a PNG, JPEG, GIF, BMP, TIFF, WebP, HEIF, AVIF or JPEG 2000 image (or too large)";
    return nullptr;
  }
  auto image = std::make_shared<Image>(
      ImageSize{static_cast<double>(rep->width()), static_cast<double>(rep->height())});
  image->addRepresentation(std::move(rep));
  return image;
}

}  // namespace quorvane::tool
