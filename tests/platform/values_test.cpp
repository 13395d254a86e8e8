/*
 * Tests Number, an integer that remembers the width it was made with, and Text, a reference to
 * UTF-8 characters that may be absent. Number cuts its value down when read at a smaller width but
 * compares by full value and sign. Text has makers that treat bad bytes differently: textFromUTF8
 * refuses the whole input, while textFromCString and makeText put U+FFFD in place of each
 * ill-formed sequence.
 */
#include "quorvane/values.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quorvane {
namespace {

// One number with the result expected from each way of reading it. The sign has its own member
// because the 64 bits alone cannot tell -1 from the largest unsigned value.
struct Narrowing {
  NumberRef number;
  std::int32_t intValue;
  std::uint64_t unsignedLongLongValue;
  std::int64_t longLongValue;
  bool negative;
  const char* description;
};

TEST(Number, NarrowsAndDescribesEachWidth) {
  // Narrowing keeps the low bits and reads them as signed. 5000000000 - 4294967296 leaves
  // 705032704, 2^31 turns into the smallest 32-bit integer, and the smallest 64-bit integer has
  // only zeros in its low half, so it reads as 0. The description is not narrowed: it prints the
  // value as it was given.
  const Narrowing cases[] = {
      {Number::numberWithUnsignedChar(255), 255, 255, 255, false, "255"},
      {Number::numberWithUnsignedShort(65535), 65535, 65535, 65535, false, "65535"},
      {Number::numberWithUnsignedInt(65537), 65537, 65537, 65537, false, "65537"},
      {Number::numberWithUnsignedInt(2147483648u), std::numeric_limits<std::int32_t>::min(),
       2147483648u, 2147483648, false, "2147483648"},
      {Number::numberWithUnsignedInt(4294967295u), -1, 4294967295u, 4294967295, false,
       "4294967295"},
      {Number::numberWithUnsignedLongLong(5000000000ull), 705032704, 5000000000ull, 5000000000,
       false, "5000000000"},
      {Number::numberWithUnsignedLongLong(std::numeric_limits<std::uint64_t>::max()), -1,
       std::numeric_limits<std::uint64_t>::max(), -1, false, "18446744073709551615"},
      {Number::numberWithLongLong(-1), -1, std::numeric_limits<std::uint64_t>::max(), -1, true,
       "-1"},
      {Number::numberWithLongLong(std::numeric_limits<std::int64_t>::min()), 0, 1ull << 63,
       std::numeric_limits<std::int64_t>::min(), true, "-9223372036854775808"},
      {Number::numberWithLongLong(0), 0, 0, 0, false, "0"},
  };
  for (const Narrowing& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.number->intValue(), c.intValue);
    EXPECT_EQ(c.number->unsignedLongLongValue(), c.unsignedLongLongValue);
    EXPECT_EQ(c.number->longLongValue(), c.longLongValue);
    EXPECT_EQ(c.number->isNegative(), c.negative);
    EXPECT_EQ(c.number->description(), c.description);
  }
}

TEST(Number, KeepsTheKindItWasMadeWith) {
  // The value 1 fits every width, so the kind must come from the maker used, not from the size of
  // the value.
  EXPECT_EQ(Number::numberWithUnsignedChar(1)->kind(), Number::Kind::UnsignedChar);
  EXPECT_EQ(Number::numberWithUnsignedShort(1)->kind(), Number::Kind::UnsignedShort);
  EXPECT_EQ(Number::numberWithUnsignedInt(1)->kind(), Number::Kind::UnsignedInt);
  EXPECT_EQ(Number::numberWithUnsignedLongLong(1)->kind(), Number::Kind::UnsignedLongLong);
  EXPECT_EQ(Number::numberWithLongLong(1)->kind(), Number::Kind::LongLong);
}

TEST(Number, EqualityComparesValuesAcrossWidths) {
  const NumberRef sevens[] = {Number::numberWithUnsignedChar(7), Number::numberWithUnsignedShort(7),
                              Number::numberWithUnsignedInt(7),
                              Number::numberWithUnsignedLongLong(7), Number::numberWithLongLong(7)};
  for (const NumberRef& a : sevens) {
    // Each pair is compared in both directions and each number with itself, so equality must not
    // depend on which side has the wider kind.
    for (const NumberRef& b : sevens) EXPECT_TRUE(a->isEqualToNumber(*b));
  }
  EXPECT_FALSE(sevens[0]->isEqualToNumber(*Number::numberWithUnsignedInt(8)));
  // Same low 32 bits, different values.
  EXPECT_FALSE(Number::numberWithUnsignedLongLong(5000000000ull)
                   ->isEqualToNumber(*Number::numberWithUnsignedInt(705032704)));
}

