/*
 * Serves small reads from bytes the medium already holds, or else from one block that begins at
 * the requested offset, so that nearby later reads need no further call.
 */
#include "container/block_reader.h"

#include <algorithm>

namespace quorvane::container {

const uint8_t* BlockReader::peek(uint64_t offset, size_t n, size_t& got) {
  got = 0;
  if (offset >= fileSize_) return block_.data();
  const uint64_t want = std::min<uint64_t>(n, fileSize_ - offset);
  if (const uint8_t* p = io_.held(offset, size_t(want))) {
    got = size_t(want);
    return p;
  }
  const bool cached =
      offset >= blockStart_ && offset - blockStart_ + want <= block_.size() && !block_.empty();
  if (!cached) {
    const size_t block = size_t(std::min<uint64_t>(kBlockSize, fileSize_ - offset));
    block_.resize(block);
    if (!io_.read(offset, block_.data(), block)) {
      // A failed read may have overwritten part of the block, so it is emptied to keep later calls
      // from matching it.
      block_.clear();
      return nullptr;
    }
    blockStart_ = offset;
  }
  got = size_t(want);
  return block_.data() + (offset - blockStart_);
}

}  // namespace quorvane::container
