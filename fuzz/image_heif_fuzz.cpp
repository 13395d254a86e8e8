// The HEIF and AVIF decoder alone, header and pixels.
#include "image_decoder.h"

// libheif's AV1 decoder (dav1d) leaks a few bytes on some damaged files; the
// leak is theirs, not this decoder's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorvane::fuzz::fuzzDecoder(quorvane::readHEIFHeader, quorvane::decodeHEIF, data, size);
}
