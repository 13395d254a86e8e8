// Unsigned numbers stored big-endian (MPEG-4 boxes, PNG, JPEG, JPEG 2000, HEIF, binary
// property lists) or little-endian (BMP, RIFF), read from untrusted bytes. The engine and
// the image decoders both read them here.
//
// The reads that take a span are bounded: one whose bytes do not all lie within the span
// reads none of them. Callers still check sizes first, to tell a short file from a good
// one; the bound makes a check that was missed a wrong number, never a read past the end.
// The loads from a pointer are for callers that hold a size already checked. A cursor
// reads fields in order, for parsers of structures of many of them.
#ifndef QUORVANE_FORMATS_BYTE_ORDER_H
#define QUORVANE_FORMATS_BYTE_ORDER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvane::formats {

using ByteSpan = std::span<const std::uint8_t>;

// ---- loads at a pointer, the bytes known to be there ----------------------------

constexpr std::uint16_t loadBe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
constexpr std::uint32_t loadBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
constexpr std::uint64_t loadBe64(const std::uint8_t* p) {
  return (std::uint64_t{loadBe32(p)} << 32) | loadBe32(p + 4);
}
constexpr std::uint16_t loadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t loadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// ---- bounded reads ---------------------------------------------------------------

// Whether `width` bytes from `at` lie within `bytes` (without overflow for any `at`).
constexpr bool within(ByteSpan bytes, std::uint64_t at, std::uint64_t width) {
  return at <= bytes.size() && width <= bytes.size() - at;
}

// The number of `width` bytes (0 to 8; 0 bytes are the number 0) at `at`; nothing when
// they pass the end of `bytes` or `width` is more than 8.
constexpr std::optional<std::uint64_t> readBigEndian(ByteSpan bytes, std::uint64_t at,
                                                     std::uint64_t width) {
  if (width > 8 || !within(bytes, at, width)) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
  return value;
}
constexpr std::optional<std::uint64_t> readLittleEndian(ByteSpan bytes, std::uint64_t at,
                                                        std::uint64_t width) {
  if (width > 8 || !within(bytes, at, width)) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint64_t i = width; i > 0; --i) value = (value << 8) | bytes[at + i - 1];
  return value;
}

// The fixed-width numbers at `at`; 0 for one that passes the end of `bytes`.
constexpr std::uint16_t be16(ByteSpan bytes, std::uint64_t at) {
  return within(bytes, at, 2) ? loadBe16(bytes.data() + at) : 0;
}
constexpr std::uint32_t be32(ByteSpan bytes, std::uint64_t at) {
  return within(bytes, at, 4) ? loadBe32(bytes.data() + at) : 0;
}
constexpr std::uint64_t be64(ByteSpan bytes, std::uint64_t at) {
  return within(bytes, at, 8) ? loadBe64(bytes.data() + at) : 0;
}
constexpr std::uint16_t le16(ByteSpan bytes, std::uint64_t at) {
  return within(bytes, at, 2) ? loadLe16(bytes.data() + at) : 0;
}
constexpr std::uint32_t le32(ByteSpan bytes, std::uint64_t at) {
  return within(bytes, at, 4) ? loadLe32(bytes.data() + at) : 0;
}

// Big-endian fields read front to back. A read past the end reads nothing, gives 0 and
// fails the cursor, so that every later read fails too and a parse checks `ok` once.
struct ByteCursor {
  ByteSpan bytes;
  std::uint64_t at = 0;
  bool ok = true;

  // Whether `count` more bytes are there; fails the cursor when they are not.
  constexpr bool has(std::uint64_t count) {
    if (ok && !within(bytes, at, count)) ok = false;
    return ok;
  }
  // A number of `width` (0 to 8) bytes.
  constexpr std::uint64_t read(std::uint64_t width) {
    const std::optional<std::uint64_t> value = ok ? readBigEndian(bytes, at, width) : std::nullopt;
    if (!value) {
      ok = false;
      return 0;
    }
    at += width;
    return *value;
  }
  constexpr std::uint8_t u8() { return static_cast<std::uint8_t>(read(1)); }
  constexpr std::uint16_t u16() { return static_cast<std::uint16_t>(read(2)); }
  constexpr std::uint32_t u32() { return static_cast<std::uint32_t>(read(4)); }
  constexpr std::uint64_t u64() { return read(8); }
};

}  // namespace quorvane::formats

#endif  // QUORVANE_FORMATS_BYTE_ORDER_H
