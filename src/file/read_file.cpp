// Filling a record from a file: the standard tags, then the content-rating
// item, then the movie-info item, each field through its setter.
#include "container/reason.h"
#include "file/file_handle.h"
#include "file/record_on_handle.h"
#include "file/tag_rows.h"
#include "quorvane/metadata.h"

namespace quorvane {

std::shared_ptr<MP4Metadata> MP4Metadata::initWithFileURL(const std::optional<FileURL>& url) {
  std::shared_ptr<MP4Metadata> record = init();
  if (!record) {
    container::setReason(MP4_REASON_NO_MEMORY);
    return nullptr;
  }
  if (!record->copyFromFileAtURL(url)) return nullptr;
  return record;
}

// A URL without a path is the record's own failure; a file that cannot be
// opened keeps the reason the engine gave.
bool MP4Metadata::copyFromFileAtURL(const std::optional<FileURL>& url) {
  if (!url || !url->path()) return container::fail(MP4_REASON_INVALID_ARGUMENT);
  return container::guarded(false, [&] {
    OpenFile file(MP4Read(url->path()->c_str()));
    if (!file || !readRecordOfHandle(*this, file.get())) return false;
    file.close();
    return true;
  });
}

bool readTagsOf(MP4Metadata& record, MP4FileHandle handle) {
  TagRecord tags(MP4TagsAlloc());
  if (!tags) return container::fail(MP4_REASON_NO_MEMORY);
  if (!MP4TagsFetch(tags.get(), handle)) return false;
  for (const TagRow& row : kTagRows) row.read(record, tags.get());
  return true;
}

// A fetch that fails (no handle) leaves the fields as they were.
void MP4Metadata::readTagsOfHandle(MP4FileHandle handle) {
  container::guarded(false, [&] { return readTagsOf(*this, handle); });
}

}  // namespace quorvane
