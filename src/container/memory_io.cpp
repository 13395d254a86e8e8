/*
 * Serves reads, writes and size queries straight from memory, through one class over a fixed span
 * and one over a caller's vector. Both refuse a read that does not fit whole, so no partial copy
 * is made. Neither owns its bytes; the vector's current size serves as the file size.
 */
#include <cstring>
#include <new>

#include "container/media.h"
#include "container/reason.h"

namespace quorvane::container {
namespace {

// Subtracting keeps the test from wrapping as offset + n could: with size 10, offset 8 and n 3, 3
// <= 2 fails. An empty range at the very end passes.
bool inside(uint64_t offset, size_t n, size_t size) { return offset <= size && n <= size - offset; }

// A caller's bytes, never written.
class MemoryView final : public FileIO {
 public:
  MemoryView(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  bool read(uint64_t offset, void* buffer, size_t n) override {
    if (!inside(offset, n, size_)) return fail(MP4_REASON_MALFORMED);  // ends early
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (n > 0) std::memcpy(buffer, data_ + offset, n);
    return true;
  }
  bool write(uint64_t, const void*, size_t) override { return fail(MP4_REASON_READ_ONLY); }
  bool barrier() override { return true; }
  bool truncate(uint64_t) override { return fail(MP4_REASON_READ_ONLY); }
  std::optional<uint64_t> size() override { return uint64_t(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// A buffer the commit writes in place: grown by a write past its end, cut by truncate.
class MemoryBuffer final : public FileIO {
 public:
  explicit MemoryBuffer(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  bool read(uint64_t offset, void* buffer, size_t n) override {
    if (!inside(offset, n, bytes_.size())) return fail(MP4_REASON_MALFORMED);
    if (n > 0) std::memcpy(buffer, bytes_.data() + offset, n);
    return true;
  }
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    if (offset > bytes_.max_size() || n > bytes_.max_size() - offset) {
      return fail(MP4_REASON_TOO_LARGE);
    }
    // The check above keeps this sum from wrapping. A gap is zero-filled: writing 2 bytes at 6
    // into 4 bytes resizes to 8 and zeroes bytes 4 and 5.
    if (offset + n > bytes_.size() && !resize(offset + n)) return false;
    if (n > 0) std::memcpy(bytes_.data() + offset, buffer, n);
    return true;
  }
  bool barrier() override { return true; }
  bool truncate(uint64_t size) override { return resize(size); }
  std::optional<uint64_t> size() override { return uint64_t(bytes_.size()); }

 private:
  bool resize(uint64_t size) {
    // Tested before the cast, and because resize would throw length_error here, which the catch
    // below does not take.
    if (size > bytes_.max_size()) return fail(MP4_REASON_TOO_LARGE);
    try {
      bytes_.resize(size_t(size));
    } catch (const std::bad_alloc&) {
      return fail(MP4_REASON_NO_MEMORY);
    }
    return true;
  }

  std::vector<uint8_t>& bytes_;
};

}  // namespace

std::unique_ptr<FileIO> openMemoryView(const void* data, size_t size) {
  return std::make_unique<MemoryView>(data, size);
}

std::unique_ptr<FileIO> openMemoryBuffer(std::vector<uint8_t>& bytes) {
  return std::make_unique<MemoryBuffer>(bytes);
}

}  // namespace quorvane::container
