#include "formats/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvane::formats {
namespace {

// Length of the well-formed sequence at the start of `b`, or, when it is ill-formed,
// the negated length of its maximal subpart (at least one byte). The ranges are those
// of the table of well-formed byte sequences in the Unicode standard.
std::ptrdiff_t sequenceLength(std::string_view b) {
  const auto lead = static_cast<std::uint8_t>(b[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // allowed range of the second byte
  std::uint8_t high = 0xbf;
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
    return -1;  // a continuation byte, an overlong lead (C0, C1) or above F4
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= b.size()) return -static_cast<std::ptrdiff_t>(i);
    const auto c = static_cast<std::uint8_t>(b[i]);
    const bool inRange = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xbf);
    if (!inRange) return -static_cast<std::ptrdiff_t>(i);
  }
  return static_cast<std::ptrdiff_t>(length);
}

}  // namespace

bool isUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    // ASCII, eight bytes at a time where it can.
    std::uint64_t word = 0;
    if (bytes.size() >= 8 &&
        (std::memcpy(&word, bytes.data(), 8), word & 0x8080808080808080u) == 0) {
      bytes.remove_prefix(8);
      continue;
    }
    if (static_cast<std::uint8_t>(bytes[0]) < 0x80) {
      bytes.remove_prefix(1);
      continue;
    }
    const std::ptrdiff_t n = sequenceLength(bytes);
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool isAsciiWithoutNul(std::string_view bytes) {
  constexpr std::uint64_t kLow = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  for (; bytes.size() >= 8; bytes.remove_prefix(8)) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes.data(), 8);
    if ((w & kHigh) != 0 || ((w - kLow) & ~w & kHigh) != 0) return false;
  }
  for (const char c : bytes) {
    if (c == 0 || static_cast<std::uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    // The well-formed run first, appended at once; then one U+FFFD for the subpart.
    std::size_t run = 0;
    std::ptrdiff_t n = 0;
    while (run < bytes.size()) {
      if (static_cast<std::uint8_t>(bytes[run]) < 0x80) {
        ++run;
        continue;
      }
      n = sequenceLength(bytes.substr(run));
      if (n < 0) break;
      run += static_cast<std::size_t>(n);
    }
    out.append(bytes.substr(0, run));
    bytes.remove_prefix(run);
    if (bytes.empty()) break;
    appendUtf8(out, kReplacementCharacter);
    bytes.remove_prefix(static_cast<std::size_t>(-n));
  }
  return out;
}

std::optional<CodePoint> firstCodePoint(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const std::ptrdiff_t n = sequenceLength(bytes);
  if (n < 0) return std::nullopt;
  const auto size = static_cast<std::size_t>(n);
  // The lead byte's bits under its length marker, then six from each continuation byte.
  constexpr std::uint8_t kLeadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  char32_t c = static_cast<std::uint8_t>(bytes[0]) & kLeadBits[size];
  for (std::size_t i = 1; i < size; ++i)
    c = (c << 6) | (static_cast<std::uint8_t>(bytes[i]) & 0x3f);
  return CodePoint{c, size};
}

void appendUtf8(std::string& out, char32_t c) {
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

}  // namespace quorvane::formats
