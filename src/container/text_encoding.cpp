#include "container/text_encoding.h"

#include <cstddef>

namespace quorvane::container {
namespace {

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
    return -1;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= b.size()) return -ptrdiff_t(i);
    const uint8_t c = uint8_t(b[i]);
    if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xbf)) return -ptrdiff_t(i);
  }
  return ptrdiff_t(length);
}

}  // namespace

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const ptrdiff_t n = sequenceLength(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, size_t(n)));
    } else {
      appendUtf8(out, 0xfffd);
    }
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
    return little ? uint32_t(p[at] | (p[at + 1] << 8)) : uint32_t((p[at] << 8) | p[at + 1]);
  };
  std::string out;
  out.reserve(size);
  for (; i + 1 < size; i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xd800 && c < 0xdc00) {
      if (i + 3 < size) {
        const uint32_t low = unit(i + 2);
        if (low >= 0xdc00 && low < 0xe000) {
          appendUtf8(out, 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00));
          i += 2;
          continue;
        }
      }
      c = kReplacement;
    } else if (c >= 0xdc00 && c < 0xe000) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace quorvane::container
