// Small reads through one cached block, so walking box headers costs few system calls
// and few bytes.
#ifndef QUORVANE_CONTAINER_BLOCK_READER_H
#define QUORVANE_CONTAINER_BLOCK_READER_H

#include <cstdint>

#include "container/bytes.h"
#include "container/file_io.h"

namespace quorvane::container {

class BlockReader {
 public:
  static constexpr size_t kBlockSize = 4096;

  BlockReader(FileIO& io, uint64_t fileSize) : io_(io), fileSize_(fileSize) {}

  // Up to `n` (<= kBlockSize) bytes at `offset`, fewer near the end of the file;
  // null on an I/O error. Valid until the next call.
  const uint8_t* peek(uint64_t offset, size_t n, size_t& got);

 private:
  FileIO& io_;
  uint64_t fileSize_;
  Bytes block_;
  uint64_t blockStart_ = 0;
};

}  // namespace quorvane::container

#endif
