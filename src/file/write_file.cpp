// Storing a record into a file: the standard tags, then the content-rating
// item, then the movie-info item, stopping at the first that fails (a cover
// that cannot be stored fails the standard tags). Either
// all of it reaches the file or none of it does. The record is only read.
#include "container/reason.h"
#include "file/file_handle.h"
#include "file/record_on_handle.h"
#include "file/tag_rows.h"
#include "quorvane/metadata.h"

namespace quorvane {

// A URL without a path is the record's own failure; the engine gives the
// reason for a file it cannot open, a writer it refuses and a commit that
// fails.
bool MP4Metadata::writeToURL(const std::optional<FileURL>& url) const {
  if (!url || !url->path()) return container::fail(MP4_REASON_INVALID_ARGUMENT);
  return container::guarded(false, [&] {
    OpenFile file(MP4Modify(url->path()->c_str(), 0));
    if (!file) return false;
    const bool written = writeRecordToHandle(*this, file.get());
    // What the writers before a failing one changed is dropped with the
    // handle, so false means the file is as it was.
    if (!written) {
      file.discard();
      return false;
    }
    // The close commits; a commit that was refused or failed is a failed write.
    return file.close();
  });
}

bool MP4Metadata::writeTagsOfHandle(MP4FileHandle handle) const {
  TagRecord tags(MP4TagsAlloc());
  if (!tags) return container::fail(MP4_REASON_NO_MEMORY);
  if (!MP4TagsFetch(tags.get(), handle)) {
    if (handle == MP4_INVALID_FILE_HANDLE) container::setReason(MP4_REASON_INVALID_ARGUMENT);
    return false;
  }
  for (const TagRow& row : kTagRows) {
    if (!row.write(*this, tags.get()) && row.failureFailsTheWrite) return false;
  }
  return MP4TagsStore(tags.get(), handle);
}

}  // namespace quorvane
