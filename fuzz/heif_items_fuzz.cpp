// The walk of a HEIF file's item boxes alone: any bytes are walked or refused
// without a read out of bounds (the sanitizers watch) and in time bounded by their
// length.
#include <cstddef>
#include <cstdint>

#include "platform/heif_items.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)quorvane::checkHEIFItems(quorvane::ImageBytes(data, size));
  return 0;
}
