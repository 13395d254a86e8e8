// WebP through libwebp: lossy, lossless and extended still images. A file
// cut short gives the rows it holds, the rest transparent, as viewers show it.
#include <webp/decode.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/bitmap_decoders.h"
#include "platform/decoder_library.h"

namespace quorvane {
namespace {

// libwebp, opened when a cover first needs it; what this file calls of it.
constexpr DecoderLibrary kWebPLibrary{"WebP", "libwebp.so.7", "libwebp7"};

struct WebPCalls {
  decltype(&::WebPGetFeaturesInternal) WebPGetFeaturesInternal;
  decltype(&::WebPIDelete) WebPIDelete;
  decltype(&::WebPINewRGB) WebPINewRGB;
  decltype(&::WebPIUpdate) WebPIUpdate;
  decltype(&::WebPIDecGetRGB) WebPIDecGetRGB;
};

// Null when the library is not installed (the reason is logged once).
const WebPCalls* webp() {
  static const std::optional<WebPCalls> calls = [] {
    std::optional<WebPCalls> bound(std::in_place);
    void* library = openDecoderLibrary(kWebPLibrary);
    const auto bind = [library](auto& function, const char* name) {
      return bindDecoderFunction(library, kWebPLibrary, function, name);
    };
    if (library == nullptr ||
        !(bind(bound->WebPGetFeaturesInternal, "WebPGetFeaturesInternal") &&
          bind(bound->WebPIDelete, "WebPIDelete") && bind(bound->WebPINewRGB, "WebPINewRGB") &&
          bind(bound->WebPIUpdate, "WebPIUpdate") && bind(bound->WebPIDecGetRGB, "WebPIDecGetRGB")))
      bound.reset();
    return bound;
  }();
  return calls ? &*calls : nullptr;
}

struct DecoderFree {
  void operator()(WebPIDecoder* decoder) const { webp()->WebPIDelete(decoder); }
};

}  // namespace

std::optional<ImageHeader> readWebPHeader(ImageBytes file) {
  WebPBitstreamFeatures features{};
  if (webp() == nullptr ||
      webp()->WebPGetFeaturesInternal(file.data(), file.size(), &features,
                                      WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK)
    return std::nullopt;
  // An animation's frames are composed on a canvas; only stills are read.
  if (features.has_animation || !withinImageLimits(features.width, features.height))
    return std::nullopt;
  return ImageHeader{ImageFormat::WebP, static_cast<std::uint32_t>(features.width),
                     static_cast<std::uint32_t>(features.height)};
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
