// The libraries of the rarer cover formats (HEIF/AVIF, JPEG 2000, TIFF, WebP),
// opened by their sonames when a cover first needs one, so that a process that
// meets no such cover never maps them nor runs their initialisers. A library
// that is not installed leaves its format undecodable, with the reason logged.
#ifndef QUORVANE_PLATFORM_DECODER_LIBRARY_H
#define QUORVANE_PLATFORM_DECODER_LIBRARY_H

#include <optional>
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

// What a decoder calls of its library: QUORVANE_DECODER_CALLS(Calls, LIST) declares
// struct Calls with one pointer, of the function's own type, for each name of the
// X-macro LIST (LIST(CALL) gives CALL(name) for each function), and the binding of
// them all by those names.
#define QUORVANE_DECODER_CALL_FIELD(name) decltype(&::name) name = nullptr;
#define QUORVANE_DECODER_CALL_BIND(name) &&bindDecoderFunction(handle, library, calls.name, #name)
#define QUORVANE_DECODER_CALLS(Calls, LIST)                                       \
  struct Calls {                                                                  \
    LIST(QUORVANE_DECODER_CALL_FIELD)                                             \
    static bool bind(void* handle, const DecoderLibrary& library, Calls& calls) { \
      return true LIST(QUORVANE_DECODER_CALL_BIND);                               \
    }                                                                             \
  }

// The calls of `library`, opened and bound on the first use (one library for each
// Calls type); null, every time, when the library or one of the functions is missing
// (the reason is logged once).
template <typename Calls>
const Calls* decoderCalls(const DecoderLibrary& library) {
  static const std::optional<Calls> calls = [&library]() -> std::optional<Calls> {
    void* handle = openDecoderLibrary(library);
    Calls bound;
    if (handle == nullptr || !Calls::bind(handle, library, bound)) return std::nullopt;
    return bound;
  }();
  return calls ? &*calls : nullptr;
}

// "HEIF covers need libheif1 (<detail>)".
std::string missingDecoderReason(const DecoderLibrary& library, const std::string& detail);

}  // namespace quorvane

#endif  // QUORVANE_PLATFORM_DECODER_LIBRARY_H
