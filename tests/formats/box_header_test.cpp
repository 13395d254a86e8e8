// Box headers, the one parser the engine's walks and the HEIF image checks share: every
// size form, and each way a header can claim more than there is.
#include "formats/box_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvane::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the header alone, with no body or uuid user type: big-endian size, four type letters, and
// the 64-bit size only when size is 1. header(24, "free") gives 00 00 00 18 and the letters, 8
// bytes; size 1 gives 16.
Bytes header(std::uint32_t size, const char (&type)[5], std::uint64_t large = 0) {
  Bytes out;
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(size >> s));
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(type[i]));
  if (size == 1) {
    for (int s = 56; s >= 0; s -= 8) out.push_back(std::uint8_t(large >> s));
  }
  return out;
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(BoxHeader, SizeFormsAndTheirLimits) {
  // room is how far the box may reach, apart from how many bytes are at hand: the plain box claims
  // 24 with 8 bytes given and passes, as room is 100. A uuid box adds 16 to its header, making 24,
  // or 32 in the 64-bit form.
  const struct {
    const char* what;
    Bytes bytes;
    std::uint64_t room;
    bool allowToEnd;
    std::optional<std::uint64_t> size;  // nothing: refused
    std::uint32_t headerSize;
  } cases[] = {
      {"a plain box", header(24, "free"), 100, false, 24, 8},
      {"a box of its header alone", header(8, "free"), 8, false, 8, 8},
      {"one byte more than the room", header(101, "free"), 100, false, std::nullopt, 0},
      {"a size below the header's", header(7, "free"), 100, false, std::nullopt, 0},
      {"the 64-bit form", header(1, "mdat", 40), 100, false, 40, 16},
      {"the 64-bit form below its header", header(1, "mdat", 15), 100, false, std::nullopt, 0},
      {"the 64-bit form cut short", cut(header(1, "mdat", 40), 12), 100, false, std::nullopt, 0},
      {"size 0 where it may run to the end", header(0, "mdat"), 100, true, 100, 8},
      {"size 0 where it may not", header(0, "mdat"), 100, false, std::nullopt, 0},
      {"a uuid box: its user type is header", header(40, "uuid"), 100, false, 40, 24},
      {"a uuid box too small for its user type", header(20, "uuid"), 100, false, std::nullopt, 0},
      {"a 64-bit uuid box", header(1, "uuid", 32), 100, false, 32, 32},
      {"fewer than 8 bytes", Bytes{0, 0, 0, 8, 'f', 'r'}, 100, false, std::nullopt, 0},
      {"less room than a header", header(8, "free"), 7, false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto h = parseBoxHeader(c.bytes.data(), c.bytes.size(), c.room, c.allowToEnd);
    // Both must agree before either optional is dereferenced. Refused rows end at the next line,
    // so their headerSize of 0 is not compared.
    ASSERT_EQ(h.has_value(), c.size.has_value()) << c.what;
    if (!h) continue;
    // This is the resolved size, not the raw field: 40 where the field holds 1, and the whole
    // room, 100, where it holds 0.
    EXPECT_EQ(h->size, *c.size) << c.what;
    EXPECT_EQ(h->headerSize, c.headerSize) << c.what;
    // The type is bytes 4 to 7, first letter highest: "free" is 0x66726565.
    EXPECT_EQ(h->type, FourCC(c.bytes[4]) << 24 | FourCC(c.bytes[5]) << 16 |
                           FourCC(c.bytes[6]) << 8 | c.bytes[7])
        << c.what;
  }
}

}  // namespace
}  // namespace quorvane::formats
