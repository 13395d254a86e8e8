// The movie and track headers that properties read: mvhd, mehd, tkhd, mdhd, hdlr and
// elng, each parsed from its payload (after the box header) with its size checked.
#ifndef QUORVANE_CONTAINER_TRACK_HEADERS_H
#define QUORVANE_CONTAINER_TRACK_HEADERS_H

#include <optional>
#include <string>

#include "container/bytes.h"

namespace quorvane::container {

// Seconds from 1904 (where the headers count from) to 1970.
constexpr int64_t kSecondsFrom1904To1970 = 2082844800;

struct MvhdFields {
  uint64_t creation = 0;  // seconds since 1904
  uint64_t modification = 0;
  uint32_t timescale = 0;
  uint64_t duration = 0;
};

struct TkhdFields {
  uint32_t flags = 0;
  uint32_t trackId = 0;
  uint64_t duration = 0;  // movie timescale
  uint16_t alternateGroup = 0;
  int32_t matrix[9] = {};
  uint32_t width = 0;  // 16.16 fixed point
  uint32_t height = 0;
};

struct MdhdFields {
  uint32_t timescale = 0;
  uint64_t duration = 0;
  // Three letters: the packed ISO 639-2 code, or a Macintosh language code's; empty
  // for a code that is neither.
  std::string language;
};

std::optional<MvhdFields> parseMvhd(const uint8_t* p, size_t n);
std::optional<TkhdFields> parseTkhd(const uint8_t* p, size_t n);
std::optional<MdhdFields> parseMdhd(const uint8_t* p, size_t n);
// The handler type.
std::optional<FourCC> parseHdlr(const uint8_t* p, size_t n);
// The fragment duration (movie timescale).
std::optional<uint64_t> parseMehd(const uint8_t* p, size_t n);
// The sum of an elst's edits that show media (media time not -1), in the movie's
// timescale; nothing when it has none or does not hold together.
std::optional<uint64_t> parseElst(const uint8_t* p, size_t n);
// The language tag, up to its NUL; nothing when empty or not printable ASCII.
std::optional<std::string> parseElng(const uint8_t* p, size_t n);

// The clockwise rotation (90, 180, 270) a tkhd matrix applies; 0 for any other matrix
// (identity, mirrored, skewed).
int matrixRotation(const int32_t (&matrix)[9]);

}  // namespace quorvane::container

#endif
