// The JPEG decoder alone, header and pixels.
#include "image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorvane::fuzz::fuzzDecoder(quorvane::readJPEGHeader, quorvane::decodeJPEG, data, size);
}
