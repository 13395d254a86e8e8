// Numbers in either byte order: the high bit of every byte lands where it belongs, and a
// read that would pass the end of its bytes, at any offset, reads none of them.
#include "formats/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace quorvane::formats {
namespace {

const std::vector<std::uint8_t> kBytes = {0xf1, 0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0x09};

TEST(ByteOrder, FixedWidthsInBothOrders) {
  EXPECT_EQ(be16(kBytes, 0), 0xf182u);
  EXPECT_EQ(be32(kBytes, 1), 0x8293a4b5u);
  EXPECT_EQ(be64(kBytes, 0), 0xf18293a4b5c6d7e8u);
  EXPECT_EQ(le16(kBytes, 0), 0x82f1u);
  EXPECT_EQ(le32(kBytes, 5), 0x09e8d7c6u);
  EXPECT_EQ(loadBe64(kBytes.data() + 1), 0x8293a4b5c6d7e809u);
  EXPECT_EQ(loadLe32(kBytes.data()), 0xa49382f1u);
  // The last whole field, and one byte further.
  EXPECT_EQ(be16(kBytes, 7), 0xe809u);
  EXPECT_EQ(be16(kBytes, 8), 0u);
  EXPECT_EQ(le32(kBytes, 6), 0u);
  EXPECT_EQ(be64(kBytes, 2), 0u);
  EXPECT_EQ(be32({}, 0), 0u);
  // An offset so large that offset + width wraps around.
  constexpr std::uint64_t kFar = std::numeric_limits<std::uint64_t>::max() - 1;
  EXPECT_EQ(be32(kBytes, kFar), 0u);
  EXPECT_EQ(le16(kBytes, kFar), 0u);
}

TEST(ByteOrder, VariableWidths) {
  struct Case {
    std::uint64_t at;
    std::uint64_t width;
    std::optional<std::uint64_t> big, little;
  };
  const Case kCases[] = {
      {0, 1, 0xf1, 0xf1},
      {0, 3, 0xf18293, 0x9382f1},
      {1, 8, 0x8293a4b5c6d7e809, 0x09e8d7c6b5a49382},
      {9, 0, 0, 0},  // no bytes, at the very end: the number 0
      {4, 0, 0, 0},
      {2, 8, std::nullopt, std::nullopt},  // one byte past the end
      {10, 0, std::nullopt, std::nullopt},
      {0, 9, std::nullopt, std::nullopt},  // wider than any number
      {std::numeric_limits<std::uint64_t>::max(), 2, std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(readBigEndian(kBytes, c.at, c.width), c.big) << c.at << " " << c.width;
    EXPECT_EQ(readLittleEndian(kBytes, c.at, c.width), c.little) << c.at << " " << c.width;
  }
}

// A cursor fails for good at its first short read: no later, smaller read goes on
// from where the failed one stood.
TEST(ByteOrder, CursorReadsInOrderAndFailsForGood) {
  ByteCursor c{kBytes};
  EXPECT_EQ(c.u8(), 0xf1u);
  EXPECT_EQ(c.u16(), 0x8293u);
  EXPECT_EQ(c.read(0), 0u);
  EXPECT_EQ(c.u32(), 0xa4b5c6d7u);
  EXPECT_TRUE(c.has(2));
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.u32(), 0u);  // two bytes left
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.at, 7u);
  EXPECT_EQ(c.u8(), 0u);
  EXPECT_FALSE(c.has(0));

  ByteCursor wide{kBytes, 1};
  EXPECT_EQ(wide.u64(), 0x8293a4b5c6d7e809u);
  EXPECT_FALSE(wide.has(1));
  EXPECT_EQ(wide.read(9), 0u);  // no number is that wide, even with room
  ByteCursor nine{kBytes};
  EXPECT_EQ(nine.read(9), 0u);
  EXPECT_FALSE(nine.ok);
}

}  // namespace
}  // namespace quorvane::formats
