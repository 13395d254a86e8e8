// The libraries of the rarer cover formats (HEIF/AVIF, JPEG 2000, TIFF, WebP),
// opened by their sonames when a cover first needs one, so that a process that
// meets no such cover never maps them nor runs their initialisers. A library
// that is not installed leaves its format undecodable, with the reason logged.
#ifndef QUORVANE_PLATFORM_DECODER_LIBRARY_H
#define QUORVANE_PLATFORM_DECODER_LIBRARY_H

#include <string>

namespace quorvane {

struct DecoderLibrary {
  const char* covers;   // "HEIF": what needs the library
  const char* soname;   // "libheif.so.1"
  const char* package;  // "libheif1": the Debian package that installs it
};

// The library's handle, opened now (kept for the process's life); null when it
// cannot be opened, after logging missingDecoderReason.
void* openDecoderLibrary(const DecoderLibrary& library);

// One of its functions; null when it lacks it, after logging why.
void* decoderFunction(void* handle, const DecoderLibrary& library, const char* name);

template <typename Function>
bool bindDecoderFunction(void* handle, const DecoderLibrary& library, Function*& out,
                         const char* name) {
  out = reinterpret_cast<Function*>(decoderFunction(handle, library, name));
  return out != nullptr;
}

// "HEIF covers need libheif1 (<detail>)".
std::string missingDecoderReason(const DecoderLibrary& library, const std::string& detail);

}  // namespace quorvane

#endif  // QUORVANE_PLATFORM_DECODER_LIBRARY_H
