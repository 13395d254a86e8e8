// UTF-8 checking and repair, the one copy the engine and the platform layer read text
// through: what is well-formed, and how much of an ill-formed sequence one U+FFFD takes.
#include "formats/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorvane::formats {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
  std::string bytes;
  std::string repaired;  // the same bytes when they are well-formed
  const char* what;
};

const Case kCases[] = {
    {"", "", "nothing"},
    {std::string("a\0b", 3), std::string("a\0b", 3), "a NUL is a character"},
    {"x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5",
     "one character of each length"},
    {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80",
     "U+D7FF and U+E000, around the surrogates"},
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "U+10FFFF"},
    {"\xEF\xBF\xBD", "\xEF\xBF\xBD", "U+FFFD itself"},
    // Overlong forms: the lead (C0, C1) or the second byte is out of range, so every
    // byte is a subpart of its own.
    {"\xC0\xAF", R + R, "overlong /, two bytes"},
    {"\xC1\xBF", R + R, "overlong, C1 lead"},
    {"\xE0\x80\xAF", R + R + R, "overlong /, three bytes"},
    {"\xE0\x9F\xBF", R + R + R, "overlong U+07FF"},
    {"\xF0\x80\x80\xAF", R + R + R + R, "overlong /, four bytes"},
    {"\xF0\x8F\xBF\xBF", R + R + R + R, "overlong U+FFFF"},
    // Surrogates and what lies above U+10FFFF.
    {"\xED\xA0\x80", R + R + R, "U+D800"},
    {"\xED\xBF\xBF", R + R + R, "U+DFFF"},
    {"\xED\xA0\xBD\xED\xB8\x80", R + R + R + R + R + R, "a surrogate pair in CESU-8"},
    {"\xF4\x90\x80\x80", R + R + R + R, "U+110000"},
    {"\xF5\x80\x80\x80", R + R + R + R, "F5 lead"},
    {"\xFE\xFF", R + R, "FE and FF"},
    // A sequence cut short is one maximal subpart, however long.
    {"\x80", R, "a lone continuation byte"},
    {"\xC3", R, "a two-byte lead at the end"},
    {"a\xE2\x82z", "a" + R + "z", "three bytes cut after two"},
    {"\xF0\x9F\x8E", R, "four bytes cut at the end"},
    {"\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC", "cut short by the next lead"},
    // The worked example of maximal subparts in the Unicode standard.
    {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     "a" + R + R + R + "b" + R + "c" + R + R + "d", "the standard's example"},
};

TEST(Utf8, RepairReplacesEachMaximalSubpartAndKeepsTheRest) {
  for (const Case& c : kCases) {
    EXPECT_EQ(repairUtf8(c.bytes), c.repaired) << c.what;
    EXPECT_EQ(isUtf8(c.bytes), c.bytes == c.repaired) << c.what;
    EXPECT_TRUE(isUtf8(c.repaired)) << c.what;
  }
}

// Walking well-formed bytes code point by code point gives them back through
// appendUtf8; a walk of ill-formed ones stops at the first bad sequence.
TEST(Utf8, FirstCodePointWalksWhatIsWellFormed) {
  for (const Case& c : kCases) {
    std::string_view rest = c.bytes;
    std::string again;
    while (const auto point = firstCodePoint(rest)) {
      appendUtf8(again, point->value);
      rest.remove_prefix(point->size);
    }
    EXPECT_EQ(rest.empty(), isUtf8(c.bytes)) << c.what;
    EXPECT_EQ(again, c.bytes.substr(0, c.bytes.size() - rest.size())) << c.what;
  }
  EXPECT_EQ(firstCodePoint("\xF0\x9F\x8E\xB5!")->value, U'\U0001F3B5');
  EXPECT_EQ(firstCodePoint("\xE2\x82\xAC")->size, 3u);
  EXPECT_FALSE(firstCodePoint(""));
}

// Long texts are checked eight bytes at a time: a NUL, a high byte or an ill-formed
// sequence is found at every place of a word and in the bytes after the last word.
TEST(Utf8, ChecksFindWhatLiesAnywhereInALongText) {
  const std::string plain(27, 'a');
  EXPECT_TRUE(isAsciiWithoutNul(plain));
  EXPECT_TRUE(isUtf8(plain));
  for (size_t at = 0; at < plain.size(); ++at) {
    std::string nul = plain;
    nul[at] = '\0';
    EXPECT_FALSE(isAsciiWithoutNul(nul)) << at;
    EXPECT_TRUE(isUtf8(nul)) << at;
    std::string high = plain;
    high.replace(at, 1, "\xC3\xA9");
    EXPECT_FALSE(isAsciiWithoutNul(high)) << at;
    EXPECT_TRUE(isUtf8(high)) << at;
    std::string bad = plain;
    bad[at] = '\x80';
    EXPECT_FALSE(isUtf8(bad)) << at;
    EXPECT_EQ(repairUtf8(bad), plain.substr(0, at) + R + plain.substr(at + 1)) << at;
  }
}

TEST(Utf8, AppendEncodesEachLength) {
  const struct {
    char32_t c;
    std::string utf8;
  } cases[] = {{U'A', "A"},
               {0x7f, "\x7f"},
               {0x80, "\xC2\x80"},
               {0x7ff, "\xDF\xBF"},
               {0x800, "\xE0\xA0\x80"},
               {0xfffd, R},
               {0x10000, "\xF0\x90\x80\x80"},
               {0x10ffff, "\xF4\x8F\xBF\xBF"}};
  for (const auto& c : cases) {
    std::string out = "<";
    appendUtf8(out, c.c);
    EXPECT_EQ(out, "<" + c.utf8) << uint32_t(c.c);
  }
}

}  // namespace
}  // namespace quorvane::formats
