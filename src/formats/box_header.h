// The header every box of an MPEG-4 (ISO base media) file starts with: size, type, the
// 64-bit size, a uuid box's user type. The engine walks movies by it, the platform
// layer the HEIF and AVIF images that are the same kind of file.
#ifndef QUORVANE_FORMATS_BOX_HEADER_H
#define QUORVANE_FORMATS_BOX_HEADER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "formats/byte_order.h"

namespace quorvane::formats {

using FourCC = std::uint32_t;

// A code's bytes, big-endian: a four-byte code's value (a shorter one, zeros first).
constexpr FourCC fourcc(std::string_view code) {
  FourCC out = 0;
  for (char c : code) out = (out << 8) | std::uint8_t(c);
  return out;
}
constexpr FourCC fourcc(const char (&s)[5]) { return fourcc(std::string_view(s, 4)); }
// Bytes past 0x7f are not sign-extended into the bytes before them.
static_assert(fourcc("\xa9nam") == 0xa96e616du && fourcc(std::string_view("\xff\xfe")) == 0xfffeu);

// Longest header: size, type, largesize, usertype.
constexpr std::size_t kMaxBoxHeaderSize = 32;

struct BoxHeader {
  std::uint64_t size = 0;        // whole box, header included (resolved for size 0)
  std::uint32_t headerSize = 8;  // 8, 16, 24 or 32
  FourCC type = 0;
  bool toEnd = false;  // the size field was 0: the box runs to the end of its parent
  bool large = false;  // the 64-bit largesize form
};

// Parses the header at `p`, of which `have` bytes are readable, for a box that may
// extend at most `room` bytes (what is left of its parent or the file). A size of 0
// is accepted only where `allowToEnd` (the last box at top level). Returns nothing
// when the header is malformed or the box would not fit.
inline std::optional<BoxHeader> parseBoxHeader(const std::uint8_t* p, std::size_t have,
                                               std::uint64_t room, bool allowToEnd) {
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
  if (h.type == fourcc("uuid")) h.headerSize += 16;
  if (h.size > room || h.size < h.headerSize) return std::nullopt;
  return h;
}

}  // namespace quorvane::formats

#endif  // QUORVANE_FORMATS_BOX_HEADER_H
