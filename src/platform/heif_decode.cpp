// HEIF and AVIF through libheif: the primary image, with its alpha, after the
// transformations (rotation, mirroring, cropping) the file asks for.
#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "platform/bitmap_decoders.h"

namespace quorvane {
namespace {

struct ContextFree {
  void operator()(heif_context* ctx) const { heif_context_free(ctx); }
};
struct HandleFree {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageFree {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;
using Picture = std::unique_ptr<heif_image, ImageFree>;

struct Primary {
  Context context;
  Handle handle;
};

// The file's primary image. The bytes must outlive the result.
Primary openPrimary(ImageBytes file) {
  Primary primary;
  if (file.size() > std::size_t{INT32_MAX} ||
      heif_check_filetype(file.data(), static_cast<int>(file.size())) !=
          heif_filetype_yes_supported)
    return primary;
  primary.context.reset(heif_context_alloc());
  if (!primary.context) return primary;
  heif_context_set_maximum_image_size_limit(primary.context.get(), kMaxImageDimension);
  if (heif_context_read_from_memory_without_copy(primary.context.get(), file.data(), file.size(),
                                                 nullptr)
          .code != heif_error_Ok)
    return primary;
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(primary.context.get(), &handle).code == heif_error_Ok)
    primary.handle.reset(handle);
  return primary;
}

bool isAVIF(ImageBytes file) {
  const char* mime = heif_get_file_mime_type(file.data(), static_cast<int>(file.size()));
  return mime != nullptr && std::strcmp(mime, "image/avif") == 0;
}

}  // namespace

std::optional<ImageHeader> readHEIFHeader(ImageBytes file) {
  const Primary primary = openPrimary(file);
  if (!primary.handle) return std::nullopt;
  const int width = heif_image_handle_get_width(primary.handle.get());
  const int height = heif_image_handle_get_height(primary.handle.get());
  if (width <= 0 || height <= 0 || !withinImageLimits(width, height)) return std::nullopt;
  return ImageHeader{isAVIF(file) ? ImageFormat::AVIF : ImageFormat::HEIF,
                     static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// libheif decodes into planes of its own; the rows are copied from there.
bool decodeHEIF(ImageBytes file, const ImageHeader& header, std::uint8_t* out) {
  const Primary primary = openPrimary(file);
  if (!primary.handle) return false;
  heif_image* decoded = nullptr;
  if (heif_decode_image(primary.handle.get(), &decoded, heif_colorspace_RGB,
                        heif_chroma_interleaved_RGBA, nullptr)
          .code != heif_error_Ok)
    return false;
  const Picture picture(decoded);
  if (heif_image_get_width(decoded, heif_channel_interleaved) != static_cast<int>(header.width) ||
      heif_image_get_height(decoded, heif_channel_interleaved) != static_cast<int>(header.height) ||
      heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) != 8)
    return false;
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  const std::size_t rowBytes = std::size_t{header.width} * 4;
  if (plane == nullptr || stride < 0 || static_cast<std::size_t>(stride) < rowBytes) return false;
  for (std::uint32_t y = 0; y < header.height; ++y)
    std::memcpy(out + y * rowBytes, plane + std::size_t{y} * static_cast<std::size_t>(stride),
                rowBytes);
  return true;
}

}  // namespace quorvane
