#include "platform/decoder_library.h"

#include <dlfcn.h>

#include "quorvane/log.h"

namespace quorvane {

std::string missingDecoderReason(const DecoderLibrary& library, const std::string& detail) {
  return std::string(library.covers) + " covers need " + library.package + " (" + detail + ")";
}

void* openDecoderLibrary(const DecoderLibrary& library) {
  // Local: the decoders' symbols stay out of the process's namespace. Never
  // closed: a decoder's state may outlive the call that loaded it.
  void* handle = ::dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    log(missingDecoderReason(library, error != nullptr ? error : library.soname));
  }
  return handle;
}

void* decoderFunction(void* handle, const DecoderLibrary& library, const char* name) {
  ::dlerror();
  void* function = ::dlsym(handle, name);
  if (function == nullptr)
    log(missingDecoderReason(library, std::string(library.soname) + " has no " + name));
  return function;
}

}  // namespace quorvane
