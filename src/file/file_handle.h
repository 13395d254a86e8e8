// Owners of the container engine's file handle and tag record for the length
// of one file operation.
#ifndef QUORVANE_FILE_FILE_HANDLE_H
#define QUORVANE_FILE_FILE_HANDLE_H

#include <memory>
#include <utility>

#include "container/guarded.h"
#include "container/reason.h"
#include "quorvane/mp4.h"

namespace quorvane {

// Closes the file when it goes without committing anything, unless close()
// or discard() already closed it.
class OpenFile {
 public:
  explicit OpenFile(MP4FileHandle handle) : handle_(handle) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { discard(); }

  MP4FileHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != MP4_INVALID_FILE_HANDLE; }

  // True when there was nothing to write or the commit reached the file.
  bool close() { return closeWith(0); }
  // Lets go of the handle and of every change made through it: the file
  // stays as it was.
  void discard() { closeWith(MP4_CLOSE_DISCARD); }
  // Hands the handle over to the caller, who closes it.
  MP4FileHandle release() { return std::exchange(handle_, MP4_INVALID_FILE_HANDLE); }

 private:
  bool closeWith(std::uint32_t flags) {
    MP4FileHandle handle = std::exchange(handle_, MP4_INVALID_FILE_HANDLE);
    return handle != MP4_INVALID_FILE_HANDLE && MP4Close(handle, flags);
  }

  MP4FileHandle handle_;
};

struct TagsFree {
  void operator()(const MP4Tags* tags) const { MP4TagsFree(tags); }
};
using TagRecord = std::unique_ptr<const MP4Tags, TagsFree>;

}  // namespace quorvane

#endif  // QUORVANE_FILE_FILE_HANDLE_H
