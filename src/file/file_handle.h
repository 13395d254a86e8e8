// Owners of the container engine's file handle and tag record for the length
// of one file operation.
#ifndef QUORVANE_FILE_FILE_HANDLE_H
#define QUORVANE_FILE_FILE_HANDLE_H

#include <memory>
#include <utility>

#include "quorvane/mp4.h"

namespace quorvane {

// Closes the file when it goes, unless close() already did and gave its
// result.
class OpenFile {
 public:
  explicit OpenFile(MP4FileHandle handle) : handle_(handle) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(); }

  MP4FileHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != MP4_INVALID_FILE_HANDLE; }

  // True when there was nothing to write or the commit reached the file.
  bool close() {
    MP4FileHandle handle = std::exchange(handle_, MP4_INVALID_FILE_HANDLE);
    return handle != MP4_INVALID_FILE_HANDLE && MP4Close(handle, 0);
  }

 private:
  MP4FileHandle handle_;
};

struct TagsFree {
  void operator()(const MP4Tags* tags) const { MP4TagsFree(tags); }
};
using TagRecord = std::unique_ptr<const MP4Tags, TagsFree>;

}  // namespace quorvane

#endif  // QUORVANE_FILE_FILE_HANDLE_H
