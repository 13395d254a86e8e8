// The file a fuzz target works on: its bytes in memory, and the engine's callbacks over
// them for the C API's saves.
#ifndef QUORVANE_FUZZ_MEMORY_FILE_H
#define QUORVANE_FUZZ_MEMORY_FILE_H

#include <quorvane/mp4.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvane::fuzz {

inline MP4Callbacks callbacksOver(std::vector<uint8_t>& bytes) {
  MP4Callbacks c{};
  c.user = &bytes;
  c.size = [](void* user, uint64_t* size) {
    *size = static_cast<std::vector<uint8_t>*>(user)->size();
    return true;
  };
  c.read = [](void* user, uint64_t offset, void* buffer, size_t n) -> int64_t {
    const auto& b = *static_cast<std::vector<uint8_t>*>(user);
    if (offset >= b.size()) return 0;
    n = std::min<size_t>(n, b.size() - offset);
    std::memcpy(buffer, b.data() + offset, n);
    return int64_t(n);
  };
  c.write = [](void* user, uint64_t offset, const void* buffer, size_t n) {
    auto& b = *static_cast<std::vector<uint8_t>*>(user);
    if (offset + n > b.size()) b.resize(offset + n);
    std::memcpy(b.data() + offset, buffer, n);
    return true;
  };
  c.truncate = [](void* user, uint64_t size) {
    static_cast<std::vector<uint8_t>*>(user)->resize(size);
    return true;
  };
  return c;
}

}  // namespace quorvane::fuzz

#endif  // QUORVANE_FUZZ_MEMORY_FILE_H
