// HEIF and AVIF through libheif: the primary image, with its alpha, after the
// transformations (rotation, mirroring, cropping) the file asks for.
#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <optional>

#include "platform/bitmap_decoders.h"
#include "platform/decoder_library.h"
#include "platform/heif_items.h"

namespace quorvane {
namespace {

// libheif, opened when a cover first needs it; what this file calls of it.
constexpr DecoderLibrary kHeifLibrary{"HEIF and AVIF", "libheif.so.1", "libheif1"};

#define QUORVANE_HEIF_CALLS(CALL)                  \
  CALL(heif_check_filetype)                        \
  CALL(heif_context_alloc)                         \
  CALL(heif_context_free)                          \
  CALL(heif_context_set_maximum_image_size_limit)  \
  CALL(heif_context_read_from_memory_without_copy) \
  CALL(heif_context_get_primary_image_handle)      \
  CALL(heif_image_handle_release)                  \
  CALL(heif_image_handle_get_width)                \
  CALL(heif_image_handle_get_height)               \
  CALL(heif_image_handle_has_alpha_channel)        \
  CALL(heif_image_handle_get_luma_bits_per_pixel)  \
  CALL(heif_get_file_mime_type)                    \
  CALL(heif_decode_image)                          \
  CALL(heif_image_release)                         \
  CALL(heif_image_get_width)                       \
  CALL(heif_image_get_height)                      \
  CALL(heif_image_get_bits_per_pixel_range)        \
  CALL(heif_image_get_plane_readonly)
QUORVANE_DECODER_CALLS(HeifCalls, QUORVANE_HEIF_CALLS);

// Null when the library is not installed (the reason is logged once).
const HeifCalls* heif() { return decoderCalls<HeifCalls>(kHeifLibrary); }

struct ContextFree {
  void operator()(heif_context* ctx) const { heif()->heif_context_free(ctx); }
};
struct HandleFree {
  void operator()(heif_image_handle* handle) const { heif()->heif_image_handle_release(handle); }
};
struct ImageFree {
  void operator()(heif_image* image) const { heif()->heif_image_release(image); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;
using Picture = std::unique_ptr<heif_image, ImageFree>;

struct Primary {
  Context context;
  Handle handle;
};

// The file's primary image. The bytes must outlive the result. Our own walk of the
// item boxes comes first, so that libheif never reads a file with more items or tiles
// than a cover has, or whose image data is not there.
Primary openPrimary(ImageBytes file) {
  Primary primary;
  if (!checkHEIFItems(file) || heif() == nullptr) return primary;
  if (file.size() > std::size_t{INT32_MAX} ||
      heif()->heif_check_filetype(file.data(), static_cast<int>(file.size())) !=
          heif_filetype_yes_supported)
    return primary;
  primary.context.reset(heif()->heif_context_alloc());
  if (!primary.context) return primary;
  heif()->heif_context_set_maximum_image_size_limit(primary.context.get(), kMaxImageDimension);
  if (heif()
          ->heif_context_read_from_memory_without_copy(primary.context.get(), file.data(),
                                                       file.size(), nullptr)
          .code != heif_error_Ok)
    return primary;
  heif_image_handle* handle = nullptr;
  if (heif()->heif_context_get_primary_image_handle(primary.context.get(), &handle).code ==
      heif_error_Ok)
    primary.handle.reset(handle);
  return primary;
}

bool isAVIF(ImageBytes file) {
  const char* mime = heif()->heif_get_file_mime_type(file.data(), static_cast<int>(file.size()));
  return mime != nullptr && std::strcmp(mime, "image/avif") == 0;
}

}  // namespace

std::optional<ImageHeader> readHEIFHeader(ImageBytes file) {
  const Primary primary = openPrimary(file);
  if (!primary.handle) return std::nullopt;
  const int width = heif()->heif_image_handle_get_width(primary.handle.get());
  const int height = heif()->heif_image_handle_get_height(primary.handle.get());
  if (width <= 0 || height <= 0 || !withinImageLimits(width, height)) return std::nullopt;
  // libheif decodes into planes of its own, three colour planes and the alpha at full
  // resolution at most, one or two bytes a sample, then converts them to 8-bit RGBA of
  // its own again.
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  const std::uint64_t sampleBytes =
      heif()->heif_image_handle_get_luma_bits_per_pixel(primary.handle.get()) > 8 ? 2 : 1;
  const std::uint64_t planes =
      heif()->heif_image_handle_has_alpha_channel(primary.handle.get()) ? 4 : 3;
  return ImageHeader{isAVIF(file) ? ImageFormat::AVIF : ImageFormat::HEIF,
                     static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     pixels * (planes * sampleBytes + 4)};
}

// libheif decodes into planes of its own; the rows are copied from there.
bool decodeHEIF(ImageBytes file, const ImageHeader& header, std::uint8_t* out) {
  const Primary primary = openPrimary(file);
  if (!primary.handle) return false;
  heif_image* decoded = nullptr;
  if (heif()
          ->heif_decode_image(primary.handle.get(), &decoded, heif_colorspace_RGB,
                              heif_chroma_interleaved_RGBA, nullptr)
          .code != heif_error_Ok)
    return false;
  const Picture picture(decoded);
  if (heif()->heif_image_get_width(decoded, heif_channel_interleaved) !=
          static_cast<int>(header.width) ||
      heif()->heif_image_get_height(decoded, heif_channel_interleaved) !=
          static_cast<int>(header.height) ||
      heif()->heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) != 8)
    return false;
  int stride = 0;
  const std::uint8_t* plane =
      heif()->heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  const std::size_t rowBytes = std::size_t{header.width} * 4;
  if (plane == nullptr || stride < 0 || static_cast<std::size_t>(stride) < rowBytes) return false;
  for (std::uint32_t y = 0; y < header.height; ++y)
    std::memcpy(out + y * rowBytes, plane + std::size_t{y} * static_cast<std::size_t>(stride),
                rowBytes);
  return true;
}

}  // namespace quorvane
