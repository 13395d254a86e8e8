// A medium a host serves to TagFile::open(Stream&, ...): a file it fetches by range
// requests, an archive member, storage of its own.
#ifndef QUORVANE_STREAM_H
#define QUORVANE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "quorvane/export.h"

namespace quorvane {

// The calls the engine makes of a host's medium, one at a time, from the thread that
// calls the TagFile. A call that fails (or throws) makes the TagFile call it serves fail
// with MP4_REASON_IO_ERROR.
//
// What a crash during a save can leave: the old or the new metadata, never a mix,
// provided sync() returns only once every earlier write is durable and a write of up
// to 8 bytes inside one 512-byte sector lands whole (as on a disk). A medium without
// durability of its own (the default sync()) keeps that guarantee only if each write
// is durable, in order, when it returns. A failed save leaves the medium byte for byte
// as it was (but for MP4_REASON_NOT_DURABLE), provided reads give back what was
// written.
class QUORVANE_API Stream {
 public:
  virtual ~Stream();

  // The medium's size in bytes; absent on failure.
  virtual std::optional<uint64_t> size() = 0;
  // Reads up to `n` bytes at `offset` into `buffer`: the count read (fewer is asked
  // again for the rest), 0 at the end of the medium; absent on failure.
  virtual std::optional<size_t> read(uint64_t offset, void* buffer, size_t n) = 0;

  // For OpenMode::Edit. Writes all `n` bytes at `offset`, growing the medium when it
  // passes the end. The default refuses: a medium that is only read.
  virtual bool write(uint64_t offset, const void* buffer, size_t n);
  // Sets the medium's size. The default refuses.
  virtual bool truncate(uint64_t size);
  // Makes every earlier write durable before it returns, as fdatasync does. The
  // default does nothing and succeeds.
  virtual bool sync();
  // Takes the writer's exclusive lock for the edit's life; false when another writer
  // holds it (MP4_REASON_BUSY). unlock() follows a lock() that succeeded, once the
  // TagFile is saved or closed. The defaults lock nothing.
  virtual bool lock();
  virtual void unlock();
};

}  // namespace quorvane

#endif  // QUORVANE_STREAM_H
