// The one interface through which the engine touches a file, so tests can record a
// commit's writes and cut it anywhere.
#ifndef QUORVANE_CONTAINER_FILE_IO_H
#define QUORVANE_CONTAINER_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::container {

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
};

// POSIX file; `writable` opens it read-write (never creates it).
std::unique_ptr<FileIO> openPosixFile(const std::string& path, bool writable);

}  // namespace quorvane::container

#endif
