#include "container/box_header.h"

#include <limits>

namespace quorvane::container {

std::optional<BoxHeader> parseBoxHeader(const uint8_t* p, size_t have, uint64_t room,
                                        bool allowToEnd) {
  if (have < 8 || room < 8) return std::nullopt;
  BoxHeader h;
  const uint32_t size32 = readBe32(p);
  h.type = readBe32(p + 4);
  if (size32 == 1) {
    if (have < 16 || room < 16) return std::nullopt;
    h.size = readBe64(p + 8);
    h.headerSize = 16;
    h.large = true;
    if (h.size < 16) return std::nullopt;
  } else if (size32 == 0) {
    if (!allowToEnd) return std::nullopt;
    h.size = room;
    h.toEnd = true;
  } else if (size32 < 8) {
    return std::nullopt;
  } else {
    h.size = size32;
  }
  if (h.type == fourcc("uuid")) h.headerSize += 16;
  if (h.size > room || h.size < h.headerSize) return std::nullopt;
  return h;
}

void appendBoxHeader(Bytes& out, FourCC type, uint64_t payloadSize, bool keepLarge) {
  const uint64_t small = payloadSize + 8;
  if (!keepLarge && small <= std::numeric_limits<uint32_t>::max()) {
    appendBe32(out, uint32_t(small));
    appendBe32(out, type);
    return;
  }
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
