// The JPEG 2000 decoder alone, header and pixels, in both of its modes.
#include "image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The length picks the mode, so the corpus runs through both.
  if (size % 2 == 0) {
    return quorvane::fuzz::fuzzDecoder(
        quorvane::readJPEG2000Header,
        [](quorvane::ImageBytes file, const quorvane::ImageHeader& header, std::uint8_t* out) {
          return quorvane::decodeJPEG2000(file, header, out, quorvane::Decoding::AsViewersShow);
        },
        data, size);
  }
  return quorvane::fuzz::fuzzDecoder(
      quorvane::readJPEG2000Header,
      [](quorvane::ImageBytes file, const quorvane::ImageHeader& header, std::uint8_t* out) {
        return quorvane::decodeJPEG2000(file, header, out, quorvane::Decoding::Whole);
      },
      data, size);
}
