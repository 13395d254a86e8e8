/*
 * Decodes one box header into its type, total size and header length, settling the size first from
 * whichever field holds it, then checking it against `room` and the header length.
 */
#include "formats/box_header.h"

#include "formats/byte_order.h"

namespace quorvane::formats {

std::optional<BoxHeader> parseBoxHeader(const std::uint8_t* p, std::size_t have, std::uint64_t room,
                                        bool allowToEnd) {
  if (have < 8 || room < 8) return std::nullopt;
  BoxHeader h;
  const std::uint32_t size32 = loadBe32(p);
  h.type = loadBe32(p + 4);
  if (size32 == 1) {
    if (have < 16 || room < 16) return std::nullopt;
    h.size = loadBe64(p + 8);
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
  // Headers become 24 or 32 bytes here, so the check below refuses a uuid box of size 20.
  if (h.type == fourcc("uuid")) h.headerSize += 16;
  if (h.size > room || h.size < h.headerSize) return std::nullopt;
  return h;
}

}  // namespace quorvane::formats
