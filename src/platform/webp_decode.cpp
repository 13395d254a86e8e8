// WebP through libwebp: lossy, lossless and extended still images. A file
// whose image chunk is cut short is no image; data that runs out all the same
// gives the rows it holds, the rest transparent.
#include <webp/decode.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "formats/byte_order.h"
#include "platform/bitmap_decoders.h"
#include "platform/decoder_library.h"

namespace quorvane {
namespace {

// libwebp, opened when a cover first needs it; what this file calls of it.
constexpr DecoderLibrary kWebPLibrary{"WebP", "libwebp.so.7", "libwebp7"};

#define QUORVANE_WEBP_CALLS(CALL) \
  CALL(WebPGetFeaturesInternal)   \
  CALL(WebPIDelete)               \
  CALL(WebPINewRGB)               \
  CALL(WebPIUpdate)               \
  CALL(WebPIDecGetRGB)
QUORVANE_DECODER_CALLS(WebPCalls, QUORVANE_WEBP_CALLS);

// Null when the library is not installed (the reason is logged once).
const WebPCalls* webp() { return decoderCalls<WebPCalls>(kWebPLibrary); }

struct DecoderFree {
  void operator()(WebPIDecoder* decoder) const { webp()->WebPIDelete(decoder); }
};

// Whether the image chunk and every chunk before it lie whole within the file, by the
// sizes the chunks give: a file cut short is no image (libwebp shows nothing of most
// such files, lossless ones above all).
bool chunksWithinFile(ImageBytes file) {
  std::size_t at = 12;  // after RIFF, its size and WEBP
  while (file.size() - at >= 8) {
    const std::uint32_t size = formats::le32(file, at + 4);
    const std::size_t payload = at + 8;
    if (size > file.size() - payload) return false;
    if (std::equal(&file[at], &file[at] + 4, "VP8 ") ||
        std::equal(&file[at], &file[at] + 4, "VP8L"))
      return true;
    if ((size & 1) != 0 && size == file.size() - payload) return false;  // its padding
    at = payload + size + (size & 1);
  }
  return false;
}

}  // namespace

std::optional<ImageHeader> readWebPHeader(ImageBytes file) {
  WebPBitstreamFeatures features{};
  if (webp() == nullptr ||
      webp()->WebPGetFeaturesInternal(file.data(), file.size(), &features,
                                      WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK)
    return std::nullopt;
  // An animation's frames are composed on a canvas; only stills are read.
  if (features.has_animation || !withinImageLimits(features.width, features.height) ||
      !chunksWithinFile(file))
    return std::nullopt;
  // A lossless image is decoded into 32-bit pixels of libwebp's own first, as is the
  // alpha of a lossy one at worst; a lossy one's colour needs only a few rows.
  const std::uint64_t pixels = std::uint64_t(features.width) * std::uint64_t(features.height);
  const bool ownPixels = features.format == 2 || features.has_alpha;
  return ImageHeader{ImageFormat::WebP, static_cast<std::uint32_t>(features.width),
                     static_cast<std::uint32_t>(features.height), ownPixels ? 4 * pixels : 0};
}

bool decodeWebP(ImageBytes file, const ImageHeader& header, std::uint8_t* out) {
  if (webp() == nullptr) return false;
  const std::size_t stride = std::size_t{header.width} * 4;
  const std::size_t size = stride * header.height;
  const std::unique_ptr<WebPIDecoder, DecoderFree> decoder(
      webp()->WebPINewRGB(MODE_RGBA, out, size, static_cast<int>(stride)));
  if (!decoder) return false;
  const VP8StatusCode status = webp()->WebPIUpdate(decoder.get(), file.data(), file.size());
  if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) return false;
  int lastRow = 0;
  int width = 0;
  int height = 0;
  if (webp()->WebPIDecGetRGB(decoder.get(), &lastRow, &width, &height, nullptr) == nullptr ||
      width != static_cast<int>(header.width) || height != static_cast<int>(header.height) ||
      lastRow <= 0)
    return false;
  // Rows the data did not reach.
  std::fill(out + std::size_t(lastRow) * stride, out + size, std::uint8_t{0});
  return true;
}

}  // namespace quorvane
