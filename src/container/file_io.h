// The one interface through which the engine touches a file, so tests can record a
// commit's writes, cut it anywhere or fail any call.
#ifndef QUORVANE_CONTAINER_FILE_IO_H
#define QUORVANE_CONTAINER_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/reason.h"

namespace quorvane::container {

// A call that fails leaves its reason on the thread (container/reason.h).
class FileIO {
 public:
  virtual ~FileIO() = default;
  // Reads exactly `n` bytes at `offset`; false on error or end of file.
  virtual bool read(uint64_t offset, void* buffer, size_t n) = 0;
  // Writes exactly `n` bytes at `offset`.
  virtual bool write(uint64_t offset, const void* buffer, size_t n) = 0;
  // Makes every earlier write durable before any later one (fdatasync).
  virtual bool barrier() = 0;
  virtual bool truncate(uint64_t size) = 0;
  virtual std::optional<uint64_t> size() = 0;
  // False once the name the file was opened by names another file (renamed over,
  // removed): writing on would save into a file nobody sees.
  virtual bool stillAtItsPath() { return true; }
  // The file system the file lies on, for a barrier shared by its files (syncfs);
  // none when the file's own barrier is the only one.
  virtual std::optional<uint64_t> fileSystem() { return std::nullopt; }
  // Makes every earlier write to any file of that file system durable (syncfs).
  virtual bool syncFileSystem() { return barrier(); }
  // The descriptor whose fdatasync is barrier(), so that the barriers of many files
  // can go to the kernel together; -1 when the barrier is something else.
  virtual int barrierDescriptor() { return -1; }
  // The `n` bytes at `offset` where this reader already holds them in memory, else
  // null: a walk over them need not copy them.
  virtual const uint8_t* held(uint64_t /*offset*/, size_t /*n*/) { return nullptr; }
};

// Reads through `inner`, keeping the first read at offset 0 (up to 64 KiB) and serving
// later reads inside it from memory (and the kept part of one that starts inside it):
// a read of a file walks its boxes and then loads its udta from bytes it already has. For one walk:
// what it serves is what the file held at that first read. Everything else goes to `inner`.
class FirstBlockCache final : public FileIO {
 public:
  explicit FirstBlockCache(FileIO& inner) : inner_(inner) {}
  // The bytes kept (the file from offset 0 as the first read found it), taken out.
  std::vector<uint8_t> takeFirst() { return std::move(first_); }
  bool read(uint64_t offset, void* buffer, size_t n) override;
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    return inner_.write(offset, buffer, n);
  }
  bool barrier() override { return inner_.barrier(); }
  bool truncate(uint64_t size) override { return inner_.truncate(size); }
  std::optional<uint64_t> size() override { return inner_.size(); }
  bool stillAtItsPath() override { return inner_.stillAtItsPath(); }
  std::optional<uint64_t> fileSystem() override { return inner_.fileSystem(); }
  bool syncFileSystem() override { return inner_.syncFileSystem(); }
  int barrierDescriptor() override { return inner_.barrierDescriptor(); }
  const uint8_t* held(uint64_t offset, size_t n) override;

 private:
  static constexpr size_t kKept = 64 << 10;
  FileIO& inner_;
  std::vector<uint8_t> first_;
};

// Reads through `inner` for one walk of many small boxes (a moov's tracks): reads inside
// `first` (the file's bytes from offset 0, as an earlier read kept them) come from it,
// and a read of at most kWindow bytes that misses fetches a window of kWindow bytes from
// its offset, never past `limit`, and serves the reads after it that fall inside. Larger
// reads go to `inner`. Read-only: writes and barriers are refused.
class ReadAhead final : public FileIO {
 public:
  static constexpr size_t kWindow = 8 * 1024;
  ReadAhead(FileIO& inner, const std::vector<uint8_t>& first, uint64_t limit)
      : inner_(inner), first_(first), limit_(limit) {}
  bool read(uint64_t offset, void* buffer, size_t n) override;
  bool write(uint64_t, const void*, size_t) override;
  bool barrier() override;
  bool truncate(uint64_t) override;
  std::optional<uint64_t> size() override { return inner_.size(); }

 private:
  FileIO& inner_;
  const std::vector<uint8_t>& first_;
  uint64_t limit_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
};

// Opens a regular file without blocking (a FIFO or device is refused before any
// read). `writable` opens it read-write (never creates it) and takes the writer's
// lock: an exclusive open-file-description lock (fcntl F_OFD_SETLK) over the whole
// file, held until the FileIO is destroyed; a file another handle holds fails at once
// with MP4_REASON_BUSY. Readers take no lock.
//
// Why OFD locks: they belong to the open file, not the process, so a second handle in
// the same process is refused too, and closing some other descriptor of the file (an
// MP4Read of it) does not drop the lock, as it would a classic POSIX lock. They are
// the byte-range locks other programs (lockf, Samba) and network file systems see. On
// NFS the Linux client sends them to the server's lock manager, so writers on other
// machines are kept out as well; where the server has no lock manager (mounted
// "nolock", or lockd down: ENOLCK) the lock is only local. A file system that cannot
// lock at all (ENOLCK, EOPNOTSUPP, EINVAL) is opened without the lock: the check
// before the commit point (the file is still the one opened) still guards the save.
// flock was not chosen because on NFS it silently turns into such a byte-range lock,
// so it behaves one way locally and another on a share.
std::unique_ptr<FileIO> openPosixFile(const std::string& path, bool writable);

// The same lock on a descriptor: `exclusive` (a read-write descriptor) as a save takes
// it, or shared (any descriptor) to keep saves out while the file is read whole, as
// MP4Optimize does. False with MP4_REASON_BUSY when a conflicting lock is held.
bool lockFile(int fd, bool exclusive);

// All `n` bytes at `offset` of a descriptor, through short reads and EINTR; a failure
// leaves its reason, `atEnd` when the file ends first.
bool readAllAt(int fd, uint64_t offset, void* buffer, size_t n, MP4Reason atEnd);
// The same for writing; a write that makes no progress is MP4_REASON_IO_ERROR.
bool writeAllAt(int fd, uint64_t offset, const void* buffer, size_t n);

}  // namespace quorvane::container

#endif
