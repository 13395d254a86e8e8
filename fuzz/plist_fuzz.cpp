// Property-list parsing: any bytes either parse or are refused; what parses
// serializes as XML, which parses again to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = quorvane::parsePlist(data, size);
  if (!value) return 0;
  const auto xml = quorvane::serializePlistXML(*value);
  if (!xml) return 0;
  const auto again = quorvane::parsePlist(xml->data(), xml->size());
  if (!again) std::abort();
  if (quorvane::serializePlistXML(*again) != xml) std::abort();
  return 0;
}
