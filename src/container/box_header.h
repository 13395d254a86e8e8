// Box headers: parsing with every size checked, and rendering in the form a box had.
#ifndef QUORVANE_CONTAINER_BOX_HEADER_H
#define QUORVANE_CONTAINER_BOX_HEADER_H

#include <cstdint>
#include <optional>

#include "container/bytes.h"

namespace quorvane::container {

// Longest header: size, type, largesize, usertype.
constexpr size_t kMaxBoxHeaderSize = 32;

struct BoxHeader {
  uint64_t size = 0;        // whole box, header included (resolved for size 0)
  uint32_t headerSize = 8;  // 8, 16, 24 or 32
  FourCC type = 0;
  bool toEnd = false;  // the size field was 0: the box runs to the end of its parent
  bool large = false;  // the 64-bit largesize form
};

// Parses the header at `p`, of which `have` bytes are readable, for a box that may
// extend at most `room` bytes (what is left of its parent or the file). A size of 0
// is accepted only where `allowToEnd` (the last box at top level). Returns nothing
// when the header is malformed or the box would not fit.
std::optional<BoxHeader> parseBoxHeader(const uint8_t* p, size_t have, uint64_t room,
                                        bool allowToEnd);

// Appends a header for a box of `payloadSize` bytes after the header; 64-bit form when
// `keepLarge` or when the size needs it.
void appendBoxHeader(Bytes& out, FourCC type, uint64_t payloadSize, bool keepLarge = false);
// Appends the whole box: its header, then the payload.
void appendBox(Bytes& out, FourCC type, const Bytes& payload, bool keepLarge = false);
// The box alone.
Bytes boxOf(FourCC type, const Bytes& payload);

}  // namespace quorvane::container

#endif
