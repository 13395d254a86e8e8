/*
 * Converts UTF-16 and Mac OS Roman to UTF-8, and checks or repairs text that claims to be UTF-8.
 * The converters decode to code points and write them through appendUtf8, while isUtf8 and
 * repairUtf8 both walk the input with sequenceLength, so repaired text passes the check. Malformed
 * UTF-8 or UTF-16 units become U+FFFD instead of failing the call. No state is kept between calls.
 */
#include "container/text_encoding.h"

#include <cstddef>

namespace quorvane::container {
namespace {

// Expects a code point up to 0x10ffff that is no surrogate and does not check it. U+20AC, for
// example, takes the third branch and becomes e2 82 ac.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xc0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(char(0xe0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(char(0x80 | (c & 0x3f)));
  } else {
    out.push_back(char(0xf0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(char(0x80 | (c & 0x3f)));
  }
}

// Length of the well-formed sequence at the start of `b`, or, when it is ill-formed,
// the negated length of its maximal subpart (at least one byte).
ptrdiff_t sequenceLength(std::string_view b) {
  // `b` must not be empty. A NUL counts as a well-formed sequence of one byte.
  const uint8_t lead = uint8_t(b[0]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80;  // allowed range of the second byte
  uint8_t high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // overlong
    if (lead == 0xed) high = 0x9f;  // surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // overlong
    if (lead == 0xf4) high = 0x8f;  // above U+10FFFF
  } else {
    // 80 to bf are continuation bytes without a lead, c0 and c1 could only start overlong forms,
    // and f5 upwards would lie above U+10FFFF.
    return -1;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= b.size()) return -ptrdiff_t(i);
    const uint8_t c = uint8_t(b[i]);
    // Only the second byte has a narrowed range. The failing byte is not counted: e2 82 41 gives
    // -2, so 41 is read again as a character of its own.
    if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xbf)) return -ptrdiff_t(i);
  }
  return ptrdiff_t(length);
}

}  // namespace

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  // Only a first guess, as one bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const ptrdiff_t n = sequenceLength(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, size_t(n)));
    } else {
      appendUtf8(out, 0xfffd);
    }
    // `n` is never 0, so each round removes at least one byte and the loop ends.
    bytes.remove_prefix(size_t(n > 0 ? n : -n));
  }
  return out;
}

std::string utf16ToUtf8(const uint8_t* p, size_t size) {
  constexpr uint32_t kReplacement = 0xfffd;
  bool little = false;
  size_t i = 0;
  if (size >= 2 && p[0] == 0xff && p[1] == 0xfe) {
    little = true;
    i = 2;
  } else if (size >= 2 && p[0] == 0xfe && p[1] == 0xff) {
    i = 2;
  }
  auto unit = [&](size_t at) -> uint32_t {
    // Reads two bytes, so callers must make sure that at + 1 is below `size`.
    return little ? uint32_t(p[at] | (p[at + 1] << 8)) : uint32_t((p[at] << 8) | p[at + 1]);
  };
  std::string out;
  out.reserve(size);
  // An odd byte at the end is dropped.
  for (; i + 1 < size; i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xd800 && c < 0xdc00) {
      if (i + 3 < size) {
        const uint32_t low = unit(i + 2);
        if (low >= 0xdc00 && low < 0xe000) {
          // The pair d83d de00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600. The step below skips the
          // low half, and the loop's own step the high one.
          appendUtf8(out, 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00));
          i += 2;
          continue;
        }
      }
      // Only the lone high surrogate is replaced; the unit after it is read in the next round, so
      // d800 0041 gives U+FFFD and then A.
      c = kReplacement;
    } else if (c >= 0xdc00 && c < 0xe000) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

// Empty input counts as well-formed.
bool isUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const ptrdiff_t n = sequenceLength(bytes);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

std::string macRomanToUtf8(std::string_view bytes) {
  // The code points of 0x80 to 0xFF.
  static const uint16_t kHigh[128] = {
      0x00c4, 0x00c5, 0x00c7, 0x00c9, 0x00d1, 0x00d6, 0x00dc, 0x00e1, 0x00e0, 0x00e2, 0x00e4,
      0x00e3, 0x00e5, 0x00e7, 0x00e9, 0x00e8, 0x00ea, 0x00eb, 0x00ed, 0x00ec, 0x00ee, 0x00ef,
      0x00f1, 0x00f3, 0x00f2, 0x00f4, 0x00f6, 0x00f5, 0x00fa, 0x00f9, 0x00fb, 0x00fc, 0x2020,
      0x00b0, 0x00a2, 0x00a3, 0x00a7, 0x2022, 0x00b6, 0x00df, 0x00ae, 0x00a9, 0x2122, 0x00b4,
      0x00a8, 0x2260, 0x00c6, 0x00d8, 0x221e, 0x00b1, 0x2264, 0x2265, 0x00a5, 0x00b5, 0x2202,
      0x2211, 0x220f, 0x03c0, 0x222b, 0x00aa, 0x00ba, 0x03a9, 0x00e6, 0x00f8, 0x00bf, 0x00a1,
      0x00ac, 0x221a, 0x0192, 0x2248, 0x2206, 0x00ab, 0x00bb, 0x2026, 0x00a0, 0x00c0, 0x00c3,
      0x00d5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201c, 0x201d, 0x2018, 0x2019, 0x00f7, 0x25ca,
      0x00ff, 0x0178, 0x2044, 0x20ac, 0x2039, 0x203a, 0xfb01, 0xfb02, 0x2021, 0x00b7, 0x201a,
      0x201e, 0x2030, 0x00c2, 0x00ca, 0x00c1, 0x00cb, 0x00c8, 0x00cd, 0x00ce, 0x00cf, 0x00cc,
      0x00d3, 0x00d4, 0xf8ff, 0x00d2, 0x00da, 0x00db, 0x00d9, 0x0131, 0x02c6, 0x02dc, 0x00af,
      0x02d8, 0x02d9, 0x02da, 0x00b8, 0x02dd, 0x02db, 0x02c7};
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    // Byte 0x80 takes entry 0 and 0xff entry 127, so every byte has a code point and the
    // conversion cannot fail.
    appendUtf8(out, b < 0x80 ? b : kHigh[b - 0x80]);
  }
  return out;
}

}  // namespace quorvane::container
