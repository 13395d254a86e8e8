/*
 * Writes box headers whose size counts the header itself, in 8 or 16 bytes.
 */
#include "container/box_header.h"

#include <limits>

namespace quorvane::container {

void appendBoxHeader(Bytes& out, FourCC type, uint64_t payloadSize, bool keepLarge) {
  const uint64_t small = payloadSize + 8;
  // A payload of 0xfffffff7 bytes gives 0xffffffff and still fits; one byte more takes the long
  // form.
  if (!keepLarge && small <= std::numeric_limits<uint32_t>::max()) {
    appendBe32(out, uint32_t(small));
    appendBe32(out, type);
    return;
  }
  // Size 1 says that the 64-bit size follows the type.
  appendBe32(out, 1);
  appendBe32(out, type);
  appendBe64(out, payloadSize + 16);
}

void appendBox(Bytes& out, FourCC type, const Bytes& payload, bool keepLarge) {
  appendBoxHeader(out, type, payload.size(), keepLarge);
  append(out, payload.data(), payload.size());
}

Bytes boxOf(FourCC type, const Bytes& payload) {
  Bytes out;
  appendBox(out, type, payload);
  return out;
}

}  // namespace quorvane::container
