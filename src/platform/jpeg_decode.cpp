#include <turbojpeg.h>

#include <memory>

#include "platform/bitmap_decoders.h"

namespace quorvane {
namespace {

struct HandleFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleFree>;

}  // namespace

// Warnings (a missing end marker, stray bytes) still give the picture, as other
// viewers show it; errors give nothing. Progressive files are limited in scans
// so a hostile one cannot make decoding slow.
BitmapRepRef decodeJPEG(ImageBytes file) {
  const Handle handle(tjInitDecompress());
  if (!handle) return nullptr;
  const unsigned long size = file.size();
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle.get(), file.data(), size, &width, &height, &subsampling,
                          &colorspace) != 0)
    return nullptr;
  if (width <= 0 || height <= 0 || !withinImageLimits(width, height)) return nullptr;

  auto rep = std::make_shared<BitmapRep>();
  rep->width = static_cast<std::uint32_t>(width);
  rep->height = static_cast<std::uint32_t>(height);
  rep->rgba.resize(std::size_t{rep->width} * rep->height * 4);
  if (tjDecompress2(handle.get(), file.data(), size, rep->rgba.data(), width, width * 4, height,
                    TJPF_RGBA, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING)
    return nullptr;
  rep->sourceFormat = ImageFormat::JPEG;
  return rep;
}

}  // namespace quorvane