TEST(Number, NegativeNeverEqualsUnsigned) {
  // -1 and the largest unsigned 64-bit value share one bit pattern, so a comparison of bits alone
  // would call them equal. Both directions are checked because either operand may be the signed
  // one.
  const NumberRef minusOne = Number::numberWithLongLong(-1);
  EXPECT_FALSE(minusOne->isEqualToNumber(
      *Number::numberWithUnsignedLongLong(std::numeric_limits<std::uint64_t>::max())));
  EXPECT_FALSE(Number::numberWithUnsignedLongLong(std::numeric_limits<std::uint64_t>::max())
                   ->isEqualToNumber(*minusOne));
  // These two agree in intValue(), which is -1 for both, yet differ in value.
  EXPECT_FALSE(minusOne->isEqualToNumber(*Number::numberWithUnsignedInt(4294967295u)));
  EXPECT_TRUE(minusOne->isEqualToNumber(*Number::numberWithLongLong(-1)));
}

TEST(Text, FromUTF8ValidatesCountedBytes) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // An overlong form spends more bytes than its character needs: C0 AF carries only the bits of
  // 0x2F, which fits in one byte. F4 90 80 80 decodes to 0x110000, one past the last code point.
  const Case cases[] = {
      {"plain ascii", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", true},  // 2-, 3- and 4-byte forms
      {std::string("a\0b", 3), true},                       // NUL is a character
      {"\xF4\x8F\xBF\xBF", true},                           // U+10FFFF
      {"\xC3", false},                                      // truncated
      {"\xE2\x82", false},                                  // truncated
      {"\x80", false},                                      // lone continuation
      {"\xC0\xAF", false},                                  // overlong '/'
      {"\xE0\x80\xAF", false},                              // overlong
      {"\xED\xA0\x80", false},                              // surrogate U+D800
      {"\xF4\x90\x80\x80", false},                          // above U+10FFFF
      {"\xFF", false},
      {"Caf\xE9", false},  // Latin-1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Text text = textFromUTF8(c.bytes.data(), c.bytes.size());
    if (c.valid) {
      // A refused input gives a null Text, so this has to hold before the dereference.
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, c.bytes);
    } else {
      EXPECT_FALSE(text);
    }
  }
}

TEST(Text, FromUTF8OfNoBytesIsEmptyText) {
  // No bytes is valid input and gives a present, empty text. A null result is kept for refusals,
  // such as the null pointer below.
  const Text text = textFromUTF8("", 0);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "");
  EXPECT_FALSE(textFromUTF8(nullptr, 3));
}

TEST(Text, FromCStringReplacesIllFormedSequences) {
  EXPECT_FALSE(textFromCString(nullptr));
  EXPECT_EQ(*textFromCString(""), "");
  EXPECT_EQ(*textFromCString("caf\xC3\xA9"), "caf\xC3\xA9");
  // E9 opens a 3-byte sequence, but the string ends there. EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(*textFromCString("Caf\xE9"), "Caf\xEF\xBF\xBD");
  // A truncated 3-byte sequence is one maximal subpart, so one replacement.
  EXPECT_EQ(*textFromCString("a\xE2\x82z"), "a\xEF\xBF\xBDz");
  // Each byte of an overlong form is replaced on its own.
  EXPECT_EQ(*textFromCString("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // Stops at the first NUL.
  EXPECT_EQ(*textFromCString("ab\0cd"), "ab");
}

// Text is UTF-8 by construction: valid text is kept as given, ill-formed
// sequences become U+FFFD, a NUL stays (the C boundary cuts there).
TEST(Text, MakersKeepUTF8AndRepairTheRest) {
  EXPECT_EQ(*makeText("x\xC3\xA9"), "x\xC3\xA9");
  // Two repairs: the lone E9, which must not swallow the space after it, and a 4-byte sequence
  // lacking its last byte, which gets a single replacement.
  EXPECT_EQ(*makeText("Caf\xE9 \xF0\x9F\x8E"), "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
  EXPECT_EQ(*makeText(std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(*makeText(""), "");
  // FF and FE cannot begin a sequence, so each is replaced separately and the x survives. Names
  // are repaired one by one and keep their order.
  const NameList names = makeNameList({"Ann", "Bo", "\xFF\xFEx"});
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"Ann", "Bo", "\xEF\xBF\xBD\xEF\xBF\xBDx"}));
}

}  // namespace
}  // namespace quorvane
