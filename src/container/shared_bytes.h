// A read-only run of bytes inside a buffer that several owners share: the box read from
// the file once, its items, their data atoms and the tag record's covers all point into
// it instead of each holding a copy.
#ifndef QUORVANE_CONTAINER_SHARED_BYTES_H
#define QUORVANE_CONTAINER_SHARED_BYTES_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "container/bytes.h"

namespace quorvane::container {

class SharedBytes {
 public:
  SharedBytes() = default;
  // Takes the bytes over as a buffer of their own.
  explicit SharedBytes(Bytes bytes) {
    auto owner = std::make_shared<const Bytes>(std::move(bytes));
    data_ = owner->data();
    size_ = owner->size();
    owner_ = std::move(owner);
  }

  // The whole of a buffer that is already shared.
  explicit SharedBytes(std::shared_ptr<const Bytes> owner)
      : owner_(std::move(owner)),
        data_(owner_ ? owner_->data() : nullptr),
        size_(owner_ ? owner_->size() : 0) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  operator std::span<const uint8_t>() const { return {data_, size_}; }

  // `size` bytes at `offset`, which the caller has checked lie inside.
  SharedBytes slice(size_t offset, size_t size) const {
    SharedBytes out;
    out.owner_ = owner_;
    out.data_ = data_ + offset;
    out.size_ = size;
    return out;
  }
  Bytes copy() const { return Bytes(begin(), end()); }
  // Keeps the buffer alive for whoever holds it.
  const std::shared_ptr<const Bytes>& owner() const { return owner_; }
  // The same bytes of the same buffer, which no one can have changed.
  bool sameRun(const SharedBytes& other) const {
    return owner_ == other.owner_ && data_ == other.data_ && size_ == other.size_;
  }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.size_ == b.size_ && (a.data_ == b.data_ || std::equal(a.begin(), a.end(), b.begin()));
  }
  friend bool operator==(const SharedBytes& a, const Bytes& b) {
    return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::shared_ptr<const Bytes> owner_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace quorvane::container

#endif
