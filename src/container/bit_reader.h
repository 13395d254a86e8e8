// Reads bit fields most significant bit first; reading past the end gives zeros and
// marks the reader failed, so a parser checks once at the end.
#ifndef QUORVANE_CONTAINER_BIT_READER_H
#define QUORVANE_CONTAINER_BIT_READER_H

#include <cstddef>
#include <cstdint>

namespace quorvane::container {

class BitReader {
 public:
  BitReader(const uint8_t* p, size_t n) : p_(p), bits_(uint64_t(n) * 8) {}

  // Up to 32 bits.
  uint32_t read(unsigned count) {
    uint32_t v = 0;
    for (unsigned i = 0; i < count; ++i) {
      v <<= 1;
      if (at_ < bits_) {
        v |= (p_[at_ >> 3] >> (7 - (at_ & 7))) & 1;
        ++at_;
      } else {
        failed_ = true;
      }
    }
    return v;
  }
  void skip(uint64_t count) {
    if (count > bits_ - at_) {
      at_ = bits_;
      failed_ = true;
    } else {
      at_ += count;
    }
  }
  uint64_t left() const { return bits_ - at_; }
  bool failed() const { return failed_; }

 private:
  const uint8_t* p_;
  uint64_t bits_;
  uint64_t at_ = 0;
  bool failed_ = false;
};

}  // namespace quorvane::container

#endif
