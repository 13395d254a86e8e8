#include "container/track_headers.h"

#include <iterator>

#include "container/language_code.h"

namespace quorvane::container {
namespace {

// Version 0 keeps times and the duration in 32 bits, version 1 in 64.
struct Times {
  uint64_t creation = 0;
  uint64_t modification = 0;
  uint32_t middle = 0;  // timescale or track id
  uint64_t duration = 0;
  size_t end = 0;  // where the fields after the duration start
};

// `gap` bytes lie between the middle field and the duration (tkhd's reserved word).
std::optional<Times> parseTimes(const uint8_t* p, size_t n, size_t gap) {
  if (n < 4) return std::nullopt;
  Times t;
  if (p[0] == 1) {
    if (n < 4 + 8 + 8 + 4 + gap + 8) return std::nullopt;
    t.creation = readBe64(p + 4);
    t.modification = readBe64(p + 12);
    t.middle = readBe32(p + 20);
    t.duration = readBe64(p + 24 + gap);
    t.end = 32 + gap;
  } else if (p[0] == 0) {
    if (n < 4 + 4 + 4 + 4 + gap + 4) return std::nullopt;
    t.creation = readBe32(p + 4);
    t.modification = readBe32(p + 8);
    t.middle = readBe32(p + 12);
    t.duration = readBe32(p + 16 + gap);
    // An unknown duration is all ones in either width.
    if (t.duration == 0xffffffffu) t.duration = ~0ull;
    t.end = 20 + gap;
  } else {
    return std::nullopt;
  }
  return t;
}

}  // namespace

std::optional<MvhdFields> parseMvhd(const uint8_t* p, size_t n) {
  const auto t = parseTimes(p, n, 0);
  if (!t) return std::nullopt;
  return MvhdFields{t->creation, t->modification, t->middle, t->duration};
}

std::optional<TkhdFields> parseTkhd(const uint8_t* p, size_t n) {
  const auto t = parseTimes(p, n, 4);
  if (!t) return std::nullopt;
  TkhdFields f;
  f.flags = readBe32(p) & 0xffffff;
  f.trackId = t->middle;
  f.duration = t->duration;
  // reserved[2], layer, alternate group, volume, reserved, matrix[9], width, height.
  const size_t at = t->end + 8;
  if (n < at + 8 + 36 + 8) return std::nullopt;
  f.alternateGroup = readBe16(p + at + 2);
  for (int i = 0; i < 9; ++i) f.matrix[i] = int32_t(readBe32(p + at + 8 + 4 * i));
  f.width = readBe32(p + at + 44);
  f.height = readBe32(p + at + 48);
  return f;
}

std::optional<MdhdFields> parseMdhd(const uint8_t* p, size_t n) {
  const auto t = parseTimes(p, n, 0);
  if (!t || n < t->end + 2) return std::nullopt;
  MdhdFields f;
  f.timescale = t->middle;
  f.duration = t->duration;
  f.language = languageOfCode(readBe16(p + t->end));
  return f;
}

std::optional<FourCC> parseHdlr(const uint8_t* p, size_t n) {
  if (n < 12) return std::nullopt;
  return readBe32(p + 8);
}

std::optional<uint64_t> parseMehd(const uint8_t* p, size_t n) {
  if (n >= 12 && p[0] == 1) return readBe64(p + 4);
  if (n >= 8 && p[0] == 0) return readBe32(p + 4);
  return std::nullopt;
}

std::optional<uint64_t> parseElst(const uint8_t* p, size_t n) {
  if (n < 8 || p[0] > 1) return std::nullopt;
  const size_t entry = p[0] == 1 ? 20 : 12;
  const uint32_t count = readBe32(p + 4);
  if (count == 0 || count > (n - 8) / entry) return std::nullopt;
  uint64_t shown = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = p + 8 + size_t(i) * entry;
    const bool wide = p[0] == 1;
    const uint64_t duration = wide ? readBe64(e) : readBe32(e);
    const int64_t mediaTime = wide ? int64_t(readBe64(e + 8)) : int32_t(readBe32(e + 4));
    if (mediaTime != -1) shown += duration;
  }
  return shown;
}

std::optional<std::string> parseElng(const uint8_t* p, size_t n) {
  if (n < 4) return std::nullopt;
  std::string tag;
  for (size_t i = 4; i < n && p[i] != 0; ++i) {
    if (p[i] < 0x21 || p[i] > 0x7e || tag.size() >= 64) return std::nullopt;
    tag.push_back(char(p[i]));
  }
  if (tag.empty()) return std::nullopt;
  return tag;
}

int matrixRotation(const int32_t (&m)[9]) {
  // a b / c d in 16.16: a quarter turn has one pair zero and the other of opposite signs.
  const int32_t a = m[0], b = m[1], c = m[3], d = m[4];
  if (b == 0 && c == 0 && a < 0 && d < 0) return 180;
  if (a == 0 && d == 0 && b > 0 && c < 0) return 90;
  if (a == 0 && d == 0 && b < 0 && c > 0) return 270;
  return 0;
}

}  // namespace quorvane::container
