// Arbitrary file bytes through the full rewrite's planning and copy, in memory: the
// sample tables, and the moof, mfra and sidx offsets of fragmented files, parsed and
// patched. A rewrite that succeeds must give a file of the planned size whose boxes
// still read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/file_io.h"
#include "container/optimize.h"
#include "container/optimize_plan.h"

namespace {

using quorvane::container::Bytes;

struct Memory : quorvane::container::FileIO {
  explicit Memory(Bytes* bytes) : bytes(bytes) {}
  Bytes* bytes;
  bool read(uint64_t offset, void* buffer, size_t n) override {
    if (offset > bytes->size() || n > bytes->size() - offset) return false;
    if (n > 0) std::memcpy(buffer, bytes->data() + offset, n);
    return true;
  }
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    // The copy writes the planned file; bound it so that a huge plan is no allocation.
    if (offset + n > (64u << 20)) return false;
    if (offset + n > bytes->size()) bytes->resize(size_t(offset + n), 0);
    if (n > 0) std::memcpy(bytes->data() + offset, buffer, n);
    return true;
  }
  bool barrier() override { return true; }
  bool truncate(uint64_t size) override {
    if (size > (64u << 20)) return false;
    bytes->resize(size_t(size));
    return true;
  }
  std::optional<uint64_t> size() override { return bytes->size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, data + size);
  Memory source(&in);
  const auto plan = quorvane::container::planOptimize(source);
  if (!plan || plan->fileSize > (64u << 20)) return 0;
  Bytes out;
  Memory target(&out);
  if (!quorvane::container::copyPlanned(*plan, source, target)) return 0;
  if (out.size() != plan->fileSize) std::abort();
  Memory again(&out);
  if (!quorvane::container::planOptimize(again)) std::abort();
  return 0;
}
