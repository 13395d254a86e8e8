// FileIO over bytes in memory, counting what it is asked to do.
#ifndef QUORVANE_TESTS_CONTAINER_MEMORY_FILE_H
#define QUORVANE_TESTS_CONTAINER_MEMORY_FILE_H

#include <unistd.h>

#include <cstdio>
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

// A file whose barriers are made in the kernel's ring, as a real file's are: each is the
// fdatasync of a descriptor, asked for when the barrier is due. A barrier that `File`
// itself fails (or records) is decided then; a failed one is a descriptor whose
// fdatasync fails (a pipe's, EINVAL), so the failure comes back through the ring.
struct RingDescriptors {
  std::FILE* file = std::tmpfile();
  int pipe[2] = {-1, -1};
  RingDescriptors() {
    if (::pipe(pipe) != 0) pipe[0] = -1;
  }
  int synced() const { return file ? fileno(file) : -1; }
  int failing() const { return pipe[0]; }
};

template <class File>
struct BarrierInRing : File {
  using File::File;
  int barrierDescriptor() override {
    static const RingDescriptors descriptors;
    return File::barrier() ? descriptors.synced() : descriptors.failing();
  }
};

#endif
