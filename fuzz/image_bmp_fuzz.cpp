// The BMP decoder alone, header and pixels.
#include "image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorvane::fuzz::fuzzDecoder(quorvane::readBMPHeader, quorvane::decodeBMP, data, size);
}
