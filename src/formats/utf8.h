// UTF-8: whether bytes are well-formed, their repair, and the encoding of one code point.
// The engine and the platform layer both take text from untrusted bytes; both read it here.
#ifndef QUORVANE_FORMATS_UTF8_H
#define QUORVANE_FORMATS_UTF8_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::formats {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
bool isUtf8(std::string_view bytes);

// True when every byte is ASCII and none is NUL: text that is well-formed as it is
// and that a C string carries whole.
bool isAsciiWithoutNul(std::string_view bytes);

// The bytes with each ill-formed sequence replaced by U+FFFD, one replacement for each
// maximal subpart (the longest start of a well-formed sequence, or else one byte).
std::string repairUtf8(std::string_view bytes);

// Appends the UTF-8 form of `c` (a code point up to U+10FFFF that is no surrogate).
void appendUtf8(std::string& out, char32_t c);

// The code point the bytes start with and how many bytes it takes; nothing when they
// are empty or start with an ill-formed sequence.
struct CodePoint {
  char32_t value = 0;
  std::size_t size = 0;
};
std::optional<CodePoint> firstCodePoint(std::string_view bytes);

inline constexpr char32_t kReplacementCharacter = 0xfffd;

}  // namespace quorvane::formats

#endif  // QUORVANE_FORMATS_UTF8_H
