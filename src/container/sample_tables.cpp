#include "container/sample_tables.h"

namespace quorvane::container {
namespace {

// The first `n` bytes of the payload (version, flags and counts).
bool head(FileIO& io, const FileBox& box, uint8_t* out, size_t n) {
  return box.payloadSize() >= n && io.read(box.payload(), out, n);
}

}  // namespace

std::optional<SampleTiming> readStts(FileIO& io, const FileBox& stts) {
  uint8_t h[8];
  if (!head(io, stts, h, sizeof h)) return std::nullopt;
  SampleTiming t;
  uint64_t entries = 0;
  uint32_t firstDelta = 0;
  bool otherBefore = false;  // a sample of another duration that is not the last
  bool otherLast = false;    // the last entry so far is one sample of another duration
  const uint32_t count = readBe32(h + 4);
  const bool ok = forEachEntry(io, stts, 8, count, 8, [&](const uint8_t* e) {
    const uint32_t samples = readBe32(e);
    const uint32_t delta = readBe32(e + 4);
    if (samples == 0) return;
    if (entries++ == 0) firstDelta = delta;
    if (otherLast) otherBefore = true;
    otherLast = false;
    if (delta != firstDelta) {
      if (samples == 1) {
        otherLast = true;
      } else {
        otherBefore = true;
      }
    }
    t.samples += samples;
    t.duration += uint64_t(samples) * delta;
  });
  if (!ok) return std::nullopt;
  t.constant = entries > 0 && !otherBefore;
  return t;
}

std::optional<SampleSizes> readStsz(FileIO& io, const FileBox& stsz) {
  uint8_t h[12];
  if (!head(io, stsz, h, sizeof h)) return std::nullopt;
  SampleSizes s;
  const uint32_t fixed = readBe32(h + 4);
  s.samples = readBe32(h + 8);
  if (fixed != 0) {
    s.bytes = uint64_t(fixed) * s.samples;
    return s;
  }
  const bool ok =
      forEachEntry(io, stsz, 12, s.samples, 4, [&](const uint8_t* e) { s.bytes += readBe32(e); });
  if (!ok) return std::nullopt;
  return s;
}

std::optional<SampleSizes> readStz2(FileIO& io, const FileBox& stz2) {
  uint8_t h[12];
  if (!head(io, stz2, h, sizeof h)) return std::nullopt;
  const unsigned field = h[7];
  SampleSizes s;
  s.samples = readBe32(h + 8);
  if (field == 4) {
    // Two sizes a byte, the first in the high nibble; an odd count pads the last byte.
    const uint64_t bytes = (s.samples + 1) / 2;
    uint64_t seen = 0;
    const bool ok = forEachEntry(io, stz2, 12, bytes, 1, [&](const uint8_t* e) {
      s.bytes += e[0] >> 4;
      if (++seen * 2 <= s.samples) s.bytes += e[0] & 0x0f;
    });
    if (!ok) return std::nullopt;
    return s;
  }
  if (field != 8 && field != 16) return std::nullopt;
  const bool ok = forEachEntry(io, stz2, 12, s.samples, field / 8, [&](const uint8_t* e) {
    s.bytes += field == 8 ? e[0] : readBe16(e);
  });
  if (!ok) return std::nullopt;
  return s;
}

}  // namespace quorvane::container
