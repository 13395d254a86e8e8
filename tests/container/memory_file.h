// FileIO over bytes in memory, counting what it is asked to do.
#ifndef QUORVANE_TESTS_CONTAINER_MEMORY_FILE_H
#define QUORVANE_TESTS_CONTAINER_MEMORY_FILE_H

#include <memory>

#include "container/box_builder.h"
#include "container/file_io.h"

struct IoCounts {
  uint64_t bytesRead = 0;
  size_t reads = 0;
  size_t writes = 0;
  size_t barriers = 0;
};

// The counts live outside, since the handle owns (and at close deletes) the file.
struct MemoryFile : quorvane::container::FileIO {
  explicit MemoryFile(boxes::Bytes* bytes, IoCounts* counts = nullptr)
      : bytes(bytes), counts(counts ? counts : &own) {}
  boxes::Bytes* bytes;
  IoCounts own;
  IoCounts* counts;

  bool read(uint64_t offset, void* buffer, size_t n) override {
    ++counts->reads;
    if (offset > bytes->size() || n > bytes->size() - offset) return false;
    std::memcpy(buffer, bytes->data() + offset, n);
    counts->bytesRead += n;
    return true;
  }
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    ++counts->writes;
    if (offset + n > bytes->size()) bytes->resize(offset + n, 0);
    std::memcpy(bytes->data() + offset, buffer, n);
    return true;
  }
  bool barrier() override {
    ++counts->barriers;
    return true;
  }
  bool truncate(uint64_t size) override {
    bytes->resize(size);
    return true;
  }
  std::optional<uint64_t> size() override { return bytes->size(); }
};

#endif
