/*
 * Lets a host's callback table serve as a FileIO. openCallbacks copies the table into a medium,
 * refuses it when a needed function is absent and takes the lock for writing; after that the
 * medium forwards its operations to the callbacks and records a reason when one fails. Sync, lock
 * and release are optional, and an absent one counts as done.
 */
#include "container/media.h"
#include "container/reason.h"

namespace quorvane::container {
namespace {

// A host's medium. A callback that fails is MP4_REASON_IO_ERROR: the host has no other
// way to say why.
class CallbackMedium final : public FileIO {
 public:
  explicit CallbackMedium(const MP4Callbacks& callbacks) : c_(callbacks) {}
  ~CallbackMedium() override {
    if (c_.release) c_.release(c_.user);
  }
  // A copy's destructor would call the host's release a second time.
  CallbackMedium(const CallbackMedium&) = delete;
  CallbackMedium& operator=(const CallbackMedium&) = delete;

  bool read(uint64_t offset, void* buffer, size_t n) override {
    auto* p = static_cast<uint8_t*>(buffer);
    // A host may return less than was asked: if 60 of 100 bytes come, the next call asks for 40 at
    // offset + 60.
    while (n > 0) {
      // A host's count is trusted no further than what was asked.
      const int64_t got = c_.read(c_.user, offset, p, n);
      if (got < 0 || uint64_t(got) > n) return fail(MP4_REASON_IO_ERROR);
      if (got == 0) return fail(MP4_REASON_MALFORMED);  // the medium ends early
      p += got;
      n -= size_t(got);
      offset += uint64_t(got);
    }
    return true;
  }
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    if (!c_.write) return fail(MP4_REASON_READ_ONLY);
    return c_.write(c_.user, offset, buffer, n) || fail(MP4_REASON_IO_ERROR);
  }
  bool barrier() override { return !c_.sync || c_.sync(c_.user) || fail(MP4_REASON_IO_ERROR); }
  bool truncate(uint64_t size) override {
    if (!c_.truncate) return fail(MP4_REASON_READ_ONLY);
    return c_.truncate(c_.user, size) || fail(MP4_REASON_IO_ERROR);
  }
  std::optional<uint64_t> size() override {
    uint64_t size = 0;
    if (!c_.size(c_.user, &size)) {
      setReason(MP4_REASON_IO_ERROR);
      return std::nullopt;
    }
    return size;
  }

  bool lock() { return !c_.lock || c_.lock(c_.user) || fail(MP4_REASON_BUSY); }

 private:
  MP4Callbacks c_;
};

}  // namespace

std::unique_ptr<FileIO> openCallbacks(const MP4Callbacks& callbacks, bool writable) {
  // Built before the checks, so a refused open still calls release through the destructor.
  auto medium = std::make_unique<CallbackMedium>(callbacks);
  const bool complete =
      callbacks.size && callbacks.read && (!writable || (callbacks.write && callbacks.truncate));
  if (!complete) {
    setReason(MP4_REASON_INVALID_ARGUMENT);
    return nullptr;
  }
  // Opening for reading takes no lock.
  if (writable && !medium->lock()) return nullptr;
  return medium;
}

}  // namespace quorvane::container
