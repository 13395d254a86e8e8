// TagFile on media other than a path: bytes in memory and a host's Stream.
#include <memory>

#include "container/guarded.h"
#include "container/media.h"
#include "container/mp4_file.h"
#include "container/reason.h"
#include "edit/edit_calls.h"

namespace quorvane {

namespace {

// The Stream behind the engine's callbacks, and whether its lock is held.
struct StreamHost {
  // Not owned: the host's Stream has to outlive the handle, whose release callback may still call
  // unlock() on it.
  Stream* stream;
  // Set by the lock callback and read by release, so that unlock() follows only a lock that
  // succeeded.
  bool locked = false;
};

Stream& streamOf(void* user) { return *static_cast<StreamHost*>(user)->stream; }

// A host's call that throws fails as one that returns failure.
template <typename T, typename Body>
T hostCall(T onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

// The callbacks capture nothing, as plain function pointers require, and find the stream through
// user. The record must therefore stay at one address until release runs.
MP4Callbacks callbacksOf(StreamHost& host) {
  MP4Callbacks c{};
  c.user = &host;
  c.size = [](void* user, uint64_t* size) {
    return hostCall(false, [&] {
      const auto got = streamOf(user).size();
      // The engine's variable is written only when the stream knows its size; a failure leaves it
      // untouched.
      if (got) *size = *got;
      return got.has_value();
    });
  };
  c.read = [](void* user, uint64_t offset, void* buffer, size_t n) {
    return hostCall(int64_t(-1), [&] {
      const auto got = streamOf(user).read(offset, buffer, n);
      // A short read passes through with its own count, 0 included; only a missing result becomes
      // -1.
      return got ? int64_t(*got) : int64_t(-1);
    });
  };
  c.write = [](void* user, uint64_t offset, const void* buffer, size_t n) {
    return hostCall(false, [&] { return streamOf(user).write(offset, buffer, n); });
  };
  c.truncate = [](void* user, uint64_t size) {
    return hostCall(false, [&] { return streamOf(user).truncate(size); });
  };
  c.sync = [](void* user) { return hostCall(false, [&] { return streamOf(user).sync(); }); };
  c.lock = [](void* user) {
    return hostCall(false, [&] {
      auto* host = static_cast<StreamHost*>(user);
      host->locked = host->stream->lock();
      return host->locked;
    });
  };
  c.release = [](void* user) {
    // Takes the record back from the engine, so it is deleted on leaving even if unlock() throws.
    // It has to have been allocated with new, and release may run only once for it.
    std::unique_ptr<StreamHost> host(static_cast<StreamHost*>(user));
    // unlock() returns nothing, so the comma expression supplies the bool that hostCall needs.
    if (host->locked) hostCall(true, [&] { return host->stream->unlock(), true; });
  };
  return c;
}

// `open` gives the engine handle, or null with the reason on the thread.
template <typename Open>
Result<TagFile> opened(Open&& open) {
  return container::guardedWith(edit::failedResult<TagFile>, [&] {
    Result<TagFile> out;
    // Clears what an earlier call left on this thread, which would otherwise be reported as the
    // cause of this failure.
    container::setReason(MP4_REASON_NONE);
    if (auto file = open()) {
      out.value = std::move(file);
      return out;
    }
    // An open that fails without naming a cause counts as not being an MP4. The reason is then set
    // on the thread too, so the result and MP4GetLastReason agree.
    out.reason = MP4GetLastReason() == MP4_REASON_NONE ? MP4_REASON_NOT_MP4 : MP4GetLastReason();
    container::setReason(out.reason);
    return out;
  });
}

}  // namespace

Stream::~Stream() = default;
// The defaults make a stream read-only: write and truncate fail until a host overrides them, while
// sync and lock succeed with nothing to do.
bool Stream::write(uint64_t, const void*, size_t) { return false; }
bool Stream::truncate(uint64_t) { return false; }
bool Stream::sync() { return true; }
bool Stream::lock() { return true; }
void Stream::unlock() {}

Result<TagFile> TagFile::openMemory(const void* data, size_t size) {
  return opened([&]() -> std::optional<TagFile> {
    if (MP4FileHandle h = MP4ReadMemory(data, size)) return TagFile(h, false);
    return std::nullopt;
  });
}

Result<TagFile> TagFile::openMemory(std::vector<uint8_t>& buffer, OpenMode mode,
                                    uint32_t modifyFlags) {
  // Reading needs no access to the vector itself, so it takes the plain memory path and
  // modifyFlags is ignored.
  if (mode == OpenMode::Read) return openMemory(buffer.data(), buffer.size());
  return opened([&]() -> std::optional<TagFile> {
    // This inner guard turns a throw into an invalid handle, so the failure goes through the same
    // reason handling as a null from the engine.
    MP4FileHandle h = container::guarded(MP4_INVALID_FILE_HANDLE, [&] {
      return container::modifyThrough(container::openMemoryBuffer(buffer), modifyFlags);
    });
    if (h) return TagFile(h, true);
    return std::nullopt;
  });
}

Result<TagFile> TagFile::open(Stream& stream, OpenMode mode, uint32_t modifyFlags) {
  return opened([&]() -> std::optional<TagFile> {
    // On the heap because the record is used after this function returns, for as long as the
    // engine holds the handle.
    auto host = std::make_unique<StreamHost>(StreamHost{&stream});
    const MP4Callbacks c = callbacksOf(*host);
    const bool edit = mode == OpenMode::Edit;
    // From here the engine owns the host record: its release deletes it.
    host.release();
    MP4FileHandle h = edit ? MP4ModifyCallbacks(&c, modifyFlags) : MP4ReadCallbacks(&c);
    if (h) return TagFile(h, edit);
    return std::nullopt;
  });
}

}  // namespace quorvane
