// Big-endian byte access and four-character codes. Reads are the loads of
// formats/byte_order.h, under the names the engine uses.
#ifndef QUORVANE_CONTAINER_BYTES_H
#define QUORVANE_CONTAINER_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/box_header.h"
#include "formats/byte_order.h"

namespace quorvane::container {

using Bytes = std::vector<uint8_t>;
using formats::FourCC;
using formats::fourcc;

// Reads and writes big-endian integers in byte buffers. The read functions take no length, so the
// caller must know that the bytes are there. The append functions grow a buffer at its end, while
// the write functions overwrite bytes already in place, as for a count known only after its
// entries.
constexpr uint16_t readBe16(const uint8_t* p) { return formats::loadBe16(p); }
constexpr uint32_t readBe32(const uint8_t* p) { return formats::loadBe32(p); }
constexpr uint64_t readBe64(const uint8_t* p) { return formats::loadBe64(p); }

inline void appendBe16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void appendBe32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
inline void appendBe64(Bytes& out, uint64_t v) {
  // The high half goes first, which keeps all eight bytes big-endian.
  appendBe32(out, uint32_t(v >> 32));
  appendBe32(out, uint32_t(v));
}
inline void writeBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void writeBe64(uint8_t* p, uint64_t v) {
  writeBe32(p, uint32_t(v >> 32));
  writeBe32(p + 4, uint32_t(v));
}

// The source must not lie inside `out`, whose storage may move as it grows.
inline void append(Bytes& out, const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }

// The code as its four raw bytes.
inline std::string fourccText(FourCC code) {
  return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

}  // namespace quorvane::container

#endif
