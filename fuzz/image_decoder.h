// One image decoder under the fuzzer: any bytes either give a header within
// the limits or are refused, and decoding never reads or writes out of
// bounds (the sanitizers watch).
#ifndef QUORVANE_FUZZ_IMAGE_DECODER_H
#define QUORVANE_FUZZ_IMAGE_DECODER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/bitmap_decoders.h"

namespace quorvane::fuzz {

// Pictures near the budget take seconds each; the decoders are exercised on
// the sizes fuzzing produces in bulk.
inline constexpr std::uint64_t kMaxFuzzedPixels = 1 << 22;

using HeaderReader = std::optional<ImageHeader> (*)(ImageBytes);
using Decoder = bool (*)(ImageBytes, const ImageHeader&, std::uint8_t*);

inline int fuzzDecoder(HeaderReader readHeader, Decoder decode, const std::uint8_t* data,
                       std::size_t size) {
  const ImageBytes file(data, size);
  const std::optional<ImageHeader> header = readHeader(file);
  if (!header) return 0;
  if (!withinImageLimits(header->width, header->height)) std::abort();
  if (decodeBytes(*header) > kMaxDecodeBytes) return 0;  // readImageHeader refuses it
  if (std::uint64_t{header->width} * header->height > kMaxFuzzedPixels) return 0;
  const std::size_t bytes = std::size_t{header->width} * header->height * 4;
  const std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[bytes]);
  if (decode(file, *header, pixels.get())) {
    // Every byte is written: reading them all shows uninitialised ones to MSan
    // and keeps the decode from being optimised away.
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += pixels[i];
    if (sum == 0xFFFFFFFFu) std::abort();
  }
  return 0;
}

}  // namespace quorvane::fuzz

#endif  // QUORVANE_FUZZ_IMAGE_DECODER_H
