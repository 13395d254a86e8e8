#include "container/text_encoding.h"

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

}  // namespace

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
